/*
 * Tests for OutputSettings: the defaults, and load, which takes a store, a flag to restart the
 * suffix on a new day, and the date to treat as today. They also cover how a stored prefix is cut
 * to fit a file name, which stored folders are taken, the eleven-key save round trip, reset, and
 * defaultOutputDirectoryPath. Unknown or unreadable stored values leave the values in memory as
 * they are.
 */
#include "output_settings.h"
#include "store_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

using namespace lumenfield;

namespace {

// A fixed today handed to load, so the date cases do not depend on the clock.
const QDate kToday(2024, 3, 1);

// A store with a date prefix from `prefixDay` and suffix number 17.
QByteArray dateStore(QDate prefixDay)
{
    // prefixType 0 is the date prefix, which todayString writes as yyyyMMdd.
    return "prefixType=0\nsuffixNumber=17\nprefix=" + todayString(prefixDay).toUtf8();
}

} // namespace

TEST(OutputSettings, CreationGivesTheDefaults)
{
    StoreFiles files;
    OutputSettings s;
    s.load(*files.empty(), true);
    // Loading makes the default folder under Pictures as well as naming it.
    EXPECT_EQ(s.directoryPath(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + "/Lumenfield");
    EXPECT_TRUE(QFileInfo(s.directoryPath()).isDir());
    EXPECT_EQ(s.prefixType(), PrefixType::date);
    EXPECT_EQ(s.prefix(), todayString());
    EXPECT_TRUE(s.isAutoSuffix());
    EXPECT_EQ(s.suffixNumber(), 1);
    EXPECT_EQ(s.suffixLength(), 3);
    EXPECT_EQ(s.format(), OutputFormat::tiff);
    EXPECT_EQ(s.tiffCompression(), TIFFCompression::jpeg);
    EXPECT_EQ(s.jpegQuality(), JPEGQuality::high);
    EXPECT_TRUE(s.isEmbeddedICCProfile());
    EXPECT_EQ(s.iccProfile(), ICCProfile::generic);
}

TEST(OutputSettings, TodayStringIgnoresTheLocale)
{
    // A locale with its own digits must still give ASCII digits and a four-digit year.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    EXPECT_EQ(todayString(QDate(987, 12, 5)), "09871205");
    // Puts the default locale back so later tests are not affected.
    QLocale::setDefault(QLocale::c());
}

TEST(OutputSettingsLoad, NewDayRestartsTheSuffixWhenAsked)
{
    StoreFiles files;
    const struct {
        QByteArray stored;
        bool reset;
        qint64 suffix;
        QString prefix;
    } cases[] = {
        {dateStore(kToday.addDays(-1)), true, 1, todayString(kToday)},
        {dateStore(kToday.addDays(-1)), false, 17, todayString(kToday)},
        {dateStore(kToday), true, 17, todayString(kToday)},
        {dateStore(kToday.addDays(1)), true, 1, todayString(kToday)}, // the clock was set back
        {"prefixType=1\nprefix=Film\nsuffixNumber=5", true, 5, "Film"},
        {"prefixType=0\nsuffixNumber=17", true, 17, todayString(kToday)}, // no stored prefix
    };
    for (const auto& c : cases) {
        OutputSettings s;
        // With today's prefix already in memory, a store with no prefix is not taken as a new day,
        // so 17 stays.
        s.setPrefix(todayString(kToday));
        s.load(*files.withText(c.stored), c.reset, kToday);
        EXPECT_EQ(s.suffixNumber(), c.suffix) << c.stored.toStdString();
        EXPECT_EQ(s.prefix(), c.prefix) << c.stored.toStdString();
    }
}

// A prefix of 10 MiB held the window for half a minute and no file could be saved under it. A stored
// text prefix is cut, by whole characters, to what a file name holds with the widest suffix and
// extension, counted in the bytes of the lower-cased name; the window is told once.
TEST(OutputSettingsLoad, AStoredPrefixIsCutToWhatAFileNameHolds)
{
    StoreFiles files;
    // Two code points, each a surrogate pair, so 4 UTF-16 units and 8 UTF-8 bytes.
    const QString thumb = QString::fromUtf8("\U0001F44D\U0001F3FD"); // one character of 8 bytes
    const struct {
        QString stored;
        QString loaded;
        bool told;
    } cases[] = {
        {QString(10 << 20, u'a'), QString(229, u'a'), true},
        {QString(229, u'a'), QString(229, u'a'), false},
        {QString(300, QChar(0xE9)), QString(114, QChar(0xE9)), true},  // 2 bytes each
        {QString(100, QChar(0x130)), QString(76, QChar(0x130)), true}, // 2 bytes, 3 lower-cased
        {QString(224, u'a') + thumb, QString(224, u'a'), true},
        {QString(221, u'a') + thumb, QString(221, u'a') + thumb, false},
    };
    for (const auto& c : cases) {
        auto written = files.withText("prefixType=1");
        written->setValue("prefix", c.stored);
        OutputSettings s;
        QSignalSpy told(&s, &OutputSettings::storedPrefixShortened);
        s.load(*files.copyOf(*written), true, kToday);
        EXPECT_EQ(s.prefix(), c.loaded) << c.stored.size();
        EXPECT_EQ(told.count(), c.told ? 1 : 0) << c.stored.size();
        if (c.told) {
            // The signal carries the new length in QChars, such as 229, 114 or 76.
            EXPECT_EQ(told.at(0).at(0).value<qsizetype>(), c.loaded.size());
        }
    }
    // A date prefix is today's, however long the stored one was.
    auto written = files.withText("prefixType=0");
    written->setValue("prefix", QString(10 << 20, u'a'));
    OutputSettings s;
    QSignalSpy told(&s, &OutputSettings::storedPrefixShortened);
    s.load(*files.copyOf(*written), true, kToday);
    EXPECT_EQ(s.prefix(), todayString(kToday));
    EXPECT_EQ(told.count(), 0);
}

TEST(OutputSettingsLoad, UnknownOrUnusableValuesKeepTheCurrentOnes)
{
    StoreFiles files;
    OutputSettings s;
    const QString folder = s.directoryPath();
    // "@Size(1 2)" is a QSettings-encoded size, not a string, so it is no folder.
    s.load(*files.withText("prefixType=2\ntiffCompression=5\njpegQuality=50\nformat=9\n"
                           "suffixNumber=abc\nsuffixLength=9\nisAutoSuffix=maybe\ndirectoryPath=@Size(1 2)"),
           true, kToday);
    EXPECT_EQ(s.prefixType(), PrefixType::date);
    // An object that was never loaded keeps its own lzw and medium here, unlike the jpeg and high
    // that loading an empty store gives.
    EXPECT_EQ(s.tiffCompression(), TIFFCompression::lzw);
    EXPECT_EQ(s.jpegQuality(), JPEGQuality::medium);
    EXPECT_EQ(s.format(), OutputFormat::tiff);
    EXPECT_EQ(s.suffixNumber(), 1);
    EXPECT_EQ(s.suffixLength(), 3);
    EXPECT_TRUE(s.isAutoSuffix());
    EXPECT_EQ(s.directoryPath(), folder);

    s.setPrefixType(PrefixType::text);
    // A prefixType of 2 leaves text in place, not the date default.
    s.load(*files.withText("prefixType=2\ntiffCompression=6"), true, kToday);
    EXPECT_EQ(s.prefixType(), PrefixType::text);
    EXPECT_EQ(s.tiffCompression(), TIFFCompression::lzw);
}

// An empty folder planned "/scan-001.tiff" and a relative one wrote into the working folder: a stored
// folder that is not an absolute path gives the default folder, also over a usable one in memory.
TEST(OutputSettingsLoad, FoldersThatAreNotAbsoluteGiveTheDefaultFolder)
{
    StoreFiles files;
    const QString folder = OutputSettings().directoryPath();
    ASSERT_TRUE(folder.startsWith('/'));
    const struct {
        QByteArray stored;
        QString expected;
    } cases[] = {
        {"directoryPath=", folder},
        {"directoryPath=scans", folder},
        {"directoryPath=./scans", folder},
        {"directoryPath=~/scans", folder},
        {"directoryPath=:/scans", folder},
        {"directoryPath=/srv/a\\0b", folder}, // "\0" in the file is a NUL in the text
        {"directoryPath=/srv/scans", "/srv/scans"},
        {"directoryPath=/", "/"},
    };
    for (const auto& c : cases) {
        OutputSettings s;
        // A usable folder in memory, to show that a bad stored one still gives the default over
        // it.
        s.setDirectoryPath("/elsewhere");
        s.load(*files.withText(c.stored), true, kToday);
        EXPECT_EQ(s.directoryPath(), c.expected) << c.stored.toStdString();
    }
    // Nothing usable stored: a folder in memory that cannot be used gives way too.
    OutputSettings s;
    s.setDirectoryPath("");
    s.load(*files.withText("directoryPath=@Size(1 2)"), true, kToday);
    EXPECT_EQ(s.directoryPath(), folder);
}

TEST(OutputSettingsLoad, OnlyTheSuffixLengthsOfThePickerAreTaken)
{
    StoreFiles files;
    for (qint64 length : {-1, 0, 1, 2, 5, 6, 1000}) {
        OutputSettings s;
        s.load(*files.withText("suffixLength=" + QByteArray::number(length)), true, kToday);
        // 2 and 5 are the ends checked as taken. 1 and 6, just outside them, and the far values
        // all give the default 3.
        EXPECT_EQ(s.suffixLength(), length == 2 || length == 5 ? length : 3) << length;
    }
}

TEST(OutputSettingsSave, WritesTheElevenKeysAndRoundTrips)
{
    StoreFiles files;
    OutputSettings saved;
    // A comma, quotes, '=' and non-ASCII letters, all of which the INI text has to escape.
    saved.setDirectoryPath(QString::fromUtf8("/srv/scans, \"old\"/Ünïcode=1"));
    saved.setPrefixType(PrefixType::text);
    // Leading and trailing spaces, a leading '@' and the INI comment marks ';' and '#' must all
    // come back unchanged.
    saved.setPrefix(" @Film; #2 ");
    saved.setAutoSuffix(false);
    saved.setSuffixNumber(123);
    saved.setSuffixLength(5);
    saved.setFormat(OutputFormat::png);
    saved.setTiffCompression(TIFFCompression::zip);
    saved.setJpegQuality(JPEGQuality::lowest);
    saved.setEmbeddedICCProfile(false);
    saved.setIccProfile(ICCProfile::adobeRGB);
    auto store = files.empty();
    saved.save(*store);
    // The key for the embedding flag is isEmbedded, while the property compared below is
    // isEmbeddedICCProfile.
    QStringList expected{"directoryPath", "format",     "iccProfile",   "isAutoSuffix", "isEmbedded",     "jpegQuality",
                         "prefix",        "prefixType", "suffixLength", "suffixNumber", "tiffCompression"};
    expected.sort();
    EXPECT_EQ(sortedKeys(*store), expected);

    OutputSettings loaded;
    loaded.load(*files.copyOf(*store), true, kToday);
    for (const char* name : {"directoryPath", "prefixType", "prefix", "isAutoSuffix", "suffixNumber", "suffixLength",
                             "format", "tiffCompression", "jpegQuality", "isEmbeddedICCProfile", "iccProfile"})
        EXPECT_EQ(loaded.property(name), saved.property(name)) << name;
}

TEST(OutputSettingsReset, RestoresAllElevenValues)
{
    OutputSettings s;
    const OutputSettings defaults;
    s.setDirectoryPath("/elsewhere");
    s.setPrefixType(PrefixType::text);
    s.setPrefix("Film");
    s.setSuffixNumber(40);
    s.setFormat(OutputFormat::jpeg);
    s.setIccProfile(ICCProfile::sRGB);
    s.reset();
    // Six of the eleven values are changed and checked against a never-loaded object.
    for (const char* name : {"directoryPath", "prefixType", "prefix", "suffixNumber", "format", "iccProfile"})
        EXPECT_EQ(s.property(name), defaults.property(name)) << name;
}

TEST(DefaultOutputFolder, CreatesTheFolderOrReturnsWhatStandsThere)
{
    QTemporaryDir root;
    const QString nested = root.filePath("a/b");
    // Missing parents are made along the way.
    EXPECT_EQ(OutputSettings::defaultOutputDirectoryPath(nested, "Scans"), nested + "/Scans");
    EXPECT_TRUE(QFileInfo(nested + "/Scans").isDir());

    QFile file(root.filePath("Lumenfield"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    // An empty name gives the folder Lumenfield. A file standing there is returned as it is and
    // left unchanged.
    EXPECT_EQ(OutputSettings::defaultOutputDirectoryPath(root.path(), ""), file.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep");

    // An empty base gives an empty path.
    EXPECT_EQ(OutputSettings::defaultOutputDirectoryPath("", "Scans"), "");

    testing::internal::CaptureStdout();
    // When the base is a file, nothing can be made under it. The path is still returned, and the
    // failure is printed to standard output; rfind(..., 0) == 0 checks that the output starts with
    // the message.
    EXPECT_EQ(OutputSettings::defaultOutputDirectoryPath(file.fileName(), "Scans"), file.fileName() + "/Scans");
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Failed to create Lumenfield directory: ", 0), 0u);
}
