// Transfers through the USB layer and GLDevice, on the virtual bus.
#include "dbg_log.h"
#include "driver_sleep.h"
#include "gl_device.h"
#include "usbio.h"
#include "virtual_usb_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using lftest::find_scanners;
using sim::EventKind;

namespace {

// Each test opens the scanner through open_scanner and closes it through close_scanner, or undoes
// the same steps by hand. Opening runs usbio_init, finds the one scanner, opens it with usbio and
// then wraps the usbio number in a GLDevice. Closing undoes this in reverse order. device_ stays
// set after closing, so a test can still read the virtual device's transcript.
class UsbioTransfer : public lftest::VirtualUsbTest {
protected:
    // Adds the scanner, starts the layer and opens it through GLDevice.
    sim::LoopbackModel& open_scanner(bool echo = false)
    {
        // The round-trip test passes echo=true and reads back exactly the bytes it wrote.
        auto [dev, model] = add_scanner(echo);
        device_ = &dev;
        EXPECT_EQ(usbio_init(), USBIO_STATUS_GOOD);
        // Exactly one scanner must be on the virtual bus. names.at(0) throws rather than reading
        // past an empty list.
        const auto names = find_scanners();
        EXPECT_EQ(names.size(), 1u);
        EXPECT_EQ(usbio_open(names.at(0).c_str(), &dn_), USBIO_STATUS_GOOD);
        EXPECT_EQ(device_New(&gl_), STATUS_GOOD);
        // The usbio number is handed to GLDevice as uint32_t, and device_Open's result is not
        // checked here.
        device_Open(gl_, static_cast<uint32_t>(dn_));
        return model;
    }
    void close_scanner()
    {
        // The GLDevice is freed before the usbio number it uses is closed, and the layer exits
        // last. gl_ is nulled so no test reuses the freed object.
        device_Free(gl_);
        gl_ = nullptr;
        usbio_close(dn_);
        usbio_exit();
    }
    // This counts only URB events, so a result of zero proves that a rejected call never reached
    // the bus.
    size_t urb_count() const { return device_->transcript().count(EventKind::Urb); }

    sim::VirtualDevice* device_ = nullptr;
    GLDevice* gl_ = nullptr;
    int dn_ = -1;
};

// Byte i is (seed + 13*i) mod 256. With seed 0xA0, bytes 0..15 are a0, ad, ba … 63, and byte 16 is
// 0xA0 + 208 = 368 - 256 = 0x70, which matches the two rows the log test expects.
std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13);
    return v;
}

TEST_F(UsbioTransfer, RoundTripIsByteExactAndLoggedAtLevel40)
{
    const std::filesystem::path folder = testbed().root_dir() + "/log/";
    std::filesystem::create_directories(folder);
    // Level 40 makes the driver write each transfer's bytes into the file log.
    DBG_SET_SETTING("LEVEL", 40);
    DBG_INIT(folder.c_str(), DBG_MODE_FILE);

    open_scanner(true);
    const auto sent = pattern(20, 0xA0);
    std::vector<uint8_t> back(sent.size());
    EXPECT_EQ(device_BulkWriteEx(gl_, sent.data(), sent.size()), STATUS_GOOD);
    EXPECT_EQ(device_BulkReadEx(gl_, back.data(), back.size()), STATUS_GOOD);
    EXPECT_EQ(back, sent);
    close_scanner();
    DBG_RESET_SETTINGS();
    DBG_INIT(nullptr, DBG_MODE_STDOUT);

    // Each 20-byte transfer is logged as a full 16-byte row, then a 4-byte row padded with 36
    // spaces (12 missing bytes times 3 characters). This happens once for the write and once for
    // the read.
    std::ifstream log(folder / "DEBUG-LOG-6204.txt");
    std::stringstream text;
    text << log.rdbuf();
    const std::string first = "\ta0 ad ba c7 d4 e1 ee fb 08 15 22 2f 3c 49 56 63 \n";
    const std::string second = "\t70 7d 8a 97 " + std::string(36, ' ') + "\n";
    EXPECT_EQ(text.str(), first + second + first + second);
}

TEST_F(UsbioTransfer, ShortAndZeroLengthReads)
{
    auto& model = open_scanner();
    // A 10-byte short reply is a success for usbio, which just reports size 10. GLDevice needs the
    // whole length, so the same short reply makes BulkReadEx fail.
    model.reply_short(10);
    model.reply(pattern(100, 1));
    std::vector<uint8_t> buffer(100);
    size_t size = buffer.size();
    EXPECT_EQ(usbio_read_bulk(dn_, buffer.data(), &size), USBIO_STATUS_GOOD);
    EXPECT_EQ(size, 10u);

    model.reply_short(10);
    model.reply(pattern(100, 1));
    EXPECT_EQ(device_BulkReadEx(gl_, buffer.data(), buffer.size()), STATUS_TRANSFER_FAILED);

    // A zero-length reply is EOF for usbio with nothing moved. For GLDevice it is a failed
    // transfer.
    model.reply_zero_length();
    size = buffer.size();
    EXPECT_EQ(usbio_read_bulk(dn_, buffer.data(), &size), USBIO_STATUS_EOF);
    EXPECT_EQ(size, 0u);
    model.reply_zero_length();
    EXPECT_EQ(device_BulkReadEx(gl_, buffer.data(), buffer.size()), STATUS_TRANSFER_FAILED);
    close_scanner();
}

TEST_F(UsbioTransfer, StallsAreClearedOnTheirEndpointAndTheNextTransferWorks)
{
    auto& model = open_scanner();
    std::vector<uint8_t> buffer(64);
    size_t size = buffer.size();
    // The stall fails this read with nothing moved, but the queued reply stays in place. The
    // following GLDevice read therefore gets all 64 bytes.
    model.reply_stall();
    model.reply(pattern(64, 7));
    EXPECT_EQ(usbio_read_bulk(dn_, buffer.data(), &size), USBIO_STATUS_IO_ERROR);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(device_BulkReadEx(gl_, buffer.data(), buffer.size()), STATUS_GOOD);
    EXPECT_EQ(buffer, pattern(64, 7));

    model.out_stall();
    size = buffer.size();
    EXPECT_EQ(usbio_write_bulk(dn_, buffer.data(), &size), USBIO_STATUS_IO_ERROR);
    EXPECT_EQ(device_BulkWriteEx(gl_, buffer.data(), buffer.size()), STATUS_GOOD);
    close_scanner();

    // The halts are cleared in stall order: first the IN endpoint 0x81, then the OUT endpoint
    // 0x02. The four URBs are the stalled read, the good read, the stalled write and the 64-byte
    // write.
    const auto t = device_->transcript();
    const auto halts = t.select([](const sim::Event& e) { return e.kind == EventKind::ClearHalt; });
    ASSERT_EQ(halts.size(), 2u);
    EXPECT_EQ(halts[0].endpoint, 0x81);
    EXPECT_EQ(halts[1].endpoint, 0x02);
    const auto urbs = t.select([](const sim::Event& e) { return e.kind == EventKind::Urb; });
    ASSERT_EQ(urbs.size(), 4u);
    EXPECT_EQ(urbs[0].status, -EPIPE);
    EXPECT_EQ(urbs[1].status, 0);
    EXPECT_EQ(urbs[2].status, -EPIPE);
    EXPECT_EQ(urbs[3].moved, 64u);
}

// A read the device lets run out of time fails, and the device counts as one that stopped
// answering: until it is opened again every transfer and request fails at once without reaching
// it, and closing it sends it nothing. A fresh open reaches it again.
TEST_F(UsbioTransfer, AnUnansweredReadTimesOut)
{
    auto& model = open_scanner();
    model.reply_none();
    // A 200 ms time-out with 100 ms slices gives exactly two discards. The loop must not add a
    // third.
    usbio_set_timeout(200);
    std::vector<uint8_t> buffer(512);
    size_t size = buffer.size();
    EXPECT_FALSE(usbio_not_answering(dn_));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(usbio_read_bulk(dn_, buffer.data(), &size), USBIO_STATUS_IO_ERROR);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(device_->transcript().count(EventKind::Discard), 2u) << "two slices of 100 ms, and no more";
    EXPECT_EQ(model.queued(), 0u);

    EXPECT_TRUE(usbio_not_answering(dn_));
    EXPECT_TRUE(device_NotAnswering(gl_));
    // The event count is taken here so that only events after the time-out are checked below.
    const size_t events = device_->transcript().events.size();
    size = buffer.size();
    EXPECT_EQ(usbio_write_bulk(dn_, buffer.data(), &size), USBIO_STATUS_NOT_ANSWERING);
    EXPECT_EQ(size, 0u);
    size = buffer.size();
    EXPECT_EQ(usbio_read_bulk(dn_, buffer.data(), &size), USBIO_STATUS_NOT_ANSWERING);
    // GLDevice sees the same state as usbio and fails before any bytes are sent.
    EXPECT_EQ(device_BulkWriteEx(gl_, buffer.data(), 8), STATUS_TRANSFER_FAILED);
    EXPECT_EQ(usbio_control_msg(dn_, 0x80, 0, 0, 0, 2, buffer.data()), USBIO_STATUS_NOT_ANSWERING);
    EXPECT_EQ(usbio_clear_halt(dn_), USBIO_STATUS_NOT_ANSWERING);
    EXPECT_EQ(usbio_reset(dn_), USBIO_STATUS_NOT_ANSWERING);
    EXPECT_EQ(usbio_set_altinterface(dn_, 0), USBIO_STATUS_NOT_ANSWERING);
    // Closing a not-answering device releases the interface and sends nothing else.
    usbio_close(dn_);
    const sim::Transcript after = device_->transcript();
    EXPECT_TRUE(std::all_of(after.events.begin() + static_cast<std::ptrdiff_t>(events), after.events.end(),
                            [](const sim::Event& e) { return e.kind == EventKind::Release; }))
        << "nothing but the release of the interface after the time-out";

    const auto names = find_scanners();
    ASSERT_EQ(names.size(), 1u);
    // A fresh usbio_open clears the not-answering state, and the device is reached again.
    ASSERT_EQ(usbio_open(names[0].c_str(), &dn_), USBIO_STATUS_GOOD);
    EXPECT_FALSE(usbio_not_answering(dn_));
    const std::vector<uint8_t> bytes = pattern(512, 9);
    model.reply(bytes);
    size = buffer.size();
    EXPECT_EQ(usbio_read_bulk(dn_, buffer.data(), &size), USBIO_STATUS_GOOD);
    EXPECT_EQ(buffer, bytes);
    // This restores the long time-out so the close and later tests do not run with 200 ms.
    usbio_set_timeout(60000);
    close_scanner();
}

// A transfer waits in slices of 100 ms: a reply later than a slice still arrives whole, and the
// host's giving up ends the wait after the slice it comes in, with the halt cleared so that a late
// reply cannot pass for the next one. Only the transfer given up makes the device one that stopped
// answering.
TEST_F(UsbioTransfer, ATransferWaitsInSlicesTheHostCanGiveUp)
{
    auto& model = open_scanner();
    const std::vector<uint8_t> bytes = pattern(512, 3);
    // The reply waits until two slices have been discarded. The read must keep waiting past them
    // and still receive all 512 bytes.
    model.reply_after_discards(2);
    model.reply(bytes);
    std::vector<uint8_t> buffer(512);
    size_t size = buffer.size();
    EXPECT_EQ(usbio_read_bulk(dn_, buffer.data(), &size), USBIO_STATUS_GOOD);
    EXPECT_EQ(size, 512u);
    EXPECT_EQ(buffer, bytes);
    EXPECT_EQ(device_->transcript().count(EventKind::Discard), 2u) << "two slices ran out before the reply";
    EXPECT_FALSE(usbio_not_answering(dn_));

    // The host gives up when it is asked the third time, after the third slice.
    static int asked = 0;
    asked = 0;
    // The previous cancel function is kept and restored afterwards, so later tests do not inherit
    // this one.
    const driver_cancel_fn before = driver_set_cancel_function([] { return ++asked >= 3; });
    model.reply_none();
    const size_t discards = device_->transcript().count(EventKind::Discard);
    size = buffer.size();
    EXPECT_EQ(usbio_read_bulk(dn_, buffer.data(), &size), USBIO_STATUS_IO_ERROR);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(device_->transcript().count(EventKind::Discard) - discards, 3u)
        << "the slices up to the host's giving up, not the minute of the time-out";
    // This is the only ClearHalt in the test: the read that succeeds late needs none, and the read
    // the host gives up needs exactly one.
    EXPECT_EQ(device_->transcript().count(EventKind::ClearHalt), 1u);
    EXPECT_TRUE(usbio_not_answering(dn_));
    driver_set_cancel_function(before);
    close_scanner();
}

TEST_F(UsbioTransfer, DisconnectDuringAPendingRead)
{
    auto& model = open_scanner();
    // The reply would come 30 ms late, but the device is unplugged first. The pending read must
    // then end with DEVICE_GONE rather than wait for its slices.
    model.reply_late(std::chrono::milliseconds(30));
    model.disconnect_after(0);
    std::vector<uint8_t> buffer(512);
    size_t size = buffer.size();
    // Told apart from a time-out or a stall (IO_ERROR, above): the device is gone.
    EXPECT_EQ(usbio_read_bulk(dn_, buffer.data(), &size), USBIO_STATUS_DEVICE_GONE);
    EXPECT_EQ(size, 0u);
    size = buffer.size();
    EXPECT_EQ(usbio_write_bulk(dn_, buffer.data(), &size), USBIO_STATUS_DEVICE_GONE);
    // GLDevice passes the gone state on as its own STATUS_DEVICE_GONE, not as a plain transfer
    // failure.
    EXPECT_EQ(device_BulkReadEx(gl_, buffer.data(), buffer.size()), STATUS_DEVICE_GONE);
    // The close is done by hand so that the bus can settle and be rescanned before usbio_exit. The
    // rescan must no longer list the scanner.
    device_Free(gl_);
    usbio_close(dn_);
    testbed().settle();
    usbio_scan_devices();
    EXPECT_TRUE(find_scanners().empty());
    usbio_exit();
    EXPECT_EQ(device_->transcript().count(EventKind::Unplug), 1u);
}

TEST_F(UsbioTransfer, BadArgumentsAndClosedNumbersMoveNothing)
{
    open_scanner(true);
    std::vector<uint8_t> buffer(16);
    size_t size = buffer.size();
    // These calls are rejected in turn for a null size pointer, a number that is not open, a
    // negative number, and a size one past INT_MAX.
    EXPECT_EQ(usbio_read_bulk(dn_, buffer.data(), nullptr), USBIO_STATUS_INVAL);
    EXPECT_EQ(usbio_write_bulk(dn_ + 1, buffer.data(), &size), USBIO_STATUS_INVAL);
    EXPECT_EQ(usbio_read_bulk(-1, buffer.data(), &size), USBIO_STATUS_INVAL);
    size = static_cast<size_t>(INT_MAX) + 1;
    EXPECT_EQ(usbio_read_bulk(dn_, buffer.data(), &size), USBIO_STATUS_INVAL);
    EXPECT_EQ(usbio_write_bulk(dn_, buffer.data(), &size), USBIO_STATUS_INVAL);

    // A null GLDevice or a null buffer fails before any URB is sent.
    EXPECT_EQ(device_BulkWriteEx(nullptr, buffer.data(), buffer.size()), STATUS_TRANSFER_FAILED);
    EXPECT_EQ(device_BulkReadEx(nullptr, buffer.data(), buffer.size()), STATUS_TRANSFER_FAILED);
    EXPECT_EQ(device_BulkWriteEx(gl_, nullptr, 4), STATUS_TRANSFER_FAILED);
    EXPECT_EQ(device_BulkReadEx(gl_, nullptr, 4), STATUS_TRANSFER_FAILED);
    EXPECT_EQ(urb_count(), 0u);

    // After close the endpoints keep their values, but nothing may use the closed handle.
    usbio_close(dn_);
    size = buffer.size();
    EXPECT_EQ(usbio_write_bulk(dn_, buffer.data(), &size), USBIO_STATUS_INVAL);
    size = buffer.size();
    EXPECT_EQ(usbio_read_bulk(dn_, buffer.data(), &size), USBIO_STATUS_INVAL);
    EXPECT_EQ(usbio_read_int(dn_, buffer.data(), &size), USBIO_STATUS_INVAL);
    EXPECT_EQ(usbio_set_altinterface(dn_, 0), USBIO_STATUS_INVAL);
    EXPECT_EQ(usbio_clear_halt(dn_), USBIO_STATUS_INVAL);
    EXPECT_EQ(usbio_reset(dn_), USBIO_STATUS_INVAL);
    EXPECT_EQ(usbio_control_msg(dn_, 0x80, 0, 0, 0, 2, buffer.data()), USBIO_STATUS_INVAL);
    EXPECT_EQ(usbio_set_configuration(dn_, 1), USBIO_STATUS_INVAL);
    EXPECT_EQ(usbio_claim_interface(dn_, 0), USBIO_STATUS_INVAL);
    EXPECT_EQ(usbio_release_interface(dn_, 0), USBIO_STATUS_INVAL);
    device_Free(gl_);
    usbio_exit();
    // No call made after the close produced a URB, and the claim count is still the one from the
    // single open.
    EXPECT_EQ(urb_count(), 0u);
    EXPECT_EQ(device_->transcript().count(EventKind::Claim), 1u);
}

} // namespace
