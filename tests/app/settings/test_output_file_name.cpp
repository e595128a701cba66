/*
 * Tests for the output naming rule. outputFileName lower-cases the prefix, adds a dash and a
 * zero-padded number when asked, then the format's extension. composeOutputName keeps case,
 * outputFilePath joins the folder of an OutputSettings, and numberedPath adds " (n+1)" to a path.
 */
#include "output_file_name.h"
#include "output_settings.h"

#include <gtest/gtest.h>

using namespace lumenfield;

namespace {

QString name(const QString& prefix, bool suffix, qint64 number, qint64 length, OutputFormat format)
{
    return outputFileName(prefix, suffix, number, length, format);
}

QString suffixOf(qint64 number, qint64 length)
{
    // Empty prefix and png, minus the four characters of ".png". For example, (1, 5) gives
    // "-00001.png", which leaves "-00001".
    const QString n = name(QString(), true, number, length, OutputFormat::png);
    return n.left(n.size() - 4);
}

} // namespace

TEST(OutputFileName, FollowsTheNamingRule)
{
    EXPECT_EQ(name("Scan", true, 12, 3, OutputFormat::tiff), "scan-012.tiff");
    EXPECT_EQ(name("20240131", false, 12, 3, OutputFormat::jpeg), "20240131.jpeg");
    EXPECT_EQ(name("Film", true, 5, 2, OutputFormat::png), "film-05.png");
    EXPECT_EQ(name("Scan", false, 5, 2, OutputFormat::png), "scan.png");
    EXPECT_EQ(suffixOf(1, 5), "-00001");
    EXPECT_EQ(suffixOf(100, 2), "-100");
    EXPECT_EQ(suffixOf(7, 3), "-007");
    // Numbers wider than the length are not cut.
    EXPECT_EQ(suffixOf(1234, 3), "-1234");
    EXPECT_EQ(name("", false, 1, 3, OutputFormat::tiff), ".tiff");
}

TEST(OutputFileName, LowerCasesTheNameButNotTheFolder)
{
    EXPECT_EQ(name("SCAN", true, 1, 3, OutputFormat::tiff), "scan-001.tiff");
    EXPECT_EQ(name("ScAn", true, 1, 3, OutputFormat::tiff), "scan-001.tiff");
    EXPECT_EQ(composeOutputName("ScAn", true, 1, 3, OutputFormat::tiff), "ScAn-001.tiff");
    // Lower-casing can lengthen the text: İ becomes i plus a combining dot.
    EXPECT_EQ(name(QStringLiteral("İ"), false, 1, 3, OutputFormat::png), QStringLiteral("i̇.png"));

    OutputSettings settings;
    settings.setDirectoryPath("/Tmp/Out");
    settings.setPrefix("ScAn");
    settings.setAutoSuffix(true);
    settings.setSuffixNumber(4);
    settings.setSuffixLength(3);
    settings.setFormat(OutputFormat::jpeg);
    EXPECT_EQ(outputFilePath(settings), "/Tmp/Out/scan-004.jpeg");
    settings.setDirectoryPath("/Tmp/Out/");
    // A trailing slash is not folded into the join.
    EXPECT_EQ(outputFilePath(settings), "/Tmp/Out//scan-004.jpeg");
}

TEST(OutputFileName, SuffixWidthIsLimitedAndNeverAFormat)
{
    // Widths are clamped: below 2 they pad to 2 digits, above 5 they pad to 5.
    EXPECT_EQ(suffixOf(7, -3), "-07");
    EXPECT_EQ(suffixOf(7, 0), "-07");
    EXPECT_EQ(suffixOf(7, 11), "-00007");
    EXPECT_EQ(suffixOf(7, 1000), "-00007");
    EXPECT_EQ(suffixOf(qint64(1) << 40, 3), "-1099511627776");
    // The minus sign counts toward the width: -5 padded to 3 is "-05", behind the dash.
    EXPECT_EQ(suffixOf(-5, 3), "--05");
}

TEST(OutputFileName, NumberedNamesOfNamesWithoutAnExtension)
{
    EXPECT_EQ(numberedPath(QStringLiteral("/a.b/name"), 1), QStringLiteral("/a.b/name (2)"));
    EXPECT_EQ(numberedPath(QStringLiteral("/a/.hidden"), 2), QStringLiteral("/a/.hidden (3)"));
}

TEST(OutputFileName, PrefixCannotLeaveTheFolder)
{
    // Slashes and NUL become '_'. Dots stay, but with no slash left the name cannot step out of
    // the folder.
    EXPECT_EQ(name("../evil", true, 1, 3, OutputFormat::tiff), ".._evil-001.tiff");
    EXPECT_EQ(name(QString("a") + QChar(0) + "b/c", false, 1, 3, OutputFormat::png), "a_b_c.png");
}
