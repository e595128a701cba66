/*
 * Implements the scanner fixture: SetUp builds the simulated scanner on the testbed, opens usbio
 * and a GLDevice on it, then a GLScanner through reopen_scanner, while TearDown reports the
 * model's violations, closes the device and frees the record. The driver's sleeps go into a
 * file-level list instead of being slept. urbs() hides the traffic recorded before the last
 * reopen_scanner by skipping a saved count.
 */
#include "scanner_test.h"

#include "driver_sleep.h"
#include "usbio.h"

#include <algorithm>

namespace lftest {

namespace {

// Shared by every test in the process; SetUp clears it, so it holds only the current test's
// sleeps.
std::vector<uint32_t> slept;

void count_sleep(uint32_t ms)
{
    slept.push_back(ms);
}

} // namespace

void ScannerTest::SetUp()
{
    VirtualUsbTest::SetUp();
    // An ASSERT in the base SetUp returns only from that function, so its failure is checked here
    // before the missing testbed is used.
    if (HasFatalFailure()) return;
    slept.clear();
    driver_set_sleep_function(count_sleep);
    auto [dev, model] = testbed().add_with<sim::ScannerModel>(sim::scanner_device());
    device_ = &dev;
    model_ = &model;
    ASSERT_TRUE(model.use_profile(profile())) << profile();
    ASSERT_EQ(usbio_init(), USBIO_STATUS_GOOD);
    const auto names = find_scanners();
    ASSERT_EQ(names.size(), 1u);
    ASSERT_EQ(usbio_open(names[0].c_str(), &dn_), USBIO_STATUS_GOOD);
    ASSERT_EQ(device_New(&gl_), STATUS_GOOD);
    device_Open(gl_, static_cast<uint32_t>(dn_));
    open_ = true;
    if (open_scanner()) reopen_scanner();
}

void ScannerTest::reopen_scanner()
{
    scanner_free(scanner_);
    scanner_ = nullptr;
    ASSERT_EQ(scanner_new(gl_, &scanner_), STATUS_GOOD);
    model_->clear_transcript();
    // urbs() drops this many events from the start of the transcript; with 12 here, only the 13th
    // URB on counts.
    urbs_before_ = urbs().size();
}

void ScannerTest::reopen_device()
{
    usbio_close(dn_);
    const auto names = find_scanners();
    ASSERT_EQ(names.size(), 1u);
    int dn = -1;
    ASSERT_EQ(usbio_open(names[0].c_str(), &dn), USBIO_STATUS_GOOD);
    // gl_ was opened under dn_, so the new handle has to come back under the same number.
    ASSERT_EQ(dn, dn_);
}

void ScannerTest::close_device()
{
    // Guards against a second close, since TearDown calls this again after a test has closed the
    // device.
    if (!open_) return;
    open_ = false;
    device_Free(gl_);
    gl_ = nullptr;
    // The record outlives the freed GLDevice, so its pointer to it is cleared.
    if (scanner_) scanner_->device = nullptr;
    usbio_close(dn_);
    // A device that unplugged itself is announced to libusb from another thread; ending libusb
    // while that announcement is under way closes the socket it is sent to under the sender.
    testbed().settle();
    usbio_exit();
}

void ScannerTest::TearDown()
{
    if (model_ != nullptr && !violations_allowed_) {
        for (const std::string& v : model_->violations()) ADD_FAILURE() << "protocol violation: " << v;
    }
    close_device();
    scanner_free(scanner_);
    scanner_ = nullptr;
    driver_set_sleep_function(nullptr);
    VirtualUsbTest::TearDown();
}

std::vector<std::string> ScannerTest::briefs() const
{
    std::vector<std::string> out;
    for (const sim::Transaction& tx : model_->transactions()) out.push_back(tx.brief());
    return out;
}

std::vector<sim::Event> ScannerTest::urbs() const
{
    auto all = device_->transcript().select([](const sim::Event& e) { return e.kind == sim::EventKind::Urb; });
    // The min keeps the erase in range when the transcript holds fewer URBs than were counted.
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(urbs_before_, all.size())));
    return all;
}

const std::vector<uint32_t>& ScannerTest::sleeps()
{
    return slept;
}

} // namespace lftest
