// Whole scans through the driver object on the simulated scanner: calibration, the delivered
// image against the chart, reads, aborts and every failure on the way.
#include "cali_file.h"
#include "calibration.h"
#include "calibration_page.h"
#include "chart_scan_engine.h"
#include "dbg_log.h"
#include "driver_object_test.h"
#include "driver_sleep.h"
#include "host_callbacks.h"
#include "le_bytes.h"
#include "param_convert.h"
#include "scan_start.h"
#include "scanner_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using namespace lftest;
using Briefs = std::vector<std::string>;

// Right and bottom are inclusive thousandths of an inch: (3199 + 1) * 300 / 1000 = 960 and (1599 +
// 1) * 300 / 1000 = 480.
constexpr stExtFrame kFrame{0, 0, 3199, 1599}; // 960 x 480 pixels at 300 dpi
// The calibration file the driver writes for this device's serial number in the module folder.
constexpr char kCaliFile[] = "CaliData6204_0000_SN6204000012345A.dat";

// The pattern chart's reflectance and its 8- and 16-bit grey readings.
uint16_t reflectance(uint32_t x, uint32_t y, int c)
{
    // Each value is an 8-bit level times 257, so both bytes hold the level and >> 8 gives it back
    // exactly: level 200 gives 51400, and 51400 >> 8 = 200.
    return static_cast<uint16_t>(((7 * x + 13 * y + 85 * static_cast<uint32_t>(c)) % 256) * 257);
}
uint16_t grey16(uint32_t x, uint32_t y)
{
    // Weights of 299, 587 and 114 per thousand; three equal channels of 51400 give 1000 * 51400 /
    // 1000 = 51400.
    return static_cast<uint16_t>(
        (299u * reflectance(x, y, 0) + 587u * reflectance(x, y, 1) + 114u * reflectance(x, y, 2)) / 1000u);
}

class KzdScan : public DriverObjectTest {
protected:
    void ideal()
    {
        // The Ideal sensor reads exactly, so images can be compared byte for byte with the chart.
        model().with_chart_engine([](sim::ChartScanEngine& e) { e.set_sensor(sim::Sensor::Ideal); });
    }
    void engine(const std::function<void(sim::ChartScanEngine&)>& f) { model().with_chart_engine(f); }

    stScannerAttri attributes(uint16_t planes, uint16_t bits, uint16_t resolution, stExtFrame frame = kFrame)
    {
        // Starts from the driver's defaults, so fields not named here keep their default values;
        // the default call must succeed.
        auto a = request<stScannerAttri>(KZD_DEFAULT_ATTRIBUTE);
        drv().vDefaultAttribute(&a);
        EXPECT_EQ(a.header.FUNC_STATUS, 1);
        a.ColorPlanes = planes;
        a.BitsPerPixel = bits;
        a.Resolution = resolution;
        a.ExtFrame = frame;
        return a;
    }
    // Mode 2 unless given (the full-area preview uses 1); the mode is set before each start.
    int start(stScannerAttri& a, uint8_t mode = 2)
    {
        auto m = request<stSetScannerScanMode>();
        m.ScanMode = mode;
        drv().vSetScannerScanMode(&m);
        EXPECT_EQ(m.header.FUNC_STATUS, 1);
        a.header.wFunctionCode = KZD_START_SCAN;
        drv().vScannerStartScan(&a);
        return a.header.FUNC_STATUS;
    }
    stGetImage read(uint8_t* buffer, uint32_t lines)
    {
        auto r = request<stGetImage>(KZD_GET_IMAGE);
        r.pBuffer = buffer;
        r.ScanLineNo = lines;
        drv().vScannerGetImage(&r);
        return r;
    }
    // Reads the whole image in blocks of `block` lines, checking each read against the geometry.
    Bytes read_all(const stScannerAttri& a, uint32_t block = 256)
    {
        scan_output_geometry_t geo{};
        // The geometry the driver will deliver, worked out from the record and the attributes the
        // start filled in.
        EXPECT_EQ(get_scan_output_geometry(rec(), &a, &geo).code(), 1);
        EXPECT_EQ(a.cExtMember, 1);
        // The start reports the delivered width and height in the attributes, and they must match
        // the geometry.
        EXPECT_EQ(geo.width, a.dwLineWidth);
        EXPECT_EQ(geo.lines, a.dwLineHeight);
        EXPECT_EQ(geo.row_bytes, drv().scan_setting().front_side.output_row_bytes);
        Bytes image;
        Bytes buffer(size_t{block} * geo.row_bytes);
        uint32_t got = 0;
        for (;;) {
            const stGetImage r = read(buffer.data(), block);
            EXPECT_EQ(r.header.FUNC_STATUS, 1);
            if (r.header.FUNC_STATUS != 1) break;
            // Each read gives the block or, at the end, what remains: 480 lines in blocks of 256
            // come as 256, then 224.
            EXPECT_EQ(r.dwLinesDone, std::min(block, geo.lines - got));
            got += r.dwLinesDone;
            EXPECT_EQ(r.dwLinesLeft, geo.lines - got);
            image.insert(image.end(), buffer.begin(), buffer.begin() + size_t{r.dwLinesDone} * geo.row_bytes);
            if (r.dwEndOfImage) break;
            // A read giving no lines and no end would loop for ever, so it fails the test instead.
            if (r.dwLinesDone == 0) {
                ADD_FAILURE() << "no lines and no end";
                break;
            }
        }
        EXPECT_EQ(got, geo.lines);
        return image;
    }
    void abort()
    {
        auto r = request<stAbort>(KZD_ABORT_SCAN);
        drv().vScannerAbortScan(&r);
        EXPECT_EQ(r.header.FUNC_STATUS, 1);
    }
    Bytes scan(stScannerAttri& a, uint8_t mode = 2)
    {
        // Start, read everything, then abort, which ends the job; a failed start gives an empty
        // image.
        EXPECT_EQ(start(a, mode), 1);
        if (a.header.FUNC_STATUS != 1) return {};
        Bytes image = read_all(a);
        abort();
        return image;
    }
    size_t count(const std::string& brief) const
    {
        const Briefs b = briefs();
        return static_cast<size_t>(std::count(b.begin(), b.end(), brief));
    }
    std::vector<sim::Transaction> sent(const std::string& brief)
    {
        std::vector<sim::Transaction> out;
        for (const sim::Transaction& tx : model().transactions())
            if (tx.brief() == brief) out.push_back(tx);
        return out;
    }
    CALI_PARAM stored()
    {
        CALI_PARAM c{};
        // The calibration file is looked up by the working calibration's scalars.
        copy_calibration_scalars(&c, &drv().scan_setting().working_calibration);
        EXPECT_EQ(load_calibration_from_file(&c).code(), 1);
        return c;
    }
    static Bytes bytes_of(const std::vector<uint16_t>& v)
    {
        // The shading line's bytes in memory order, for comparison with the payload sent to the
        // device.
        const auto* p = reinterpret_cast<const uint8_t*>(v.data());
        return Bytes(p, p + 2 * v.size());
    }
    // The 8-bit colour chart at the frame's pixels.
    static Bytes colour_chart(uint32_t w, uint32_t h)
    {
        Bytes out;
        // Three bytes per pixel in channel order 0, 1, 2, rows from top to bottom.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) out.push_back(static_cast<uint8_t>(reflectance(x, y, c) >> 8));
        return out;
    }
};

TEST_F(KzdScan, AFreshCalibrationThenTheChartExactly)
{
    ideal();
    auto a = attributes(14, 8, 300);
    const Bytes image = scan(a);
    EXPECT_EQ(a.dwLineWidth, 960u);
    EXPECT_EQ(a.dwLineHeight, 480u);
    EXPECT_EQ(a.LineWidth, 960);
    // 960 pixels * 3 bytes = 2880 bytes per row.
    EXPECT_EQ(drv().scan_setting().front_side.output_row_bytes, 2880u);
    EXPECT_EQ(image, colour_chart(960, 480));
    EXPECT_TRUE(exists(folder_.file(kCaliFile)));
    EXPECT_EQ(count("SCAN"), 3u) << "dark, white and the image";

    // What was sent is what was stored and what the device's sensor asks for.
    const CALI_PARAM file = stored();
    // The simulator's expected shading for this scan.
    const auto shading = sim::expected_shading(model().records(), 0, 300, 100, 3, sim::Sensor::Ideal);
    EXPECT_EQ(file.dark_line, shading.dark);
    EXPECT_EQ(file.white_line, shading.white);
    const auto dark = sent("SHAD send 1 1");
    const auto white = sent("SHAD send 1 0");
    ASSERT_EQ(dark.size(), 1u);
    ASSERT_EQ(white.size(), 1u);
    // Each SHAD payload past its first 16 bytes is the shading line as stored in the file.
    EXPECT_EQ(Bytes(dark[0].data.begin() + 16, dark[0].data.end()), bytes_of(file.dark_line));
    EXPECT_EQ(Bytes(white[0].data.begin() + 16, white[0].data.end()), bytes_of(file.white_line));
    EXPECT_TRUE(model().violations().empty());
}

TEST_F(KzdScan, TheRealisticSensorCalibratesToWithinOnePercentThenReuses)
{
    auto a = attributes(14, 8, 300);
    const Bytes image = scan(a);
    const Bytes chart = colour_chart(960, 480);
    ASSERT_EQ(image.size(), chart.size());
    int worst = 0;
    // The worst difference over every byte; 2 of 255 is under 1 % of full scale.
    for (size_t k = 0; k < image.size(); ++k) worst = std::max(worst, std::abs(int{image[k]} - int{chart[k]}));
    EXPECT_LE(worst, 2) << "within 1 % of full scale";
    const CALI_PARAM first = stored();
    const auto shading = sim::expected_shading(model().records(), 0, 300, 100, 3);
    EXPECT_EQ(first.dark_line, shading.dark);
    EXPECT_EQ(first.white_line, shading.white);

    // The same key with reuse allowed: no dark or white scan, the same image.
    model().clear_transcript();
    a = attributes(14, 8, 300);
    a.byForceCalibration = 2;
    EXPECT_EQ(scan(a), image);
    // Only the image SCAN remains, and the stored calibration is sent once with CALI.
    EXPECT_EQ(count("SCAN"), 1u);
    EXPECT_EQ(count("CALI send 300 1"), 1u);

    // A device that never counts its calibration as valid is calibrated afresh and stored again.
    model().set_calibration_policy(sim::CalibrationPolicy::Never);
    const auto before = std::filesystem::last_write_time(folder_.file(kCaliFile));
    model().clear_transcript();
    a = attributes(14, 8, 300);
    a.byForceCalibration = 2;
    EXPECT_EQ(scan(a), image);
    EXPECT_EQ(count("SCAN"), 3u);
    EXPECT_GE(std::filesystem::last_write_time(folder_.file(kCaliFile)), before);
    // The rewritten file holds the same white line, the sensor being unchanged.
    EXPECT_EQ(stored().white_line, shading.white);
}

TEST_F(KzdScan, GreyAndSixteenBitAndLineArt)
{
    ideal();
    auto g8 = attributes(1, 8, 300);
    const Bytes grey = scan(g8);
    // One byte per pixel: 960 * 480.
    ASSERT_EQ(grey.size(), 960u * 480u);
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 960; ++x) ASSERT_EQ(grey[size_t{y} * 960 + x], grey16(x, y) >> 8) << x << "," << y;

    auto g16 = attributes(1, 16, 300);
    // Later scans reuse the calibration stored by the first.
    g16.byForceCalibration = 2;
    const Bytes deep = scan(g16);
    ASSERT_EQ(deep.size(), 2u * 960u * 480u);
    // Two bytes per pixel: 960 * 2 = 1920 per row.
    EXPECT_EQ(drv().scan_setting().front_side.output_row_bytes, 1920u);
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 960; ++x)
            ASSERT_EQ(get_u16le(&deep[2 * (size_t{y} * 960 + x)]), grey16(x, y)) << x << "," << y;

    auto art = attributes(1, 1, 300);
    art.byForceCalibration = 2;
    // With HalftoneType 1 the check below is a threshold at 128: a pixel whose 8-bit grey is under
    // 128 is a 1 bit.
    art.HalftoneType = 1;
    const Bytes bits = scan(art);
    // 960 / 8 = 120 bytes per row.
    ASSERT_EQ(bits.size(), 120u * 480u);
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 960; ++x) {
            // Bit 7 of each byte is the leftmost of its eight pixels.
            const int bit = (bits[size_t{y} * 120 + x / 8] >> (7 - x % 8)) & 1;
            ASSERT_EQ(bit, (grey16(x, y) >> 8) < 128 ? 1 : 0) << x << "," << y;
        }
    EXPECT_EQ(drv().scan_setting().halftone, nullptr) << "the abort frees the single-bit record";
}

TEST_F(KzdScan, AnInvertingGammaTable)
{
    ideal();
    // One 256-entry table per channel, each mapping i to 255 - i.
    std::vector<uint8_t> table(3 * 256);
    for (size_t c = 0; c < 3; ++c)
        for (size_t i = 0; i < 256; ++i) table[c * 256 + i] = static_cast<uint8_t>(255 - i);
    auto a = attributes(14, 8, 300);
    a.GammaTable = table.data();
    const Bytes image = scan(a);
    Bytes want = colour_chart(960, 480);
    for (auto& v : want) v = static_cast<uint8_t>(255 - v);
    EXPECT_EQ(image, want);
}

TEST_F(KzdScan, AMirroredFlatbedGivesTheSameImage)
{
    // Byte 1 of the flatbed record set to 1 marks the flatbed mirrored.
    model().edit([](sim::ScannerRecords& r) { r.attributes[0][1] = 1; });
    make_driver();
    ideal();
    auto a = attributes(14, 8, 300);
    EXPECT_EQ(scan(a), colour_chart(960, 480));
    // The frame is flipped across the 8500 glass: 8500 - 3199 - 1 = 5300, so the same area is
    // scanned.
    EXPECT_EQ(drv().scan_setting().frame.left, 8500u - 3199u - 1u);
}

// The whole glass: the window is the glass at the scan's resolution, not rounded past it, and the
// image is the chart as it lies, unresized.
TEST_F(KzdScan, AFullAreaPreviewIsTheWholeGlassAndNoMore)
{
    ideal();
    struct Case {
        uint16_t dpi;
        uint32_t width, height; // the glass at that resolution
    };
    // 1275 = 8.5 * 150 and 1755 = 11.7 * 150; at 75 dpi, 637.5 and 877.5 are cut down to 637 and
    // 877, never rounded up past the glass.
    for (const Case c : {Case{150, 1275, 1755}, Case{75, 637, 877}}) {
        SCOPED_TRACE(c.dpi);
        model().clear_transcript();
        // An all-zero frame asks for the whole glass; it is scanned in mode 1.
        auto a = attributes(14, 8, c.dpi, {0, 0, 0, 0});
        const Bytes image = scan(a, 1);
        EXPECT_EQ(a.dwLineWidth, c.width);
        EXPECT_EQ(a.dwLineHeight, c.height);
        EXPECT_EQ(drv().scan_setting().interpolation_switch, 0);
        const auto pars = sent("PAR");
        ASSERT_FALSE(pars.empty());
        // In the last PAR sent, offset 24 holds 0, and offsets 32 and 36 hold the window's width
        // and height.
        EXPECT_EQ(get_u32le(&pars.back().data[24]), 0u);
        EXPECT_EQ(get_u32le(&pars.back().data[32]), c.width) << "a multiple of 8 would pass the glass";
        EXPECT_EQ(get_u32le(&pars.back().data[36]), c.height);
        // EXPECT_TRUE on == keeps gtest from printing both whole images when they differ.
        EXPECT_TRUE(image == colour_chart(c.width, c.height));
    }
}

// 1002 × 507 pixels at 300 dpi: the device scans 1008 × 512, the host gets the frame's own pixels,
// and the start reports the image it delivers.
TEST_F(KzdScan, AFrameOfOddSizeIsDeliveredAsItLies)
{
    ideal();
    // (3339 + 1) * 300 / 1000 = 1002 and (1689 + 1) * 300 / 1000 = 507.
    auto a = attributes(14, 8, 300, {0, 0, 3339, 1689});
    const Bytes image = scan(a);
    EXPECT_EQ(a.dwLineWidth, 1002u);
    EXPECT_EQ(a.dwLineHeight, 507u);
    EXPECT_EQ(a.LineHeight, 507);
    const auto pars = sent("PAR");
    ASSERT_FALSE(pars.empty());
    // The device window is rounded up to multiples of 8: 1008 = 126 * 8 and 512 = 64 * 8.
    EXPECT_EQ(get_u32le(&pars.back().data[32]), 1008u);
    EXPECT_EQ(get_u32le(&pars.back().data[36]), 512u);
    EXPECT_TRUE(image == colour_chart(1002, 507));
}

TEST_F(KzdScan, ReadsAreClampedAndEndCleanly)
{
    ideal();
    // (106 + 1) * 300 / 1000 = 32.1, so 32 lines.
    auto a = attributes(14, 8, 300, {0, 0, 3199, 106}); // 32 lines
    ASSERT_EQ(start(a), 1);
    Bytes buffer(64 * 2880, 0xEE);
    // A read of zero lines succeeds, copies nothing and does not end the image.
    stGetImage none = read(buffer.data(), 0);
    EXPECT_EQ(none.header.FUNC_STATUS, 1);
    EXPECT_EQ(none.dwLinesDone, 0u);
    EXPECT_EQ(none.dwEndOfImage, 0u);
    EXPECT_EQ(buffer[0], 0xEE) << "nothing copied";

    model().clear_transcript();
    // Asking for 64 of 32 lines delivers 32, ends the image and zeroes the rest of the buffer.
    const stGetImage all = read(buffer.data(), 64);
    EXPECT_EQ(all.header.FUNC_STATUS, 1);
    EXPECT_EQ(all.dwLinesDone, 32u);
    EXPECT_EQ(all.dwLinesLeft, 0u);
    EXPECT_EQ(all.dwEndOfImage, 1u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 32 * 2880), colour_chart(960, 32));
    EXPECT_TRUE(std::all_of(buffer.begin() + 32 * 2880, buffer.end(), [](uint8_t v) { return v == 0; }));

    model().clear_transcript();
    // After the end, reads give no lines and send nothing.
    const stGetImage after = read(buffer.data(), 8);
    EXPECT_EQ(after.header.FUNC_STATUS, 1);
    EXPECT_EQ(after.dwLinesDone, 0u);
    EXPECT_EQ(after.dwEndOfImage, 1u);
    EXPECT_TRUE(briefs().empty());

    // A scan still open answers counter reads without touching its job.
    auto counters = request<stCounterInfo>();
    drv().vGetCounterInfo(&counters);
    EXPECT_EQ(counters.header.FUNC_STATUS, 1);
    for (const std::string& b : briefs()) EXPECT_FALSE(b.starts_with("JOB")) << b;

    model().clear_transcript();
    auto back = attributes(14, 8, 300);
    drv().vScannerReturnCISInfo(&back);
    EXPECT_EQ(back.header.FUNC_STATUS, -1010) << "a flatbed scan has no back side";

    // The second abort finds nothing to stop and still succeeds; after it, reads answer -1008,
    // even with a null buffer.
    abort();
    abort();
    const stGetImage aborted = read(buffer.data(), 8);
    EXPECT_EQ(aborted.header.FUNC_STATUS, -1008);
    EXPECT_EQ(aborted.dwLinesDone, 0u);
    EXPECT_EQ(aborted.dwEndOfImage, 0u);
    EXPECT_EQ(read(nullptr, 8).header.FUNC_STATUS, -1008);
}

TEST_F(KzdScan, ReadsBeforeAnyStartOrAfterAFailedOneAreRefused)
{
    Bytes buffer(2880, 0xEE);
    // No scan has started, so the read answers -1008.
    EXPECT_EQ(read(buffer.data(), 1).header.FUNC_STATUS, -1008);
    // The third SCAN, the image after dark and white, is refused with 3 and 2: -1000000 - 3 * 1000
    // - 2 = -1003002.
    model().inject(sim::Injection::refuse(sim::Target::next("SCAN", 3), 3, 2));
    auto a = attributes(14, 8, 300);
    EXPECT_EQ(start(a), -1003002);
    const stGetImage r = read(buffer.data(), 1);
    EXPECT_EQ(r.header.FUNC_STATUS, -1008);
    EXPECT_EQ(r.dwEndOfImage, 0u);
    abort();
}

TEST_F(KzdScan, ARefusalAtTheDarkWindowStopsTheStartAndTheNextStartRunsInFull)
{
    ideal();
    // SWIN is refused before any scan: nothing is scanned, no parameters are sent and no file is
    // written.
    model().inject(sim::Injection::refuse(sim::Target::next("SWIN"), 3, 2));
    auto a = attributes(14, 8, 300);
    EXPECT_EQ(start(a), -1003002);
    EXPECT_EQ(count("SCAN"), 0u);
    EXPECT_EQ(count("PAR"), 0u);
    EXPECT_FALSE(exists(folder_.file(kCaliFile)));
    abort();
    model().clear_transcript();
    a = attributes(14, 8, 300);
    EXPECT_EQ(scan(a), colour_chart(960, 480));
    EXPECT_EQ(count("SCAN"), 3u);
}

TEST_F(KzdScan, DeviceFailuresAtTheStartAreMapped)
{
    // With reuse allowed, each case uses the calibration stored by the first scan and goes
    // straight to the image scan.
    auto calibrated = [&] {
        auto a = attributes(14, 8, 300);
        a.byForceCalibration = 2;
        return a;
    };
    auto first = calibrated();
    scan(first);

    struct Case {
        const char* name;
        std::function<void()> inject;
        int32_t want;
    };
    // Each case is a fault and the status the start must map it to.
    const Case cases[] = {
        {"device error",
         [&] { engine([](sim::ChartScanEngine& e) { e.add_status_fault({sim::StatusFault::Kind::Error}); }); }, -502},
        {"jam",
         [&] {
             engine([](sim::ChartScanEngine& e) {
                 e.add_status_fault({.kind = sim::StatusFault::Kind::Jam, .front_state = 1});
             });
         },
         -206},
        {"double feed",
         [&] {
             engine([](sim::ChartScanEngine& e) {
                 e.add_status_fault({.kind = sim::StatusFault::Kind::DoubleFeed, .front_state = 1});
             });
         },
         -8001},
        {"refused scan", [&] { model().inject(sim::Injection::refuse(sim::Target::next("SCAN"), 3, 2)); }, -1003002},
        {"never ready", [&] { engine([](sim::ChartScanEngine& e) { e.set_geometry_fault({.never_ready = true}); }); },
         -1000},
        {"a page that ends without data",
         [&] { engine([](sim::ChartScanEngine& e) { e.set_geometry_fault({.end_without_data = true}); }); }, -1008},
        {"another width", [&] { engine([](sim::ChartScanEngine& e) { e.set_geometry_fault({.width = 952}); }); },
         -1008},
        {"another height", [&] { engine([](sim::ChartScanEngine& e) { e.set_geometry_fault({.height = 488}); }); },
         -1008},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults set by earlier cases persist, so each case starts from a clean geometry.
        engine([](sim::ChartScanEngine& e) { e.set_geometry_fault({}); });
        c.inject();
        model().clear_transcript();
        auto a = calibrated();
        EXPECT_EQ(start(a), c.want);
        if (c.want == -1008) {
            EXPECT_LE(count("INFO"), 3u) << "no waiting for what cannot come: one poll and the stop's";
        }
        abort();
        EXPECT_FALSE(model().job_open()) << "the abort ends what the start left open";
        EXPECT_EQ(rec()->scan_started, 0);
    }
    engine([](sim::ChartScanEngine& e) { e.set_geometry_fault({}); });
    ideal();
    auto again = calibrated();
    again.byForceCalibration = 0;
    EXPECT_EQ(scan(again), colour_chart(960, 480)) << "a clean scan after them all";
}

TEST_F(KzdScan, AReportedWidthOfZeroStopsTheDeviceScan)
{
    auto a = attributes(14, 8, 300);
    scan(a);
    // A reported width of 0 is a geometry the start cannot use.
    engine([](sim::ChartScanEngine& e) { e.set_geometry_fault({.width = uint16_t{0}}); });
    model().clear_transcript();
    a = attributes(14, 8, 300);
    a.byForceCalibration = 2;
    EXPECT_EQ(start(a), -1008);
    const Briefs b = briefs();
    // A STOP must follow the SCAN, and the job is ended last.
    const auto scan_at = std::find(b.begin(), b.end(), "SCAN");
    ASSERT_NE(scan_at, b.end());
    EXPECT_NE(std::find(scan_at, b.end(), "STOP"), b.end());
    EXPECT_EQ(b.back(), "JOB E");
    abort();
}

TEST_F(KzdScan, TransferFailuresWhileReading)
{
    ideal();
    auto a = attributes(14, 8, 300);
    scan(a);
    // 32 lines of 2880 bytes.
    Bytes buffer(32 * 2880, 0xEE);

    struct Case {
        const char* name;
        std::function<void()> inject;
        bool before_start;
        int32_t want;
    };
    const Case cases[] = {
        {"short IMG", [&] { model().inject(sim::Injection::short_reply(sim::Target::next("IMG"), 1000)); }, false,
         -1000},
        {"stalled IMG", [&] { model().inject(sim::Injection::stall(sim::Target::next("IMG"), sim::Phase::Reply)); },
         false, -1000},
        {"a device error while reading",
         [&] {
             engine([](sim::ChartScanEngine& e) {
                 e.add_status_fault({.kind = sim::StatusFault::Kind::Error, .poll = 2});
             });
         },
         true, -502},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine([](sim::ChartScanEngine& e) { e.set_geometry_fault({}); });
        // Transfer faults go in after the start succeeds; the status fault is set before it and
        // still lets the start pass.
        if (c.before_start) c.inject();
        a = attributes(14, 8, 300);
        a.byForceCalibration = 2;
        ASSERT_EQ(start(a), 1);
        if (!c.before_start) c.inject();
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        const stGetImage r = read(buffer.data(), 32);
        EXPECT_EQ(r.header.FUNC_STATUS, c.want);
        EXPECT_EQ(r.dwEndOfImage, 0u);
        // A failed transfer must leave the buffer zeroed, not holding the 0xEE fill.
        if (c.want == -1000) {
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t v) { return v == 0; }))
                << "no stale bytes";
        }
        abort();
    }
    allow_violations();
}

TEST_F(KzdScan, AnErrorOnTheLastBlockIsNoEnd)
{
    ideal();
    auto a = attributes(14, 8, 300);
    scan(a);
    // 480 lines of 2880 bytes come in two device reads; the second one fails.
    a = attributes(14, 8, 300);
    a.byForceCalibration = 2;
    ASSERT_EQ(start(a), 1);
    // The second IMG reply is cut to 10 bytes.
    model().inject(sim::Injection::short_reply(sim::Target::next("IMG", 2), 10));
    Bytes buffer(32 * 2880);
    const Bytes chart = colour_chart(960, 480);
    stGetImage r{};
    uint32_t delivered = 0;
    for (;;) {
        r = read(buffer.data(), 32);
        if (r.header.FUNC_STATUS != 1) break;
        ASSERT_TRUE(
            std::equal(buffer.begin(), buffer.begin() + r.dwLinesDone * 2880, chart.begin() + delivered * 2880));
        delivered += r.dwLinesDone;
        // Delivered lines must match the chart, and the failure must come before all 480 lines are
        // delivered.
        ASSERT_LT(delivered, 480u) << "the failing read comes before the end";
    }
    EXPECT_EQ(r.header.FUNC_STATUS, -1000);
    EXPECT_EQ(r.dwEndOfImage, 0u);
    abort();
}

TEST_F(KzdScan, ADisconnectWhileReadingEndsCleanly)
{
    auto a = attributes(14, 8, 300);
    ASSERT_EQ(start(a), 1);
    // The device disconnects while replying to the next IMG.
    model().inject(sim::Injection::disconnect(sim::Target::next("IMG"), sim::Phase::Reply));
    Bytes buffer(32 * 2880);
    const stGetImage r = read(buffer.data(), 32);
    EXPECT_EQ(r.header.FUNC_STATUS, -1005) << "a device that is gone, not a failed transfer";
    EXPECT_EQ(r.dwEndOfImage, 0u);
    abort();
    drv_.reset();
    allow_violations();
}

// The device ends its page after 10 of 480 lines: the image ends with them, and the host is told,
// instead of getting 470 lines of zeros as image.
TEST_F(KzdScan, APageThatEndsEarlyDeliversItsLinesThenTheEnd)
{
    ideal();
    auto a = attributes(14, 8, 300);
    scan(a);
    engine([](sim::ChartScanEngine& e) { e.set_geometry_fault({.end_after = 10u}); });
    a = attributes(14, 8, 300);
    a.byForceCalibration = 2;
    ASSERT_EQ(start(a), 1);
    Bytes buffer(size_t{32} * 2880, 0xAA);
    stGetImage r = read(buffer.data(), 32);
    EXPECT_EQ(r.header.FUNC_STATUS, 1);
    EXPECT_EQ(r.dwLinesDone, 10u);
    EXPECT_EQ(r.dwLinesLeft, 0u);
    EXPECT_EQ(r.dwEndOfImage, 1u);
    const Bytes chart = colour_chart(960, 10);
    EXPECT_TRUE(std::equal(chart.begin(), chart.end(), buffer.begin()));
    // Past the 10 lines, the 0xAA fill is overwritten with zeros.
    EXPECT_TRUE(std::all_of(buffer.begin() + chart.size(), buffer.end(), [](uint8_t v) { return v == 0; }));
    r = read(buffer.data(), 32);
    EXPECT_EQ(r.header.FUNC_STATUS, 1);
    EXPECT_EQ(r.dwLinesDone, 0u);
    EXPECT_EQ(r.dwEndOfImage, 1u);
    abort();
}

// Lines reported wider than the window: padded to that width, they give the image of the same
// window reported as asked; kept at the window's width under the wider report, their page falls
// short of it and the read fails. At 30 dpi the image needs none of the last 8 of the device's 40
// lines at 75 dpi, so a device that makes its lines a few at a time has not ended its page when
// the image is complete: the end waits for the rest of the page.
TEST_F(KzdScan, LinesReportedWiderThanTheWindowArePaddedOrFailTheRead)
{
    ideal();
    // The device makes 7 lines per poll, so its page is still being made when the image is
    // complete.
    engine([](sim::ChartScanEngine& e) {
        e.set_production({.mode = sim::Production::Mode::PerPoll, .lines_per_poll = 7});
    });
    // The device window is 40 lines, as asserted below: 440 * 75 / 1000 = 33, rounded up to 40.
    const stExtFrame frame{0, 0, 3199, 439};
    auto a = attributes(14, 8, 30, frame);
    ASSERT_EQ(start(a), 1);
    const Bytes clean = read_all(a);
    const IMAGE_SETTING& front = drv().scan_setting().front_side;
    ASSERT_EQ(front.scan_lines, 40u);
    EXPECT_LT(front.lines_scanned, front.scan_lines) << "the image needs only the first lines of the window";
    abort();
    for (const bool padded : {true, false}) {
        SCOPED_TRACE(padded ? "padded" : "not padded");
        engine([padded](sim::ChartScanEngine& e) { e.set_geometry_fault({.wider_by = 5, .padded = padded}); });
        a = attributes(14, 8, 30, frame);
        a.byForceCalibration = 2;
        ASSERT_EQ(start(a), 1);
        // The job reports image width 0 five pixels wider than its window.
        EXPECT_EQ(rec()->scan_job->image_width(0), rec()->scan_job->width() + 5);
        if (padded) {
            EXPECT_EQ(read_all(a), clean);
        } else {
            Bytes buffer(size_t{a.dwLineHeight} * front.output_row_bytes);
            stGetImage r{};
            // At most 100 reads of 4 lines, enough to pass the page's end.
            for (int i = 0; i < 100; ++i) {
                r = read(buffer.data(), 4);
                if (r.header.FUNC_STATUS != 1 || r.dwEndOfImage != 0) break;
            }
            EXPECT_EQ(r.header.FUNC_STATUS, -1008);
            EXPECT_EQ(r.dwEndOfImage, 0u);
        }
        abort();
    }
    engine([](sim::ChartScanEngine& e) { e.set_geometry_fault({}); });
}

// The host's yield service says whether to give up (index 9): Stop. The test presses it from
// inside the service, the first time the driver asks while it waits the way the case is about, so
// that where the stop lands does not depend on how fast the driver runs.
std::atomic<bool> stop_pressed{false};
std::function<bool()> press_stop_now; // asked on each call until the stop is pressed
// Returns 1 to go on and 0 once the stop is pressed; the stop stays pressed until the test clears
// it.
extern "C" int16_t host_yield(int16_t, void*)
{
    // press_stop_now is asked only while the stop is not yet pressed.
    if (!stop_pressed && press_stop_now && press_stop_now()) stop_pressed = true;
    return stop_pressed ? 0 : 1;
}

// A device that stops answering, or never has data, in each state of a scan: once the host's
// service says stop, the operation in progress returns without another wait on the device (no
// transfer given up, no status polled), and so does the abort after it. A device whose transfer was
// given up is taken for one that stopped answering: the operation says so, and so does the next
// start, at once and without a transfer, until the device is opened again. The device, back again,
// then scans cleanly.
TEST_F(KzdScan, StopEndsAScanWithoutAnotherWaitInEveryState)
{
    ideal();
    auto first = attributes(14, 8, 300);
    scan(first); // a stored calibration for the states after it
    // Installs host_yield as the yield service; it is removed at the end.
    ASSERT_EQ(SetCallBackfunc(reinterpret_cast<void*>(&host_yield), SE_SERVICE_YIELD), 1);
    // Counts the device's events of one kind in its transcript.
    const auto events = [&](sim::EventKind kind) {
        return device().transcript().select([kind](const sim::Event& e) { return e.kind == kind; }).size();
    };
    struct Case {
        const char* name;
        std::function<void()> fault;
        bool fresh_calibration; // else the stored one is reused
        bool started;           // the fault strikes while reading, after a successful start
        bool silenced;          // a transfer is given up, not only a wait between polls
    };
    const Case cases[] = {
        {"a read the device never answers", [&] { model().inject(sim::Injection::silence(sim::Target::next("IMG"))); },
         false, true, true},
        {"a start whose status reply never comes",
         [&] { model().inject(sim::Injection::silence(sim::Target::next("INFO"))); }, false, false, true},
        {"a start waiting for data that never come",
         [&] { engine([](sim::ChartScanEngine& e) { e.set_geometry_fault({.never_ready = true}); }); }, false, false,
         false},
        {"a calibration the device never answers",
         [&] { model().inject(sim::Injection::silence(sim::Target::next("IMG"))); }, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stop_pressed = false;
        auto a = attributes(14, 8, 300);
        a.byForceCalibration = c.fresh_calibration ? 0 : 2;
        if (c.started) {
            ASSERT_EQ(start(a), 1);
        }
        c.fault();
        // A silent device is stopped while it keeps a transfer waiting, the other between polls.
        const size_t discards_before = events(sim::EventKind::Discard);
        size_t urbs_at_stop = 0;
        size_t discards_at_stop = 0;
        size_t exchanges_at_stop = 0;
        // For a silenced device, waits until a transfer has been given up (a new Discard) before
        // pressing, then records the counts at the moment of the stop.
        press_stop_now = [&] {
            if (c.silenced && events(sim::EventKind::Discard) == discards_before) return false;
            urbs_at_stop = events(sim::EventKind::Urb);
            discards_at_stop = events(sim::EventKind::Discard);
            exchanges_at_stop = briefs().size();
            return true;
        };
        Bytes buffer(32 * 2880);
        // The stop ends the read in started cases and the start otherwise.
        const int32_t status = c.started ? read(buffer.data(), 32).header.FUNC_STATUS : start(a);
        ASSERT_TRUE(stop_pressed) << "the driver never asked the host while it waited";
        abort();
        press_stop_now = nullptr;
        const Briefs sent = briefs();
        EXPECT_EQ(std::count(sent.begin() + static_cast<std::ptrdiff_t>(exchanges_at_stop), sent.end(), "INFO"), 0)
            << "no status polled after the stop";
        EXPECT_LT(status, 0);
        EXPECT_EQ(events(sim::EventKind::Discard), discards_at_stop) << "no transfer waited out after the stop";
        if (c.silenced) {
            EXPECT_EQ(events(sim::EventKind::Urb), urbs_at_stop) << "nothing sent to a device that stopped answering";
        }
        EXPECT_EQ(rec()->scan_started, 0);
        stop_pressed = false;
        // Only a given-up transfer makes the status DRV_NOT_ANSWERING.
        EXPECT_EQ(status == DRV_NOT_ANSWERING.code(), c.silenced) << status;
        if (c.silenced) {
            // A later start fails at once with the same status and sends no transfer; reopening
            // the device and rebuilding the driver clears it.
            const size_t transfers = urbs().size();
            auto again = attributes(14, 8, 300);
            again.byForceCalibration = 2;
            EXPECT_EQ(start(again), DRV_NOT_ANSWERING.code());
            abort();
            EXPECT_EQ(urbs().size(), transfers) << "nothing sent to a device that stopped answering";
            model().wake();
            drv_.reset();
            reopen_device();
            make_driver();
        }
        // wake lets the device answer again, and the geometry fault is cleared for the next case.
        model().wake();
        engine([](sim::ChartScanEngine& e) { e.set_geometry_fault({}); });
        auto after = attributes(14, 8, 300);
        after.byForceCalibration = 2;
        EXPECT_EQ(scan(after), colour_chart(960, 480)) << "a clean scan afterwards";
    }
    SetCallBackfunc(nullptr, SE_SERVICE_YIELD);
    allow_violations();
}

TEST_F(KzdScan, ARefusedStopStillFreesAndTheNextStartOpensANewJob)
{
    ideal();
    auto a = attributes(14, 8, 300);
    ASSERT_EQ(start(a), 1);
    // The STOP is refused, but the abort still clears scan_started and the job id.
    model().inject(sim::Injection::refuse(sim::Target::next("STOP"), 3, 2));
    abort();
    EXPECT_EQ(rec()->scan_started, 0);
    EXPECT_EQ(rec()->job_id, 0u);
    model().clear_transcript();
    a = attributes(14, 8, 300);
    a.byForceCalibration = 2;
    ASSERT_EQ(start(a), 1);
    const Briefs b = briefs();
    // The next start opens a new job first.
    EXPECT_EQ(b.front(), "JOB C");
    EXPECT_EQ(read_all(a), colour_chart(960, 480));
    abort();
}

TEST_F(KzdScan, AStartWithoutAnAbortStopsTheRunningScanFirst)
{
    auto a = attributes(14, 8, 300);
    ASSERT_EQ(start(a), 1);
    Bytes buffer(32 * 2880);
    ASSERT_EQ(read(buffer.data(), 32).header.FUNC_STATUS, 1);
    model().clear_transcript();
    a = attributes(14, 8, 300);
    ASSERT_EQ(start(a), 1);
    const Briefs b = briefs();
    // The second start stops the running scan and ends its job before creating the next one.
    const auto stop = std::find(b.begin(), b.end(), "STOP");
    const auto create = std::find(b.begin(), b.end(), "JOB C");
    ASSERT_NE(stop, b.end());
    EXPECT_LT(stop, create);
    EXPECT_NE(std::find(stop, create, "JOB E"), create);
    // The new start calibrates afresh, and the stored dark line holds dark samples taken after the
    // stop.
    const auto shading = sim::expected_shading(model().records(), 0, 300, 100, 3);
    const CALI_PARAM file = stored();
    EXPECT_EQ(file.dark_line, shading.dark) << "dark samples, not image data";
    EXPECT_EQ(file.white_line, shading.white);
    abort();
}

TEST_F(KzdScan, DestructionDuringAScanStopsIt)
{
    auto a = attributes(14, 8, 300);
    ASSERT_EQ(start(a), 1);
    model().clear_transcript();
    // Destroying the driver mid-scan sends a STOP and ends the job last.
    drv_.reset();
    const Briefs b = briefs();
    EXPECT_NE(std::find(b.begin(), b.end(), "STOP"), b.end());
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.back(), "JOB E");
    EXPECT_FALSE(model().job_open());

    make_driver();
    model().clear_transcript();
    // An idle driver's destruction sends nothing.
    drv_.reset();
    EXPECT_TRUE(briefs().empty()) << "an idle device sees nothing";
}

TEST_F(KzdScan, ThreeScansOneFailingInCalibrationOneLineArt)
{
    ideal();
    auto a = attributes(14, 8, 300);
    scan(a);
    // The failing scan's SHAD is refused; the line-art scan after it still gives 120 * 480 bytes.
    model().inject(sim::Injection::refuse(sim::Target::next("SHAD"), 5, 0x24));
    auto failing = attributes(1, 8, 300);
    EXPECT_LT(start(failing), 0);
    abort();
    auto art = attributes(1, 1, 300);
    art.HalftoneType = 2; // a built-in pattern
    art.HalftonePattern = 3;
    const Bytes bits = scan(art);
    EXPECT_EQ(bits.size(), 120u * 480u);
}

TEST_F(KzdScan, ASixteenBitTableIsDumpedAsOneColumn)
{
    // File level 10 makes the driver dump the lookup table to LookupTable.csv in the module
    // folder.
    ASSERT_TRUE(DBG_SET_SETTING("FILE_LEVEL", 10));
    make_driver();
    ideal();
    std::vector<uint16_t> table(65536);
    // An identity table over 16 bits, so the image equals the chart's grey.
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(i);
    auto a = attributes(1, 16, 300);
    a.NumofGammaEntry = 128;
    a.GammaTable = reinterpret_cast<const uint8_t*>(table.data());
    const Bytes deep = scan(a);
    // The log settings are reset before the checks, so a failing check does not leave file logging
    // on.
    DBG_RESET_SETTINGS();
    DBG_INIT(nullptr, DBG_MODE_STDOUT);
    ASSERT_EQ(deep.size(), 2u * 960u * 480u);
    EXPECT_EQ(get_u16le(&deep[2 * (5 * 960 + 7)]), grey16(7, 5));
    std::ifstream csv(folder_.file("LookupTable.csv"));
    std::string line;
    size_t rows = 0;
    while (std::getline(csv, line)) {
        // One row per entry, 65536 in all; the last reads "65535,".
        if (rows == 65535) {
            EXPECT_EQ(line, "65535,");
        }
        ++rows;
    }
    EXPECT_EQ(rows, 65536u);
}

// A module folder whose path does not fit the device record.
class KzdLongFolder : public KzdScan {
protected:
    void SetUp() override
    {
        KzdScan::SetUp();
        // Stops here if the base SetUp failed, before building a second driver.
        if (HasFatalFailure()) return;
        // The two 120-character parts alone exceed 240, and with the prefix and "/Contents/" the
        // path passes 255.
        long_ = folder_.path() + std::string(120, 'a') + "/" + std::string(120, 'b') + "/Contents/";
        std::filesystem::create_directories(long_);
        driver_set_module_folder(long_);
        make_driver();
    }
    std::string long_;
};

// Without a calibration file the scan still calibrates and runs: the file is only a cache.
TEST_F(KzdLongFolder, AScanCalibratesAfreshAndWritesNothing)
{
    ASSERT_GT(long_.size(), 255u);
    EXPECT_EQ(drv().writable_folder(), long_);
    // The path does not fit the record, so module_path is left empty.
    EXPECT_EQ(rec()->module_path[0], '\0');
    auto a = attributes(14, 8, 300);
    ASSERT_EQ(start(a), 1);
    EXPECT_EQ(read_all(a).size(), 960u * 3 * 480);
    abort();
    // The scan calibrates afresh and writes nothing: the folder stays empty and no calibration
    // file appears.
    EXPECT_TRUE(std::filesystem::is_empty(long_));
    EXPECT_FALSE(exists(kCaliFile));
    EXPECT_FALSE(exists(std::string("CaliData6204_0000.dat")));
}

} // namespace

namespace {

class KzdDuplex : public KzdScan {
protected:
    // The scan fixture on the feeder profile, for two-sided scans.
    std::string profile() const override { return "feeder"; }
};

TEST_F(KzdDuplex, TheBackSideIsPreparedOnlyForATwoSidedScan)
{
    ideal();
    auto a = attributes(14, 8, 300);
    // With source 0x08 on this profile, the back side's geometry is filled by
    // vScannerReturnCISInfo.
    a.ScanSource = 0x08;
    ASSERT_EQ(start(a), 1);
    auto back = a;
    // Zeroed first, so the call must fill them: 960 by 480, like the front.
    back.cExtMember = 0;
    back.dwLineWidth = back.dwLineHeight = 0;
    drv().vScannerReturnCISInfo(&back);
    ASSERT_EQ(back.header.FUNC_STATUS, 1);
    EXPECT_EQ(back.cExtMember, 1);
    EXPECT_EQ(back.dwLineWidth, 960u);
    EXPECT_EQ(back.dwLineHeight, 480u);
    EXPECT_EQ(drv().scan_setting().back_side.built, 1);
    EXPECT_EQ(read_all(a).size(), 960u * 3 * 480);
    abort();
    // The abort clears the back side, and the info call then answers -1010.
    EXPECT_EQ(drv().scan_setting().back_side.built, 0);
    drv().vScannerReturnCISInfo(&back);
    EXPECT_EQ(back.header.FUNC_STATUS, -1010) << "no scan is running";
}

} // namespace
