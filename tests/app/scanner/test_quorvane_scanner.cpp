// The scanner object on the fake driver: the command sequences of each operation, and the answers
// it gives for what the driver answers.
#include "fake_driver.h"
#include "quorvane_scanner.h"
#include "se_host.h"
#include "se_host_session.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <thread>

using namespace lumenfield;

namespace {

using fake::DriverFolder;
using fake::FakeDriver;
using Trace = std::vector<std::string>;

// The driver calls the host makes to enumerate the one default device, then to select it;
// loadDriver begins with both.
const Trace kEnumeration = {"open", "6", "9", "8", "65", "64", "3", "close"};
const Trace kSelect = {"open", "6", "8"};

// Fixture for the scanner-object tests. The scanner is a shared_ptr so a test can drop it and
// watch what unloading does. As the last member it is destroyed first, before the folder and its
// bundle go.
class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        driver.reset();
        folder.add("FakeAlpha");
        // Constructing the scanner only records the folder; nothing reaches the driver until
        // loadDriver.
        scanner = std::make_shared<QuorvaneScanner>(folder.path());
    }
    void TearDown() override
    {
        // A test may already have dropped the scanner, so this checks for null before unloading.
        if (scanner) scanner->unloadDriver();
    }

    void load()
    {
        // Clearing after the load lets each test's trace start with its own calls.
        ASSERT_TRUE(scanner->loadDriver());
        driver.clearTrace();
    }
    // A request on the reflective source that every default of the fake accepts.
    static ScanRequest request()
    {
        // The rectangle is in inches: at 1200 pixels per inch its corners become 1200,1200 and
        // 3600,4800.
        ScanRequest r;
        r.scanSource = 1;
        r.colorType = 0;
        r.resolution = 300;
        r.scanRect = QRectF(1, 1, 2, 3);
        r.exposureRatio = 100;
        r.scanQuality = 8;
        r.calibrationMode = 1;
        return r;
    }
    // The identity ramp of the 8-bit tone tables, inverted for negative film.
    static std::vector<uint8_t> ramp(bool inverted)
    {
        // 256 one-byte entries: entry i holds i, or 255 - i when inverted.
        std::vector<uint8_t> out(256);
        for (int i = 0; i < 256; i++) out[i] = uint8_t(inverted ? 255 - i : i);
        return out;
    }

    FakeDriver& driver = FakeDriver::instance();
    DriverFolder folder;
    std::shared_ptr<QuorvaneScanner> scanner;
};

// After enumerating and selecting, loadDriver sends a fixed series of queries. Each step reads as
// the command code, then after the slash the verb and the value; for example, the source is set to
// 4 and then to 1 to read each source's area.
TEST_F(ScannerTest, LoadDriverSequenceAndWhatItReads)
{
    ASSERT_TRUE(scanner->loadDriver());
    Trace expected = kEnumeration;
    expected.insert(expected.end(), kSelect.begin(), kSelect.end());
    for (const char* step :
         {"64", "66", "66/3:4", "99", "69", "66/3:1", "99", "69", "85", "149", "169", "168", "185", "67", "178", "187"})
        expected.push_back(step);
    EXPECT_EQ(driver.compactTrace(), expected);

    const SCANNERINFO info = scanner->info();
    EXPECT_EQ(info.masterModelCode, 0x6204);
    EXPECT_EQ(info.subModelCode, 0);
    EXPECT_EQ(info.scannerName, "Fake Scanner");
    EXPECT_EQ(info.driverPrivilege, 100u);
    EXPECT_EQ(info.firmwareRevision, 105);

    const ScannerCapabilities caps = scanner->capabilities();
    EXPECT_EQ(caps.depth, 8);
    EXPECT_EQ(caps.sources, 0x105);
    EXPECT_EQ(caps.imageTypes, 71);
    // The reflective source is the main description, the film unit's frame is kept beside it.
    EXPECT_EQ(caps.opticalResolution, 1200);
    EXPECT_EQ(caps.frameCap.SampleRes, 1200);
    EXPECT_EQ(caps.frameCap.Max.Right, 10199);
    EXPECT_EQ(caps.frameCap.Max.Bottom, 14039);
    EXPECT_EQ(caps.filmFrameCap.SampleRes, 4800);
    EXPECT_EQ(caps.filmFrameCap.Max.Right, 7199);
    EXPECT_EQ(caps.fullScanRect, QRectF(0, 0, 10199.0f / 1200.0f, 14039.0f / 1200.0f));
    EXPECT_EQ(caps.isSupportSmartCalibration, 1);
    EXPECT_EQ(caps.isSupportWholeCalibration, 0);
    EXPECT_EQ(caps.isSupportEnhanceColorConsistency, 0);
    EXPECT_EQ(caps.isSupportPaperSensor, 0);
    EXPECT_EQ(caps.isSupportShrinkableExposureRatio, 1);
    EXPECT_EQ(caps.shrinkableExposureRange.Min, 50);
    EXPECT_EQ(caps.shrinkableExposureRange.Max, 200);
    EXPECT_EQ(caps.resolutionRange.Max, 9600);
    EXPECT_EQ(caps.resolutionRange.Steps, 9586);
}

// Mask 0x104 has no reflective bit, so only the film unit's area is read, and its 4800 dpi frame
// becomes the main description.
TEST_F(ScannerTest, AFilmOnlyScannerIsDescribedByItsFilmUnit)
{
    driver.sourceMask = 0x104;
    ASSERT_TRUE(scanner->loadDriver());
    EXPECT_TRUE(driver.calls(SE_CMD_SOURCE).size() == 2u); // verb 0 and the film unit only
    const ScannerCapabilities caps = scanner->capabilities();
    EXPECT_EQ(caps.frameCap.SampleRes, 4800);
    EXPECT_EQ(caps.opticalResolution, 4800);
    EXPECT_EQ(caps.filmFrameCap.Max.Bottom, 9599);
}

// A source other than film, or film on a scanner without a film unit, scans the glass.
TEST(SourceScanArea, WithoutFilmTheGlass)
{
    // Film source 4 gets the film frame in inches (7199/4800 by 43199/4800). Source 2 gets the
    // glass. Source 3 also gets the glass once the film frame is empty.
    ScannerCapabilities caps;
    caps.fullScanRect = QRectF(0, 0, 8.5, 11.7);
    caps.filmFrameCap = ScannerFrameCap{4800, ScannerFrameLimits{0, 0, 7199, 43199}};
    EXPECT_EQ(sourceScanArea(caps, 4), QRectF(0, 0, 7199.0f / 4800.0f, 43199.0f / 4800.0f));
    EXPECT_EQ(sourceScanArea(caps, 2), caps.fullScanRect);
    caps.filmFrameCap = ScannerFrameCap{};
    EXPECT_EQ(sourceScanArea(caps, 3), caps.fullScanRect);
}

TEST_F(ScannerTest, WhatMakesLoadDriverAnswerNo)
{
    // Each cause must make loadDriver fail silently and leave nothing loaded. driver.reset() at
    // the end clears the scripted fault, so every cause is tested alone.
    const auto loadFails = [&](const char* why) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(scanner->loadDriver()) << why;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << why;
        // Everything is unloaded again: the next command reaches no session.
        EXPECT_EQ(scanner->host().command(SE_CMD_SCANNER_INFO, 0, 0, 0), SE_HOST_SESSION_NOT_OPEN) << why;
        EXPECT_EQ(driver.trace().back().compact(), "close") << why;
        driver.reset();
    };
    // A zero SampleRes would make every inch-to-pixel conversion for this source meaningless, so
    // loading stops.
    driver.areas[SE_SOURCE_REFLECTIVE].frame.resolution = 0;
    loadFails("SampleRes 0");
    driver.areas[SE_SOURCE_REFLECTIVE].frame.right = 0;
    loadFails("an empty largest frame");
    driver.reply(SE_CMD_IMAGE_TYPE, 0, 0);
    loadFails("code 85 answered 0");
    driver.reply(SE_CMD_OPTICAL_RESOLUTION, 0, -108);
    loadFails("code 99 answered negative");
    driver.reply(SE_CMD_SOURCE, SE_VERB_SET, -108);
    loadFails("a source that cannot be selected");
    driver.defaults.devices.clear();
    loadFails("no scanner");
    driver.reply(SE_CMD_OPEN_DEVICE, 0, -102);
    loadFails("the device does not open");

    // A folder that cannot be opened is the one failure here that prints a message.
    QuorvaneScanner nowhere(std::filesystem::path("/nonexistent/drivers"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(nowhere.loadDriver());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to load driver!\n");
}

// A capability counts as present only when the driver answers exactly 1. The answers 2, -1, -108
// and 3 all leave their flags at 0, while the paper sensor's answer of 1 sets its flag.
TEST_F(ScannerTest, CapabilityFlagsCountOnlyAnAnswerOfOne)
{
    driver.reply(SE_CMD_CALIBRATION, 0, 2);
    driver.reply(SE_CMD_WHOLE_CALIBRATION, 0, -1);
    driver.reply(SE_CMD_COLOR_CONSISTENCY, 0, -108);
    driver.reply(SE_CMD_EXPOSURE_RATIO, 0, 3);
    driver.reply(SE_CMD_PAPER_SENSOR, 0, 1, {1});
    // Four bytes of optical resolution must not reach the image types.
    driver.replyRecord(SE_CMD_OPTICAL_RESOLUTION, 0, 1, SEOpticalResolution{0x00470000u | 1200u});
    ASSERT_TRUE(scanner->loadDriver());
    const ScannerCapabilities caps = scanner->capabilities();
    EXPECT_EQ(caps.isSupportSmartCalibration, 0);
    EXPECT_EQ(caps.isSupportWholeCalibration, 0);
    EXPECT_EQ(caps.isSupportEnhanceColorConsistency, 0);
    EXPECT_EQ(caps.isSupportShrinkableExposureRatio, 0);
    EXPECT_EQ(caps.isSupportPaperSensor, 1);
    EXPECT_EQ(caps.imageTypes, 71);
    // With this four-byte record the optical resolution reads 0xFFFF, while imageTypes keeps its
    // own value of 71.
    EXPECT_EQ(caps.opticalResolution, 0xFFFF);
    // Capability-dependent setters then send nothing.
    driver.clearTrace();
    // Setters for capabilities the scanner lacks return false before sending anything.
    EXPECT_FALSE(scanner->setCalibrationMode(0));
    EXPECT_FALSE(scanner->setShrinkableExposureRatio(100));
    EXPECT_FALSE(scanner->setEnhanceColorConsistency(true));
    EXPECT_TRUE(driver.trace().empty());
}

// startScan sends every setting in a fixed order, reads the image geometry, and starts the scan.
TEST_F(ScannerTest, StartScanSequence)
{
    load();
    ASSERT_TRUE(scanner->startScan(request()));
    EXPECT_EQ(driver.compactTrace(),
              (Trace{"66/3:1", "65/3:128", "85/3:0", "81/2", "81/3:458752", "67/3:300", "69/3:0", "187/3:100",
                     "102/3:8", "168/3:1", "113/1", "32/3:0"}));
    const SEImageType type = driver.calls(SE_CMD_IMAGE_TYPE).at(0).as<SEImageType>();
    EXPECT_EQ(type.type, 64u);
    EXPECT_EQ(type.second, 0);
    // The second gamma call is the set, made after the size query; each of its three tables is the
    // plain ramp.
    const fake::Call tables = driver.calls(SE_CMD_GAMMA).at(1);
    ASSERT_EQ(tables.tables.size(), 3u);
    for (const auto& table : tables.tables) EXPECT_EQ(table, ramp(false));
    const SEFrame frame = driver.calls(SE_CMD_SCAN_FRAME).at(0).as<SEFrame>();
    EXPECT_EQ(frame.left, 1200);
    EXPECT_EQ(frame.top, 1200);
    EXPECT_EQ(frame.right, 3600);
    EXPECT_EQ(frame.bottom, 4800);
    EXPECT_EQ(driver.calls(SE_CMD_CALIBRATION).back().record, 1u); // the mode
    const EIMAGEINFO image = scanner->imageInfo();
    // Taken from the driver's geometry: 120 pixels at 3 bytes each gives the 360-byte rows.
    EXPECT_EQ(image.WidthPixels, 120);
    EXPECT_EQ(image.HeightLines, 40);
    EXPECT_EQ(image.RowBytes, 360);
    const ScannerSettings settings = scanner->settings();
    EXPECT_EQ(settings.source, 1);
    EXPECT_EQ(settings.depth, 128u);
    EXPECT_EQ(settings.resolution, 300);
    EXPECT_EQ(settings.quality, 8);
    // The scan rectangle is stored in pixels: origin 1200,1200, with a size of 2400 by 3600.
    EXPECT_EQ(settings.scanRect, QRectF(1200, 1200, 2400, 3600));
}

// Source 4 selects negative film and sends inverted ramps. The 0.5 to 1.5 inch rectangle at the
// film unit's 4800 dpi gives 2400 to 7200. The right edge is cut to the film frame's 7199, while
// the bottom fits under its 9599.
TEST_F(ScannerTest, AFilmScanUsesTheFilmUnitsFrameAndInvertedTablesForNegatives)
{
    load();
    ScanRequest r = request();
    r.scanSource = 4;
    r.scanRect = QRectF(0.5, 0.5, 1.0, 1.0);
    ASSERT_TRUE(scanner->startScan(r));
    EXPECT_EQ(driver.calls(SE_CMD_SOURCE).at(0).value, SE_SOURCE_NEGATIVE_FILM);
    EXPECT_EQ(driver.currentSource(), SE_SOURCE_NEGATIVE_FILM);
    const fake::Call tables = driver.calls(SE_CMD_GAMMA).at(1);
    ASSERT_EQ(tables.tables.size(), 3u);
    for (const auto& table : tables.tables) EXPECT_EQ(table, ramp(true));
    const SEFrame frame = driver.calls(SE_CMD_SCAN_FRAME).at(0).as<SEFrame>();
    EXPECT_EQ(frame.left, 2400);
    EXPECT_EQ(frame.top, 2400);
    EXPECT_EQ(frame.right, 7199); // 7200 cut to the film unit's largest frame
    EXPECT_EQ(frame.bottom, 7200);
    driver.clearTrace();
    // Source 3 selects positive film.
    r.scanSource = 3;
    ASSERT_TRUE(scanner->startScan(r));
    EXPECT_EQ(driver.calls(SE_CMD_SOURCE).at(0).value, SE_SOURCE_POSITIVE_FILM);
}

// A default request skips the source step and sends zeros for resolution, exposure and quality,
// yet still sets the depth, tables and frame and starts the scan, with calibration mode 0.
TEST_F(ScannerTest, TheEmptyRequestStillSizesAndStartsTheScan)
{
    load();
    EXPECT_TRUE(scanner->startScan(ScanRequest{}));
    EXPECT_EQ(driver.compactTrace(),
              (Trace{"65/3:128", "85/3:0", "81/2", "81/3:458752", "67/3:0", "187/3:0", "102/3:0", "168/3:1", "113/1",
                     "32/3:0"}));
    EXPECT_EQ(driver.calls(SE_CMD_CALIBRATION).back().record, 0u);
}

// A refused source setting ends startScan before the image-info query and the start, and prints
// the command code with the driver's answer.
TEST_F(ScannerTest, ARefusedSettingEndsTheStart)
{
    load();
    driver.reply(SE_CMD_SOURCE, SE_VERB_SET, -108);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(scanner->startScan(request()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Scan setting 66: -108\n");
    EXPECT_TRUE(driver.calls(SE_CMD_IMAGE_INFO).empty());
    EXPECT_TRUE(driver.calls(SE_CMD_START_SCAN).empty());

    // A frame the driver rejects (it answers 0) is no success either.
    scanner->unloadDriver();
    driver.reset();
    load();
    ScanRequest r = request();
    // 9 inches is 10800 pixels, past the largest frame's 10199. The far edge is cut to 10199 but
    // the origin is not, so left exceeds right and the fake driver answers 0.
    r.scanRect = QRectF(9, 0, 1, 1); // origin beyond the largest frame: not limited, then refused
    testing::internal::CaptureStdout();
    EXPECT_FALSE(scanner->startScan(r));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Scan setting 69: 0\n");
    const SEFrame frame = driver.calls(SE_CMD_SCAN_FRAME).at(0).as<SEFrame>();
    EXPECT_EQ(frame.left, 10800);
    EXPECT_EQ(frame.right, 10199);
    EXPECT_TRUE(driver.calls(SE_CMD_START_SCAN).empty());
}

// An image-info failure is reported first. After that, an answer of 1 lets the start proceed, and
// a start answered with 0 fails.
TEST_F(ScannerTest, StartFailuresAreReported)
{
    load();
    driver.reply(SE_CMD_IMAGE_INFO, SE_VERB_CURRENT, -108);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(scanner->startScan(request()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Get Image Info: -108\n");
    driver.reply(SE_CMD_IMAGE_INFO, SE_VERB_CURRENT, 1, {});
    driver.reply(SE_CMD_START_SCAN, SE_VERB_SET, 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(scanner->startScan(request()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Start Scan: 0\n");
}

// imageInfo keeps the geometry read when the scan started (120 pixels), while getImageInfo asks
// the driver again and returns the fake's 100.
TEST_F(ScannerTest, ImageInfoIsTheStartedScansGeometry)
{
    driver.scan.infoGeometry = SEImageInfo{100, 30, 300};
    load();
    ASSERT_TRUE(scanner->startScan(request()));
    const EIMAGEINFO image = scanner->imageInfo();
    EXPECT_EQ(image.WidthPixels, 120);
    EXPECT_EQ(image.RowBytes, 360);
    EXPECT_EQ(scanner->getImageInfo().WidthPixels, 100);
}

// Before loading, the capabilities are all zero, so the setter fails without printing anything.
TEST_F(ScannerTest, SettersStoreFirstAndSucceedOnlyOnOne)
{
    testing::internal::CaptureStdout();
    EXPECT_FALSE(scanner->setCalibrationMode(0)); // before loading: capabilities are zero
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    load();
    // The source is stored even though the setter sends nothing and returns false.
    EXPECT_FALSE(scanner->setScanSource(2));
    EXPECT_EQ(scanner->settings().source, 2);
    EXPECT_TRUE(driver.trace().empty());
    EXPECT_TRUE(scanner->setScanRect(QRectF(0, 0, 1, 1), 0));
    const QRectF before = scanner->settings().scanRect;
    // A zero-width rectangle is refused, and the stored rectangle keeps its earlier value.
    EXPECT_FALSE(scanner->setScanRect(QRectF(0, 0, 0, 1), 0));
    EXPECT_EQ(scanner->settings().scanRect, before);
    driver.reply(SE_CMD_RESOLUTION, SE_VERB_SET, -108);
    EXPECT_FALSE(scanner->setResolution(20000));
    // The refused resolution is still stored.
    EXPECT_EQ(scanner->settings().resolution, 20000);
    EXPECT_TRUE(scanner->setScanQuality(1));
    // The colour type goes out as the depth, the image type and the tone tables, in that order.
    driver.clearTrace();
    EXPECT_TRUE(scanner->setColorType(1));
    EXPECT_EQ(scanner->settings().colorType, 1);
    EXPECT_EQ(scanner->settings().depth, 128u);
    std::vector<int16_t> codes;
    for (const fake::Call& call : driver.trace())
        if (codes.empty() || codes.back() != call.code) codes.push_back(call.code);
    EXPECT_EQ(codes, (std::vector<int16_t>{SE_CMD_DEPTH, SE_CMD_IMAGE_TYPE, SE_CMD_GAMMA}));
}

// From 8 and 11 inches, a 2-inch rectangle reaches 12000 and 15600 pixels; these are cut to the
// largest frame, 10199 by 14039. The stored size therefore becomes 599 by 839.
TEST_F(ScannerTest, ScanRectIsCutAtTheFarEdgesAndUnsafeRectanglesSendNothing)
{
    load();
    ASSERT_TRUE(scanner->setScanSource(1));
    ASSERT_TRUE(scanner->setScanRect(QRectF(8, 11, 2, 2), 0));
    const SEFrame frame = driver.calls(SE_CMD_SCAN_FRAME).back().as<SEFrame>();
    EXPECT_EQ(frame.left, 9600);
    EXPECT_EQ(frame.top, 13200);
    EXPECT_EQ(frame.right, 10199);
    EXPECT_EQ(frame.bottom, 14039);
    EXPECT_EQ(scanner->settings().scanRect, QRectF(9600, 13200, 599, 839));
    // Mode 1 takes pixels as they are, so the right edge is 10 + 30.
    ASSERT_TRUE(scanner->setScanRect(QRectF(10, 20, 30, 40), 1)); // already in pixels
    EXPECT_EQ(driver.calls(SE_CMD_SCAN_FRAME).back().as<SEFrame>().right, 40);

    driver.clearTrace();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN, infinity, a negative origin, and edges that do not fit 16 bits (70000, 65536) are all
    // refused before anything is sent.
    for (const QRectF& rect : {QRectF(nan, 0, 1, 1), QRectF(0, 0, inf, 1), QRectF(0, 0, 1, nan), QRectF(-1, 0, 2, 2),
                               QRectF(70000, 0, 1, 1), QRectF(0, 65536, 1, 1)})
        EXPECT_FALSE(scanner->setScanRect(rect, 1)) << rect.x() << " " << rect.y();
    // 60 inches at 1200 dpi is 72000 pixels, which is past 16 bits.
    EXPECT_FALSE(scanner->setScanRect(QRectF(60, 0, 1, 1), 0)); // 72000 pixels
    EXPECT_TRUE(driver.trace().empty());
}

// A frame the application limits to 10000 pixels a side in inches must stay within the limit once
// the driver has made whole thousandths of an inch of its edges ((far - near + 1) thousandths at
// the resolution): its far edges are drawn in as far as that takes, and no further.
TEST_F(ScannerTest, FramesAtTheLimitStayWithinItAsTheDriverCountsThem)
{
    load();
    ASSERT_TRUE(scanner->setScanSource(1)); // frames in pixels at 1200 dpi
    // Models the driver: each edge is truncated to thousandths of an inch at 1200 dpi, the span
    // counts both ends, and the result is scaled to the resolution.
    const auto driverPixels = [](uint32_t near, uint32_t far, int64_t resolution) {
        return (int64_t(far) * 1000 / 1200 - int64_t(near) * 1000 / 1200 + 1) * resolution / 1000;
    };
    struct Case {
        int64_t resolution;
        double x, y;
    };
    // At 9600 dpi from 0.25 inch, a far edge of 1550 counts 1291 - 250 + 1 = 1042 thousandths,
    // which is 10003 pixels. It is drawn in to 1549, which counts 1041 thousandths, or 9993
    // pixels.
    for (const Case c : {Case{2400, 0.3, 0.7}, Case{4800, 0.3001, 1.0}, Case{4800, 0, 0}, Case{9600, 0.25, 0.5}}) {
        SCOPED_TRACE(testing::Message() << c.resolution << " dpi at " << c.x << ", " << c.y);
        ASSERT_TRUE(scanner->setResolution(c.resolution));
        // This side in inches is exactly 10000 pixels at the resolution.
        const double side = 10000.0 / double(c.resolution);
        ASSERT_TRUE(scanner->setScanRect(QRectF(c.x, c.y, side, side), 0));
        const SEFrame f = driver.calls(SE_CMD_SCAN_FRAME).back().as<SEFrame>();
        // Only the far edges move; the near edges are the inch values truncated to pixels.
        EXPECT_EQ(f.left, uint16_t(c.x * 1200));
        EXPECT_EQ(f.top, uint16_t(c.y * 1200));
        EXPECT_LE(driverPixels(f.left, f.right, c.resolution), 10000);
        EXPECT_LE(driverPixels(f.top, f.bottom, c.resolution), 10000);
        // Only as far in as needed: one pixel more passes the limit or the rectangle.
        EXPECT_TRUE(driverPixels(f.left, f.right + 1, c.resolution) > 10000 || f.right + 1 > (c.x + side) * 1200);
        EXPECT_TRUE(driverPixels(f.top, f.bottom + 1, c.resolution) > 10000 || f.bottom + 1 > (c.y + side) * 1200);
    }
    // Frames below the limit are sent as they are.
    ASSERT_TRUE(scanner->setResolution(300));
    ASSERT_TRUE(scanner->setScanRect(QRectF(1, 2, 3, 4), 0));
    const SEFrame f = driver.calls(SE_CMD_SCAN_FRAME).back().as<SEFrame>();
    EXPECT_EQ(f.right, 4800);
    EXPECT_EQ(f.bottom, 7200);
}

TEST_F(ScannerTest, InchesOnASourceTheScannerLacksSendNoFrame)
{
    // Mask 0x1 has only the reflective source, so film source 3 is refused, and an inch rectangle
    // then has no frame to convert with.
    driver.sourceMask = 0x1;
    load();
    EXPECT_FALSE(scanner->setScanSource(3));
    EXPECT_FALSE(scanner->setScanRect(QRectF(0, 0, 1, 1), 0));
    EXPECT_TRUE(driver.calls(SE_CMD_SCAN_FRAME).empty());
}

TEST_F(ScannerTest, ToneTablesOfAnySizeTheDriverAsksFor)
{
    load();
    // At 65536 entries, entry i of the 8-bit ramp holds i*256/65536, so entry 511 holds 1.
    driver.gammaEntries = 65536; // at 8 bits
    ASSERT_TRUE(scanner->setLinearLUT(128, 1));
    std::vector<uint8_t> table = driver.calls(SE_CMD_GAMMA).back().tables.at(0);
    ASSERT_EQ(table.size(), 65536u);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[511], 1);
    EXPECT_EQ(table[65535], 255);

    driver.gammaEntries = 100;
    ASSERT_TRUE(scanner->setLinearLUT(128, 4));
    table = driver.calls(SE_CMD_GAMMA).back().tables.at(0);
    ASSERT_EQ(table.size(), 100u);
    // The inverted 100-entry ramp runs from 255 down to 255 - 99*256/100.
    EXPECT_EQ(table[0], 255);
    EXPECT_EQ(table[99], 255 - 99 * 256 / 100);

    driver.gammaEntries = 65536; // at 16 bits
    driver.gammaBytes = 2;
    ASSERT_TRUE(scanner->setLinearLUT(SE_DEPTH_16_BITS, 1));
    table = driver.calls(SE_CMD_GAMMA).back().tables.at(2);
    // The third table has 65536 entries of two bytes each, 131072 bytes in all, stored low byte
    // first.
    ASSERT_EQ(table.size(), 131072u);
    for (uint32_t i : {0u, 1u, 4660u, 65535u}) EXPECT_EQ(table[2 * i] | table[2 * i + 1] << 8, int(i));

    // A 16-bit ramp in one-byte entries stops at the largest byte instead of wrapping to 0.
    driver.gammaEntries = 256;
    driver.gammaBytes = 1;
    ASSERT_TRUE(scanner->setLinearLUT(SE_DEPTH_16_BITS, 1));
    table = driver.calls(SE_CMD_GAMMA).back().tables.at(0);
    EXPECT_EQ(table[0], 0);
    // On the 16-bit scale the ramp passes 255 already at entry 1, so every entry from there on
    // holds 255.
    EXPECT_EQ(table[1], 255);
    EXPECT_EQ(table[255], 255);

    // Sizes no table can have: refused after the query, without sending tables.
    for (auto [entries, bytes] : {std::pair<uint32_t, uint16_t>{0, 1}, {65537, 1}, {256, 3}, {256, 0}}) {
        driver.gammaEntries = entries;
        driver.gammaBytes = bytes;
        driver.clearTrace();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(scanner->setLinearLUT(128, 1));
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: Tone tables"), std::string::npos);
        EXPECT_EQ(driver.compactTrace(), (Trace{"81/2"}));
    }
    // A size query answered with 0 also fails.
    driver.reply(SE_CMD_GAMMA, SE_VERB_DEFAULT, 0);
    EXPECT_FALSE(scanner->setLinearLUT(128, 1));
}

// At 16 lines per read, 40 lines arrive as 16, 16 and 8. The last read reports SE_END_OF_IMAGE,
// and any read after that returns 0 lines with the same status.
TEST_F(ScannerTest, ReadingLinesToTheEnd)
{
    driver.scan.linesPerRead = 16;
    load();
    ASSERT_TRUE(scanner->startScan(request()));
    const EIMAGEINFO image = scanner->imageInfo();
    std::vector<uint8_t> buffer(std::size_t(256) * image.RowBytes);
    SEResult status(SE_NOT_SUPPORTED);
    int total = 0;
    std::vector<int16_t> counts;
    do {
        const int16_t lines = scanner->getImage(buffer.data(), 256, &status);
        counts.push_back(lines);
        // Each row's first byte equals its line number, which shows the lines arrive in order with
        // none skipped.
        for (int i = 0; i < lines; i++) EXPECT_EQ(buffer[std::size_t(i) * image.RowBytes], uint8_t(total + i));
        total += lines;
    } while (status.ok());
    EXPECT_EQ(counts, (std::vector<int16_t>{16, 16, 8}));
    EXPECT_EQ(status, SEResult(SE_END_OF_IMAGE));
    EXPECT_EQ(total, image.HeightLines);
    EXPECT_EQ(scanner->getImage(buffer.data(), 256, &status), 0);
    EXPECT_EQ(status, SEResult(SE_END_OF_IMAGE));
    EXPECT_TRUE(scanner->stopScan());
    EXPECT_EQ(driver.trace().back().compact(), "33/3:0");
}

// A read answer claiming 500 lines when 10 were asked returns -1, and an answer of 0 returns 0
// lines. A negative count is sent to the driver as a request for 0 lines.
TEST_F(ScannerTest, ReadAnswersNeverExceedTheLinesAsked)
{
    load();
    ASSERT_TRUE(scanner->startScan(request()));
    driver.replyRecord(SE_CMD_READ_LINES, SE_VERB_SET, SE_OK, SELineTransfer{0, {}, 10, 500});
    std::vector<uint8_t> buffer(10 * 360);
    EXPECT_EQ(scanner->getImage(buffer.data(), 10), -1);
    driver.replyRecord(SE_CMD_READ_LINES, SE_VERB_SET, SE_OK, SELineTransfer{0, {}, 10, 10});
    EXPECT_EQ(scanner->getImage(buffer.data(), 10), 10);
    driver.reply(SE_CMD_READ_LINES, SE_VERB_SET, 0);
    EXPECT_EQ(scanner->getImage(buffer.data(), 10), 0);
    EXPECT_EQ(scanner->getImage(buffer.data(), -5), 0);
    EXPECT_EQ(driver.calls(SE_CMD_READ_LINES).back().as<SELineTransfer>().wanted, 0u);
}

TEST_F(ScannerTest, StopAndCalibrationErasureSucceedOnlyOnOne)
{
    load();
    EXPECT_TRUE(scanner->clearAllCalibrationData());
    EXPECT_EQ(driver.trace().back().compact(), "168/3:0");
    EXPECT_EQ(driver.trace().back().record, 0u);
    EXPECT_TRUE(scanner->clearCalibrationData(600));
    EXPECT_EQ(driver.trace().back().record, 600u);
    EXPECT_TRUE(scanner->clearCalibrationData(-1));
    // -1 reaches the record sign-extended to all ones.
    EXPECT_EQ(driver.trace().back().record, ~uint64_t{0}); // sign-extended
    driver.reply(SE_CMD_CALIBRATION, SE_VERB_SET, SE_ERR_CALIBRATION_FILE);
    EXPECT_FALSE(scanner->clearAllCalibrationData());
    EXPECT_FALSE(scanner->clearCalibrationData(600));
    // The stop succeeds only on an answer of 1; an answer of 2 is a failure.
    driver.reply(SE_CMD_STOP_SCAN, SE_VERB_SET, 2);
    EXPECT_FALSE(scanner->stopScan());
    scanner->unloadDriver();
    EXPECT_FALSE(scanner->stopScan()); // refused by the session: status 0
    EXPECT_FALSE(scanner->clearAllCalibrationData());
}

// Dropping the last reference while the driver is loaded closes the device and unmaps the bundle's
// code.
TEST_F(ScannerTest, AnObjectLetGoWithItsDriverLoadedUnloadsIt)
{
    load();
    const std::filesystem::path code = folder.code("FakeAlpha", "FakeAlpha");
    ASSERT_TRUE(fake::moduleMapped(code));
    scanner.reset();
    // The root object goes (and takes the open device with it), then the code.
    EXPECT_EQ(driver.compactTrace(), Trace{"close"});
    EXPECT_FALSE(fake::moduleMapped(code));
}

TEST_F(ScannerTest, ConnectingAgainAfterUnloading)
{
    ASSERT_TRUE(scanner->loadDriver());
    scanner->unloadDriver();
    driver.clearTrace();
    ASSERT_TRUE(scanner->loadDriver());
    const Trace trace = driver.compactTrace();
    // A second load repeats the full enumeration and select, and the table still holds one device
    // rather than two.
    EXPECT_EQ(Trace(trace.begin(), trace.begin() + 11),
              (Trace{"open", "6", "9", "8", "65", "64", "3", "close", "open", "6", "8"}));
    EXPECT_EQ(scanner->host().deviceCount(), 1);
    // An unconnected object on the same host library stays harmless.
    QuorvaneScanner unconnected(folder.path());
    scanner->unloadDriver();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(unconnected.startScan(request()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Scan setting 66: -8100\n");
}

// A reader thread pulls single lines from a driver that takes 1 ms per read, while this thread
// sends other commands. The fake driver records whether two calls were ever inside it at once.
TEST_F(ScannerTest, CallsFromTwoThreadsNeverMeetInsideTheDriver)
{
    driver.scan.geometry = SEImageInfo{8, 4000, 24};
    driver.scan.linesPerRead = 1;
    driver.scan.delay = std::chrono::milliseconds(1);
    load();
    ASSERT_TRUE(scanner->startScan(request()));
    std::thread reader([&] {
        std::vector<uint8_t> line(24);
        for (int i = 0; i < 40; i++) scanner->getImage(line.data(), 1);
    });
    for (int i = 0; i < 40; i++) {
        scanner->clearAllCalibrationData();
        scanner->settings();
    }
    reader.join();
    EXPECT_FALSE(driver.overlapped());
}

// Every result a window can meet is told in words of its own that say what happened, with the
// number after them for a bug report; a number nothing names reads as an unknown answer.
TEST(ResultText, EveryResultHasWordsOfItsOwn)
{
    // Each result is paired with a phrase that its text must contain; -7777 matches nothing and
    // must read as unknown.
    const struct {
        SEResult result;
        const char* meaning;
    } rows[] = {
        {SEResult(SE_OK), "did what was asked"},
        {SEResult(SE_NOT_SUPPORTED), "does not support"},
        {SEResult(SE_ERR_BUSY), "busy"},
        {SEResult(SE_ERR_NO_ROOT), "not been set up"},
        {SEResult(SE_ERR_NO_DEVICE), "unplugged or switched off"},
        {SEResult(SE_ERR_DITHER_INDEX), "halftone pattern"},
        {SEResult(SE_ERR_DITHER_NAME), "halftone pattern"},
        {SEResult(SE_ERR_IMAGE_TYPE), "colour type asked for"},
        {SEResult(SE_ERR_RANGE), "outside what the scanner can do"},
        {SEResult(SE_ERR_NO_MEMORY), "out of memory"},
        {SEResult(SE_ERR_NO_TABLE), "no tone table"},
        {SEResult(SE_ERR_DEVICE_REFUSED), "refused the request"},
        {SEResult(SE_ERR_TRANSFER), "did not answer in time, or the transfer over USB failed"},
        {SEResult(SE_ERR_DEVICE_STATUS), "reported a fault"},
        {SEResult(SE_ERR_NO_MORE_LINES), "no more image lines"},
        {SEResult(SE_ERR_DRIVER_2000), "does not explain"},
        {SEResult(SE_ERR_DRIVER_704), "does not explain"},
        {SEResult(SE_ERR_DRIVER_3), "does not explain"},
        {SEResult(SE_END_OF_IMAGE), "last lines of the image"},
        {SEResult(SE_ERR_NOT_ANSWERING), "is not answering"},
        {SEResult(SE_ERR_STAGE), "out of order"},
        {SEResult(SE_ERR_UNSUPPORTED), "does not support"},
        {SEResult(SE_ERR_CALIBRATION_FILE), "calibration data"},
        {SEResult(SE_ERR_NO_DRIVER_OBJECT), "no scanner open"},
        {SE_HOST_BAD_INDEX, "no longer in the driver's list"},
        {SE_HOST_NO_DEVICE_INFO, "did not describe the scanner"},
        {SE_HOST_OPEN_FAILED, "could not be opened"},
        {SE_HOST_SESSION_NOT_OPEN, "not loaded"},
        {SE_HOST_NO_DRIVER_OPEN, "not loaded"},
        {SE_HOST_NO_DRIVER_LIST, "No usable scanner driver"},
        {SE_HOST_LOAD_FAILED, "could not be loaded"},
        {SEResult(-7777), "does not know"},
    };
    // Every text contains its phrase and ends with " (Result N.)". It must also be more than 20
    // characters longer than that ending, so real words come before the number.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.result.code());
        const std::string text = resultText(row.result);
        EXPECT_NE(text.find(row.meaning), std::string::npos) << text;
        const std::string number = " (Result " + std::to_string(row.result.code()) + ".)";
        ASSERT_GT(text.size(), number.size() + 20);
        EXPECT_EQ(text.substr(text.size() - number.size()), number);
    }
    // What to do, for a scanner that fell silent, left the bus or failed a transfer.
    EXPECT_NE(resultText(SEResult(SE_ERR_NOT_ANSWERING)).find("unplug it and plug it in again"), std::string::npos);
    EXPECT_NE(resultText(SEResult(SE_ERR_NO_DEVICE)).find("press Connect"), std::string::npos);
    EXPECT_NE(resultText(SEResult(SE_ERR_TRANSFER)).find("try again"), std::string::npos);
}

} // namespace
