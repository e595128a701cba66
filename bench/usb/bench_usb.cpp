// The virtual USB bus: bulk-read throughput through the driver's usbio_read_bulk, and the cost of
// the per-test set-up (testbed, scanner, usbio init/open/close/exit, teardown).
#include "../stamped_json.h"
#include "preload.h"
#include "testbed.h"
#include "usb_ids.h"
#include "usbio.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Answers every IN URB at once with a full buffer.
class StreamModel : public sim::DeviceModel {
public:
    // Each IN request is answered in full with one repeated byte value, so every bulk read below
    // gets back exactly the length it asked for.
    int in(uint8_t, std::span<uint8_t> buffer) override
    {
        std::memset(buffer.data(), 0x5A, buffer.size());
        return static_cast<int>(buffer.size());
    }
};

std::string scanner_name()
{
    // The name is static so that the capture-less callback can reach it. It is cleared on each
    // call, so finding no device returns an empty name and never a previous one, and a later
    // callback overwrites an earlier name.
    static std::string name;
    name.clear();
    usbio_find_devices(VARNOTH_USB_VENDOR_ID, VARNOTH_USB_PRODUCT_ID, [](const char* n) {
        name = n;
        return 0;
    });
    return name;
}

void BM_UsbioReadBulk(benchmark::State& state)
{
    sim::Testbed testbed;
    testbed.add(sim::scanner_device(), std::make_unique<StreamModel>());
    usbio_init();
    int dn = -1;
    // If the open fails, usbio_exit still pairs with the usbio_init above before the benchmark is
    // skipped.
    if (usbio_open(scanner_name().c_str(), &dn) != USBIO_STATUS_GOOD) {
        state.SkipWithError("cannot open the virtual scanner");
        usbio_exit();
        return;
    }
    // The size comes from the benchmark's argument: 64 KiB or 1 MiB.
    std::vector<unsigned char> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        size_t size = buffer.size();
        // A short read also fails the run, because the byte count reported below assumes a full
        // buffer on every iteration.
        if (usbio_read_bulk(dn, buffer.data(), &size) != USBIO_STATUS_GOOD || size != buffer.size()) {
            state.SkipWithError("read failed");
            break;
        }
    }
    // For example, 1000 iterations at 1 MiB report 1,048,576,000 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    usbio_close(dn);
    usbio_exit();
}
// This measures wall-clock time, so time spent outside the calling thread also counts.
BENCHMARK(BM_UsbioReadBulk)->Arg(64 << 10)->Arg(1 << 20)->UseRealTime()->MinTime(2.0);

void BM_VirtualScannerSetUp(benchmark::State& state)
{
    // Every iteration builds and tears down the whole chain, a testbed without a data model
    // included, so the time per iteration is the full set-up cost.
    for (auto _ : state) {
        sim::Testbed testbed;
        testbed.add(sim::scanner_device());
        usbio_init();
        int dn = -1;
        usbio_open(scanner_name().c_str(), &dn);
        usbio_close(dn);
        usbio_exit();
    }
}
BENCHMARK(BM_VirtualScannerSetUp)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    sim::reexec_with_preload(argc, argv);
    // The json flag is read before Initialize, because Initialize strips the flags it recognises
    // from argv.
    const bool json = lfbench::wants_json_file(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Any argument still left after Initialize is one the benchmark does not know, and the program
    // exits with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    lfbench::run_selected(nullptr, json);
    benchmark::Shutdown();
    return 0;
}
