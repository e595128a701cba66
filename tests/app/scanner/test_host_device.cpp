// The host device layer on test bundles: the device table, opening a device, commands, callbacks
// and the operations the application does not call.
#include "fake_driver.h"
#include "se_host.h"
#include "tick_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace lumenfield;

namespace {

using fake::DriverFolder;
using fake::FakeDriver;

// Fixture for the host tests. FakeDriver is one process-wide instance shared by every test, so
// each test starts from a reset driver and a folder that holds the single bundle FakeAlpha; a test
// adds more bundles or scripts replies before calling init.
class HostDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without this reset, scripted replies, device lists and the trace of an earlier test
        // would carry into this one.
        FakeDriver::instance().reset();
        folder.add("FakeAlpha");
    }

    // Only hands the host the folder; no device is listed until enumerate is called.
    SEResult init() { return host.init(folder.path()); }
    uint16_t enumerate(SEResult expected = SE_SUCCESS)
    {
        // 0xFFFF cannot be a real count, so a test that expects 0 also proves that
        // enumerateDevices wrote the count on failure.
        uint16_t count = 0xFFFF;
        EXPECT_EQ(host.enumerateDevices(&count), expected);
        return count;
    }
    SEDeviceEntry entry(int16_t index)
    {
        // A missing entry yields a zeroed SEDeviceEntry instead of throwing from value(), so the
        // field checks that follow fail with readable values.
        const std::optional<SEDeviceEntry> out = host.deviceEntry(index);
        EXPECT_TRUE(out.has_value()) << index;
        return out.value_or(SEDeviceEntry{});
    }
    // Builds one fake device per number, all with the same id (0x6204 unless given) and 105 as the
    // third field, so only the number tells them apart.
    static std::vector<fake::Device> devices(std::initializer_list<uint32_t> numbers, uint16_t id = 0x6204)
    {
        std::vector<fake::Device> out;
        for (uint32_t n : numbers) out.push_back(fake::Device{id, n, 105});
        return out;
    }

    DriverFolder folder;
    FakeDriver& driver = FakeDriver::instance();
    SEHost host; // shut down by its end, before the folder goes
};

// One default device: enumeration opens it, probes it with a fixed series of commands, closes it,
// and fills one table entry; selecting it later opens it with a shorter series.
TEST_F(HostDeviceTest, OneScannerIsListedProbedAndOpened)
{
    ASSERT_EQ(init(), SE_SUCCESS);
    EXPECT_EQ(enumerate(), 1);
    // compactTrace gives one short string per driver call; "open" and "close" frame the probe.
    EXPECT_EQ(driver.compactTrace(), (std::vector<std::string>{"open", "6", "9", "8", "65", "64", "3", "close"}));
    const SEDeviceEntry e = entry(0);
    EXPECT_STREQ(e.driverName, "FakeAlpha");
    EXPECT_STREQ(e.deviceName, "Fake Scanner");
    EXPECT_EQ(e.kind, 2);
    EXPECT_EQ(e.deviceId, 0x6204);
    EXPECT_EQ(e.version, 100u);
    EXPECT_EQ(e.ordinal, 0);
    EXPECT_EQ(e.status, SE_HOST_PROBED);
    EXPECT_EQ(e.deviceNumber, 1u);
    EXPECT_EQ(e.slot, 1u);
    EXPECT_EQ(e.firmwareVersion, 105);
    EXPECT_EQ(e.depthCaps, 0x8081);
    EXPECT_EQ(host.deviceCount(), 1);
    EXPECT_EQ(host.currentDeviceId(), -1); // the probe closed it again

    // Clearing the trace means the next check sees only what selectDevice sent.
    driver.clearTrace();
    EXPECT_EQ(host.selectDevice(0), SE_SUCCESS);
    EXPECT_EQ(driver.compactTrace(), (std::vector<std::string>{"open", "6", "8"}));
    EXPECT_EQ(host.currentDeviceId(), 0x6204);
    // openDeviceIndex is the table position, while currentDeviceId is the driver's device id.
    EXPECT_EQ(host.openDeviceIndex(), 0);
    // The driver reached the host's free-space service once per device list request.
    EXPECT_EQ(driver.freeSpaceAnswers(), (std::vector<int32_t>{28, 28}));
}

// Two devices with one id are two entries: slot carries each device's number (5 and 9) and ordinal
// its place in the table.
TEST_F(HostDeviceTest, TwoScannersOfOneIdAreToldApartBySubDeviceRecord)
{
    driver.defaults.devices = devices({5, 9});
    ASSERT_EQ(init(), SE_SUCCESS);
    EXPECT_EQ(enumerate(), 2);
    EXPECT_EQ(entry(0).slot, 5u);
    EXPECT_EQ(entry(0).ordinal, 0);
    EXPECT_EQ(entry(1).slot, 9u);
    EXPECT_EQ(entry(1).ordinal, 1);
    driver.clearTrace();
    ASSERT_EQ(host.selectDevice(1), SE_SUCCESS);
    // calls() filters the trace by command code; the open must carry 9, the slot of entry 1, not
    // 5.
    const std::vector<fake::Call> opens = driver.calls(SE_CMD_OPEN_DEVICE);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].value, 9u);
}

// The table still lists device 9, but the driver now reports only device 5. Selecting index 1 must
// fail without sending any open, rather than opening device 5 in its place.
TEST_F(HostDeviceTest, AScannerGoneSinceTheTableWasMadeIsNotReplacedByAnother)
{
    driver.defaults.devices = devices({5, 9});
    ASSERT_EQ(init(), SE_SUCCESS);
    EXPECT_EQ(enumerate(), 2);
    driver.bundle("FakeAlpha").devices = devices({5}); // the second one was unplugged
    driver.clearTrace();
    EXPECT_EQ(host.selectDevice(1), SE_HOST_OPEN_FAILED);
    EXPECT_TRUE(driver.calls(SE_CMD_OPEN_DEVICE).empty());
    EXPECT_EQ(host.currentDeviceId(), -1);
}

// When the driver delivers no sub-device record, the two devices cannot be told apart and collapse
// into a single entry.
TEST_F(HostDeviceTest, WithoutSubDeviceRecordsOneEntryIsKept)
{
    driver.defaults.devices = devices({5, 9});
    driver.defaults.deliverSubRecord = false;
    ASSERT_EQ(init(), SE_SUCCESS);
    EXPECT_EQ(enumerate(), 1);
    EXPECT_EQ(entry(0).port, 0u); // the zero-filled record, not stale stack bytes
    EXPECT_EQ(entry(0).slot, 0u);
}

// With no devices, enumerate overwrites the 0xFFFF sentinel with 0 and returns
// SE_HOST_NO_DEVICE_FOUND; both index 0 and the negative index -1 are rejected as bad indexes.
TEST_F(HostDeviceTest, NoScanner)
{
    driver.defaults.devices.clear();
    ASSERT_EQ(init(), SE_SUCCESS);
    EXPECT_EQ(enumerate(SE_HOST_NO_DEVICE_FOUND), 0);
    EXPECT_EQ(host.selectDevice(0), SE_HOST_BAD_INDEX);
    EXPECT_EQ(host.selectDevice(-1), SE_HOST_BAD_INDEX);
}

// A second init while a session is open returns success without opening another. After shutdown,
// the same missing folder really is opened and fails.
TEST_F(HostDeviceTest, InitTwiceOpensOneSession)
{
    ASSERT_EQ(init(), SE_SUCCESS);
    // A second open would fail on this folder: success shows none was made.
    const std::filesystem::path missing = "/nonexistent/drivers";
    EXPECT_EQ(host.init(missing), SE_SUCCESS);
    EXPECT_EQ(enumerate(), 1);
    host.shutdown();
    EXPECT_EQ(host.init(missing), SE_HOST_SESSION_NOT_OPEN);
}

// currentDeviceId is -1 before any select, after the device is closed through command(), and after
// an open the driver refuses.
TEST_F(HostDeviceTest, CurrentDeviceIdOnlyWhileADeviceIsOpen)
{
    ASSERT_EQ(init(), SE_SUCCESS);
    enumerate();
    EXPECT_EQ(host.currentDeviceId(), -1);
    ASSERT_EQ(host.selectDevice(0), SE_SUCCESS);
    SEResult status(SE_NOT_SUPPORTED);
    // Closing through the generic command path must clear both the device id and the open index,
    // just as the host's own close does.
    host.command(SE_CMD_CLOSE_DEVICE, 0, 0, 0, &status);
    EXPECT_EQ(host.currentDeviceId(), -1);
    EXPECT_EQ(host.openDeviceIndex(), -1);
    // A refused open is no open device, whatever the number it is refused with.
    driver.reply(SE_CMD_OPEN_DEVICE, 0, SE_ERR_BUSY);
    EXPECT_EQ(host.selectDevice(0), SE_HOST_OPEN_FAILED);
    EXPECT_EQ(host.currentDeviceId(), -1);
}

// A probe whose open is refused still leaves an entry, marked SE_HOST_PROBE_FAILED, with depthCaps
// 0, because the depth query is never sent.
TEST_F(HostDeviceTest, AProbeThatCannotOpenLeavesAFailedEntry)
{
    driver.reply(SE_CMD_OPEN_DEVICE, 0, SE_ERR_NO_ROOT);
    ASSERT_EQ(init(), SE_SUCCESS);
    EXPECT_EQ(enumerate(), 1);
    EXPECT_EQ(entry(0).status, SE_HOST_PROBE_FAILED);
    EXPECT_EQ(entry(0).depthCaps, 0);
    EXPECT_TRUE(driver.calls(SE_CMD_DEPTH).empty());
}

// FakeAlpha offers 17 devices and claims 200, and FakeBeta adds one more. The table stops at 16,
// prints both messages, leaves FakeBeta's 0x7000 device out, and cuts each unterminated
// 40-character name to 31 characters.
TEST_F(HostDeviceTest, TheTableHoldsSixteenDevicesWhateverTheDriverClaims)
{
    driver.bundle("FakeAlpha").devices = devices({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
    driver.bundle("FakeAlpha").reportedCount = 200;
    driver.bundle("FakeAlpha").deviceName = std::string(40, 'N'); // no terminator in its field
    driver.bundle("FakeBeta").devices = devices({1}, 0x7000);
    folder.add("FakeBeta");
    ASSERT_EQ(init(), SE_SUCCESS);
    // stdout is captured only to check the two printed messages.
    testing::internal::CaptureStdout();
    EXPECT_EQ(enumerate(), 16);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Driver lists 200 devices; the table takes 16"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Device table full"), std::string::npos) << printed;
    EXPECT_EQ(host.findDeviceById(0x7000), -1);
    for (int16_t i = 0; i < 16; i++) {
        EXPECT_EQ(entry(i).ordinal, i);
        EXPECT_EQ(std::string(entry(i).deviceName), std::string(31, 'N'));
    }
}

// Single-form bundles list one entry per set bit of slotMask: 0b101 gives FakeAlpha slots 0 and 2,
// and 0b010 gives FakeBeta slot 1. The table merges them by slot, so FakeBeta's entry lands
// between FakeAlpha's two.
TEST_F(HostDeviceTest, SingleFormSlotsAreListedAndSortedByPortThenSlot)
{
    driver.bundle("FakeAlpha").chainForm = false;
    driver.bundle("FakeAlpha").slotMask = 0b101;
    driver.bundle("FakeBeta").chainForm = false;
    driver.bundle("FakeBeta").slotMask = 0b010;
    folder.add("FakeBeta");
    ASSERT_EQ(init(), SE_SUCCESS);
    EXPECT_EQ(enumerate(), 3);
    const std::pair<const char*, uint32_t> expected[] = {{"FakeAlpha", 0}, {"FakeBeta", 1}, {"FakeAlpha", 2}};
    for (int16_t i = 0; i < 3; i++) {
        const SEDeviceEntry e = entry(i);
        EXPECT_STREQ(e.driverName, expected[i].first) << i;
        EXPECT_EQ(e.slot, expected[i].second) << i;
        EXPECT_EQ(e.port, SE_HOST_ANY_PORT) << i;
        EXPECT_EQ(e.kind, 1) << i;
        EXPECT_EQ(e.status, SE_HOST_PROBED) << i;
    }
    // Each slot was probed by its own slot bits.
    std::vector<uint64_t> slotBits;
    // For the slot open, the call's record field holds the slot bits that were sent.
    for (const fake::Call& call : driver.calls(SE_CMD_OPEN_SLOT)) slotBits.push_back(call.record);
    // Probing follows bundle order (FakeAlpha's 0b001 and 0b100, then FakeBeta's 0b010), even
    // though the finished table is sorted by slot.
    EXPECT_EQ(slotBits, (std::vector<uint64_t>{0b001, 0b100, 0b010}));
    driver.clearTrace();
    ASSERT_EQ(host.selectDevice(1), SE_SUCCESS);
    // Entry 1 belongs to FakeBeta, so the select must reach FakeBeta's module; the trace records
    // which bundle received each call.
    EXPECT_EQ(driver.compactTrace(), (std::vector<std::string>{"open", "6", "0", "2"}));
    EXPECT_EQ(driver.trace().back().bundle, "FakeBeta");
}

// shutdown closes the open device, then refuses every later command with SE_HOST_SESSION_NOT_OPEN.
TEST_F(HostDeviceTest, CommandsAfterShutdownAreRefusedWithStatusZero)
{
    ASSERT_EQ(init(), SE_SUCCESS);
    enumerate();
    ASSERT_EQ(host.selectDevice(0), SE_SUCCESS);
    host.shutdown();
    EXPECT_EQ(driver.trace().back().compact(), "close");
    // 77 is only a marker; the check after the command shows that the refusal overwrote the status
    // with SE_NOT_SUPPORTED.
    SEResult status(77);
    EXPECT_EQ(host.command(SE_CMD_SCANNER_INFO, 0, 0, 0, &status), SE_HOST_SESSION_NOT_OPEN);
    EXPECT_EQ(status, SEResult(SE_NOT_SUPPORTED));
    EXPECT_EQ(host.currentDeviceId(), -1);
    // Without a session the driver walk ends at once instead of skipping on for ever.
    EXPECT_EQ(enumerate(SE_HOST_NO_DEVICE_FOUND), 0);
    EXPECT_EQ(host.selectDevice(0), SE_HOST_BAD_INDEX);
}

// The table is compared byte for byte, unused name bytes and padding included, within one session
// and again after shutdown and a new init.
TEST_F(HostDeviceTest, EnumeratingAgainGivesTheSameTable)
{
    driver.defaults.devices = devices({3, 4});
    ASSERT_EQ(init(), SE_SUCCESS);
    enumerate();
    SEDeviceEntry first[2] = {entry(0), entry(1)};
    // Again in the same session, and after a shutdown and a new start.
    EXPECT_EQ(enumerate(), 2);
    // memcmp also covers bytes that no field comparison would reach, so every entry must be filled
    // the same way each time.
    EXPECT_EQ(std::memcmp(first, host.devices().data(), sizeof first), 0);
    host.shutdown();
    ASSERT_EQ(init(), SE_SUCCESS);
    EXPECT_EQ(enumerate(), 2);
    EXPECT_EQ(std::memcmp(first, host.devices().data(), sizeof first), 0);
    ASSERT_EQ(host.selectDevice(0), SE_SUCCESS);
}

// The bundle 0NoEntry carries FakeNoEntry's code, which has no SE_main. Enumeration records why it
// failed and goes on to FakeAlpha; the failure describes only the most recent walk.
TEST_F(HostDeviceTest, ALoadFailureIsTheLastEnumerationsOnly)
{
    folder.add("FakeNoEntry", "0NoEntry");
    ASSERT_EQ(init(), SE_SUCCESS);
    testing::internal::CaptureStdout();
    EXPECT_EQ(enumerate(), 1); // the walk goes on to FakeAlpha
    // The captured output is discarded so the load error does not clutter the test log.
    testing::internal::GetCapturedStdout();
    const std::optional<SELoadFailure> failure = host.lastLoadFailure();
    ASSERT_TRUE(failure.has_value());
    // The failure names the bundle directory, which is the folder path plus the bundle name and
    // ".bundle".
    EXPECT_EQ(failure->bundle, folder.path() / "0NoEntry.bundle");
    EXPECT_EQ(failure->reason, "the driver's code has no entry point SE_main");
    // The bundle's code mended in place: the next walk loads it, and nothing stale is reported.
    std::filesystem::copy_file(folder.code("FakeAlpha", "FakeAlpha"), folder.code("0NoEntry", "FakeNoEntry"),
                               std::filesystem::copy_options::overwrite_existing);
    driver.clearTrace();
    // Both bundles now run FakeAlpha's code and report the same scanner, so there is still one
    // entry; the trace shows 0NoEntry is walked first.
    EXPECT_EQ(enumerate(), 1); // the same scanner twice is one entry
    EXPECT_EQ(driver.trace().front().bundle, "0NoEntry");
    EXPECT_FALSE(host.lastLoadFailure().has_value());
}

// The callback block has SE_CALLBACK_COUNT entries and none is zero. Allocation returns 0 for a
// null out-pointer, a zero size or a negative size, and 1 for 64 bytes. Lock returns the same
// pointer, free returns 1 even for null, and shutdown zeroes the block.
TEST_F(HostDeviceTest, HostCallbacks)
{
    ASSERT_EQ(init(), SE_SUCCESS);
    const SECallbackBlock block = host.callbacks();
    EXPECT_EQ(block.count, SE_CALLBACK_COUNT);
    auto* freeSpace = reinterpret_cast<SECallbackFreeSpace*>(block.function[SE_CALLBACK_FREE_SPACE]);
    auto* allocate = reinterpret_cast<SECallbackAllocate*>(block.function[SE_CALLBACK_ALLOCATE]);
    auto* release = reinterpret_cast<SECallbackFree*>(block.function[SE_CALLBACK_FREE]);
    auto* lock = reinterpret_cast<SECallbackLock*>(block.function[SE_CALLBACK_LOCK]);
    for (uint64_t function : block.function) EXPECT_NE(function, 0u);
    EXPECT_EQ(freeSpace(0), 28);
    void* memory = reinterpret_cast<void*>(1);
    EXPECT_EQ(allocate(0, 16, nullptr), 0);
    EXPECT_EQ(allocate(0, 0, &memory), 0);
    EXPECT_EQ(allocate(0, -1, &memory), 0);
    ASSERT_EQ(allocate(0, 64, &memory), 1);
    ASSERT_NE(memory, nullptr);
    // Writing all 64 bytes would make a memory checker report an allocation smaller than the size
    // asked for.
    std::memset(memory, 0xAB, 64);
    EXPECT_EQ(lock(0, memory), memory);
    EXPECT_EQ(release(0, memory), 1);
    EXPECT_EQ(release(0, nullptr), 1);
    host.shutdown();
    EXPECT_EQ(host.callbacks().function[SE_CALLBACK_FREE_SPACE], 0u);
}

// Covers clampValue, the two free helper functions, the source and image-type queries, default
// exposures, the device summary, command hooks, and behaviour once the driver is closed.
TEST_F(HostDeviceTest, SmallOperations)
{
    ASSERT_EQ(init(), SE_SUCCESS);
    enumerate();
    ASSERT_EQ(host.selectDevice(0), SE_SUCCESS);
    driver.replyRecord(SE_CMD_CONTRAST, SE_VERB_CAPABILITY, SE_OK, SERange{10, 50, 0});
    driver.replyRecord(SE_CMD_CONTRAST, SE_VERB_VALUE_TO_INDEX, SE_OK, uint32_t{3});
    driver.replyRecord(SE_CMD_CONTRAST, SE_VERB_INDEX_TO_VALUE, SE_OK, uint32_t{40});
    // With the capability range 10..50, 60 is clamped to 50 and 5 to 10.
    EXPECT_EQ(host.clampValue(SE_CMD_CONTRAST, 60), 50u);
    EXPECT_EQ(host.clampValue(SE_CMD_CONTRAST, 5), 10u);
    driver.clearTrace();
    // A value inside the range goes through the driver: value-to-index maps 33 to index 3, and
    // index-to-value maps 3 back to 40. The trace therefore holds the capability query and these
    // two calls.
    EXPECT_EQ(host.clampValue(SE_CMD_CONTRAST, 33), 40u);
    const std::vector<fake::Call> trace = driver.trace();
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[1].verb, SE_VERB_VALUE_TO_INDEX);
    EXPECT_EQ(trace[1].value, 33u);
    EXPECT_EQ(trace[2].verb, SE_VERB_INDEX_TO_VALUE);
    EXPECT_EQ(trace[2].value, 3u);
    // The threshold has no scripted range, so the value comes back unchanged.
    EXPECT_EQ(host.clampValue(SE_CMD_THRESHOLD, 33), 33u); // no range

    // The combination is not a plain sum: 10 and 20 give 32, and a negative input gives 0.
    EXPECT_EQ(SEHost_CombinePercentages(10, 20), 32);
    EXPECT_EQ(SEHost_CombinePercentages(0, 0), 0);
    EXPECT_EQ(SEHost_CombinePercentages(-50, 100), 0);
    // The results match the position of the highest set bit plus one: 0x8000 gives 16, 0x80 gives
    // 8, 0x8 gives 4, 0x1 gives 1, and an empty mask gives 0.
    EXPECT_EQ(SEHost_HighestDepth(0x8081), 16);
    EXPECT_EQ(SEHost_HighestDepth(0x0081), 8);
    EXPECT_EQ(SEHost_HighestDepth(0x0009), 4);
    EXPECT_EQ(SEHost_HighestDepth(0x0001), 1);
    EXPECT_EQ(SEHost_HighestDepth(0), 0);
    EXPECT_EQ(host.findDeviceById(0x6204), 0);
    EXPECT_EQ(host.findDeviceById(0x6205), -1);
    EXPECT_EQ(host.imageTypes(), 71);
    EXPECT_TRUE(host.reflectiveAvailable());
    EXPECT_FALSE(host.filmOnly());
    EXPECT_FALSE(host.currentSourceIsOther());
    driver.reply(SE_CMD_TEST_READY, 0, SE_OK); // the summary's poll ends at once
    EXPECT_EQ(host.sourceSummary(), 1 + 6);    // reflective and film
    driver.sourceMask = SE_SOURCE_OTHER;
    EXPECT_TRUE(host.currentSourceIsOther());
    EXPECT_EQ(host.sourceSummary(), 1);

    // The defaults of the four planes, master first; the first refusal is the answer.
    driver.replyRecord(SE_CMD_EXPOSURE, SE_VERB_DEFAULT, SE_OK, uint32_t{120});
    driver.clearTrace();
    // The four planes are asked for in the order 4, 32, 16, 8, and each answer is written into the
    // caller's array.
    uint32_t exposures[4] = {};
    EXPECT_EQ(host.defaultExposures(exposures), SE_SUCCESS);
    EXPECT_EQ(std::vector<uint32_t>(exposures, exposures + 4), (std::vector<uint32_t>{120, 120, 120, 120}));
    std::vector<uint64_t> planes;
    for (const fake::Call& call : driver.trace()) {
        EXPECT_EQ(call.code, SE_CMD_EXPOSURE);
        EXPECT_EQ(call.verb, SE_VERB_DEFAULT);
        planes.push_back(call.value);
    }
    EXPECT_EQ(planes, (std::vector<uint64_t>{4, 32, 16, 8}));
    // One refused plane makes the whole call return the driver's code, here SE_ERR_RANGE.
    driver.replyRecord(SE_CMD_EXPOSURE, SE_VERB_DEFAULT, SE_ERR_RANGE, uint32_t{0});
    EXPECT_EQ(host.defaultExposures(exposures).code(), SE_ERR_RANGE);

    SEHostDeviceSummary summary{};
    ASSERT_TRUE(host.currentDeviceInfo(&summary));
    EXPECT_STREQ(summary.name, "Fake Scanner");
    // pascalName holds a length byte (12) followed by the name's bytes, with no terminator.
    EXPECT_EQ(summary.pascalName[0], 12);
    EXPECT_EQ(std::memcmp(summary.pascalName + 1, "Fake Scanner", 12), 0);
    EXPECT_EQ(summary.highestDepth, 16);

    // The hooks see copies of the block, before the driver fills it in and after.
    static std::vector<ECDB> before, after;
    host.setCommandHooks([](const ECDB* block, int32_t) { before.push_back(*block); },
                         [](const ECDB* block, int32_t) { after.push_back(*block); });
    EXPECT_EQ(host.imageTypes(), 71);
    host.setCommandHooks(nullptr, nullptr);
    EXPECT_EQ(host.imageTypes(), 71);
    // Only the call made while the hooks were set was recorded; clearing them with nulls stops
    // further copies.
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(before[0].code, SE_CMD_IMAGE_TYPE);
    // The before copy still has result 0 and the after copy has SE_OK, so each hook saw the block
    // on its side of the driver call.
    EXPECT_EQ(before[0].result, 0);
    EXPECT_EQ(after[0].code, SE_CMD_IMAGE_TYPE);
    EXPECT_EQ(after[0].result, SE_OK);

    // With the driver closed no command reaches it.
    host.closeDriver();
    driver.clearTrace();
    // Once the driver is closed, imageTypes returns 0xFFFF without any call reaching the driver.
    EXPECT_EQ(host.imageTypes(), 0xFFFF);
    EXPECT_TRUE(driver.trace().empty());
}

// Ticks that pass only when the code under test yields.
class ManualClock final : public TickClock {
public:
    // Time advances only through yield(), so a poll loop runs its full course at once.
    uint32_t tickCount() override { return ticks; }
    void yield() override { ticks++; }
    // This start value is 256 ticks below the 32-bit wrap, so any wait longer than that crosses
    // zero.
    uint32_t ticks = 0xFFFFFF00; // wraps during the test
};

// Polling counts ticks of the injected clock: it must measure intervals correctly across the wrap,
// stop on its deadline, and stop early once the predicate succeeds.
TEST_F(HostDeviceTest, PollingCountsTicksWithoutWaiting)
{
    ManualClock clock;
    // The clock is installed before init so that every later wait uses it.
    host.setTickClock(&clock);
    ASSERT_EQ(init(), SE_SUCCESS);
    enumerate();
    ASSERT_EQ(host.selectDevice(0), SE_SUCCESS);
    // A test-ready answer of 0 is not ready, so the first poll runs until its deadline and returns
    // SE_NOT_SUPPORTED.
    driver.reply(SE_CMD_TEST_READY, 0, 0);
    driver.clearTrace();
    EXPECT_EQ(host.poll(nullptr, nullptr, 300), SEResult(SE_NOT_SUPPORTED));
    EXPECT_EQ(driver.calls(SE_CMD_TEST_READY).size(), 6u); // at 0, 60, ..., 300 ticks
    int asked = 0;
    auto readyOnThird = [](void* count) {
        return ++*static_cast<int*>(count) == 3 ? SE_SUCCESS : SEResult(SE_NOT_SUPPORTED);
    };
    // The predicate succeeds on its third call, so poll returns success long before 1200 ticks.
    EXPECT_EQ(host.poll(readyOnThird, &asked, 1200), SE_SUCCESS);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(host.waitForDevice(120), SE_SUCCESS);
}

} // namespace
