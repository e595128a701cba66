/*
 * Tests for AppSettings loading and saving, and for the opener of the settings file. Each load
 * test fills a store from StoreFiles (empty, from text, or a copy of another store), loads it with
 * a flag for calibration support and sometimes an exposure-ratio range, then compares a Snapshot
 * of the six values. Missing keys mostly give defaults, values no picker offers give the default,
 * and values that cannot be read leave the current ones in place. The last test puts a FIFO, a
 * folder or an oversized file where the settings file goes, and checks that openSettingsStore
 * neither blocks on it nor changes it.
 */
#include "app_settings.h"
#include "settings_file.h"
#include "store_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumenfield;

namespace {

// The six values as one row. The defaulted operator== lets EXPECT_EQ compare a whole row such as
// {true, true, true, 100, 8, 0} and print it when a check fails.
struct Snapshot {
    bool preview, open, reset;
    qint64 exposure, quality, calibration;
    bool operator==(const Snapshot&) const = default;
};

// Quality and calibration are read as raw numbers. As the rows below show, 8 is the quality an
// empty store leaves, and speed and typical both read as 1.
Snapshot snapshot(const AppSettings& s)
{
    return {s.isShowPreviousPreview(), s.isOpenImageAfterScan(), s.isResetSuffixForNewDay(),
            s.exposureRatio(),         s.scanQualityRawValue(),  s.calibrationModeRawValue()};
}

// Every value away from its default, so that a load that sets a default is seen.
void setAwayFromDefaults(AppSettings& s)
{
    s.setShowPreviousPreview(false);
    s.setOpenImageAfterScan(false);
    s.setResetSuffixForNewDay(false);
    // 150 against the default of 100.
    s.setExposureRatio(150);
    s.setScanQuality(VekScanQuality::speed);
    s.setCalibrationMode(VekCalibrationMode::typical);
}

} // namespace

// With support, the exposure ratio is the one value that a missing key leaves as it was (150).
// Calibration mode follows the support flag: 0 with support, 1 without.
TEST(AppSettingsLoad, MissingKeysSetDefaultsAndCalibrationFollowsSupport)
{
    StoreFiles files;
    AppSettings supported;
    setAwayFromDefaults(supported);
    supported.load(*files.empty(), true);
    EXPECT_EQ(snapshot(supported), (Snapshot{true, true, true, 150, 8, 0}));

    AppSettings unsupported;
    unsupported.load(*files.empty(), false);
    EXPECT_EQ(snapshot(unsupported), (Snapshot{true, true, true, 100, 8, 1}));
}

TEST(AppSettingsLoad, StoredValuesAreTakenWhenTheirPickersOfferThem)
{
    StoreFiles files;
    AppSettings s;
    // "false", "FALSE" and "0" all read as false, and an exposure ratio of 0 is taken when no
    // range is given.
    s.load(*files.withText("showPreviousPreview=false\nopenImageAfterScan=FALSE\n"
                           "resetFilenameSuffix=0\nexposureRatio=0\nscanQuality=1\ncalibrationMode=1"),
           true);
    EXPECT_EQ(snapshot(s), (Snapshot{false, false, false, 0, 1, 1}));
    // "True" reads as true, and every key left out goes back to its default, so quality returns to
    // 8 and the exposure ratio becomes 1000.
    s.load(*files.withText("showPreviousPreview=True\nexposureRatio=1000\ncalibrationMode=0"), true);
    EXPECT_EQ(snapshot(s), (Snapshot{true, true, true, 1000, 8, 0}));
}

// A value no picker can give is not taken: a fresh object keeps its default. With the scanner's
// exposure-ratio picker the ratio must lie between its smallest and largest value; without it,
// within what the scanner's field carries.
TEST(AppSettingsLoad, ValuesNoPickerOffersGiveTheDefault)
{
    const std::optional<ValueRange<qint64>> noPicker;
    // Without a range, 65535 is taken and 65536 is not. With 50..200, both ends are taken, while
    // 49, 201 and 0 fall back to 100.
    const std::optional<ValueRange<qint64>> picker = ValueRange<qint64>{50, 200};
    const struct {
        const char* stored;
        std::optional<ValueRange<qint64>> exposureRatios;
        Snapshot expected;
    } cases[] = {
        {"scanQuality=3", noPicker, {true, true, true, 100, 8, 0}},
        {"scanQuality=0\ncalibrationMode=2", noPicker, {true, true, true, 100, 8, 0}},
        {"calibrationMode=-7", noPicker, {true, true, true, 100, 8, 0}},
        {"exposureRatio=-1", noPicker, {true, true, true, 100, 8, 0}},
        {"exposureRatio=65536", noPicker, {true, true, true, 100, 8, 0}},
        {"exposureRatio=65535", noPicker, {true, true, true, 65535, 8, 0}},
        {"exposureRatio=49", picker, {true, true, true, 100, 8, 0}},
        {"exposureRatio=201", picker, {true, true, true, 100, 8, 0}},
        {"exposureRatio=0", picker, {true, true, true, 100, 8, 0}},
        {"exposureRatio=50", picker, {true, true, true, 50, 8, 0}},
        {"exposureRatio=200", picker, {true, true, true, 200, 8, 0}},
    };
    StoreFiles files;
    for (const auto& c : cases) {
        // A fresh object for each row, so each row is checked against the defaults alone.
        AppSettings s;
        s.load(*files.withText(c.stored), true, c.exposureRatios);
        EXPECT_EQ(snapshot(s), c.expected) << c.stored;
    }
}

TEST(AppSettingsLoad, UnusableValuesKeepTheCurrentOnes)
{
    StoreFiles files;
    AppSettings s;
    setAwayFromDefaults(s);
    // "yes", "maybe" and "2" are no booleans, "1.5" is no integer, and an empty or "x" enum is not
    // read. Every value keeps what setAwayFromDefaults gave it.
    s.load(*files.withText("showPreviousPreview=yes\nopenImageAfterScan=maybe\nresetFilenameSuffix=2\n"
                           "exposureRatio=1.5\nscanQuality=\ncalibrationMode=x"),
           true);
    EXPECT_EQ(snapshot(s), (Snapshot{false, false, false, 150, 1, 1}));
    // A number too large for 64 bits is not read, so 150 stays.
    s.load(*files.withText("exposureRatio=99999999999999999999"), true);
    EXPECT_EQ(s.exposureRatio(), 150);
}

TEST(AppSettingsSave, RoundTripsEveryValue)
{
    StoreFiles files;
    AppSettings saved;
    setAwayFromDefaults(saved);
    saved.setExposureRatio(42);
    auto store = files.empty();
    saved.save(*store);
    // The key for the reset flag is resetFilenameSuffix, not the getter's name.
    QStringList expected{"showPreviousPreview", "openImageAfterScan", "resetFilenameSuffix",
                         "exposureRatio",       "scanQuality",        "calibrationMode"};
    expected.sort();
    EXPECT_EQ(sortedKeys(*store), expected);

    AppSettings loaded;
    loaded.load(*files.copyOf(*store), true);
    EXPECT_EQ(snapshot(loaded), snapshot(saved));
}

// A FIFO in the settings file's place held the program at its start for ever (and at its end), and
// what the store writes would go into whatever stands there. Anything but a regular file of a
// settings file's size is read as no settings and left as it is; a missing file is made.
TEST(SettingsFile, WhatIsNoSettingsFileIsLeftAlone)
{
    const QString path = settingsFilePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    const QByteArray head = "[General]\nscanQuality=1\n";
    // Three things that are not a regular settings file. The third is a file 64 MiB plus one byte
    // long that starts with a real settings head.
    const std::function<void()> places[] = {
        [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
        [&] { ASSERT_TRUE(QDir().mkdir(path)); },
        [&] {
            // Larger than any settings file: sparse, so that it costs no disk.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(head) == head.size());
            ASSERT_TRUE(file.resize((qint64{64} << 20) + 1));
        },
    };
    for (const auto& place : places) {
        place();
        const QFileInfo before(path);
        // The open runs on its own thread, so an open that blocks shows up as a time-out rather
        // than a hung test. The lambda also writes and syncs, to check the store does not write
        // into the thing either.
        auto opened = std::async(std::launch::async, [] {
            const std::unique_ptr<QSettings> store = openSettingsStore();
            // True only if the store was given no file name and did not read the quality from the
            // head.
            const bool empty = store->fileName().isEmpty() && !store->contains("scanQuality");
            store->setValue("scanQuality", 8);
            store->sync();
            return empty;
        });
        if (opened.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the settings file blocks";
            // A reader blocked opening a FIFO is let go once a writer opens it. With O_NONBLOCK
            // the open fails when there is no reader, so wait() can return without a descriptor to
            // close.
            const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            opened.wait();
            if (writer >= 0) ::close(writer);
        } else {
            // Printing isDir tells the folder case apart on failure.
            EXPECT_TRUE(opened.get()) << before.isDir();
        }
        const QFileInfo after(path);
        // Same kind, size and time stamp, so nothing was written to whatever stands there.
        EXPECT_EQ(after.isDir(), before.isDir());
        EXPECT_EQ(after.size(), before.size());
        EXPECT_EQ(after.lastModified(), before.lastModified());
        // Clears the place before the next kind is tried.
        std::filesystem::remove_all(QFile::encodeName(path).toStdString());
    }
    // With nothing in the way, the store gets the real path and sync makes a regular file there.
    const std::unique_ptr<QSettings> store = openSettingsStore();
    EXPECT_EQ(store->fileName(), path);
    store->setValue("scanQuality", 8);
    store->sync();
    EXPECT_EQ(store->status(), QSettings::NoError);
    EXPECT_TRUE(QFileInfo(path).isFile());
}
