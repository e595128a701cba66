/*
 * Tests that writeImage stores the options' format, compression, resolution, quality and colour
 * profile in TIFF, PNG and JPEG files, and that readImageFile gives back their pixels but refuses
 * damaged, non-regular, oversized or foreign files. Each fixture test works in its own temporary
 * folder with a 90 by 60 chart, and options() sets TakenName::replace so a case can rewrite the
 * same path. The written files are checked independently of the writer: libtiff reads the tags,
 * PNG chunks and JPEG segments are parsed byte by byte, and lcms2 reads the embedded profiles.
 * Failed writes must leave the old file unchanged, leave no dot-named temporary file, and set
 * errno or clear the libvips error buffer.
 */
#include "color_space.h"
#include "image_file.h"
#include "image_helpers.h"
#include "image_processor.h"
#include "vips_save_options.h"
#include "working_color.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <lcms2.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <cstring>

using namespace lumenfield;

namespace {

// Options that write over what an earlier case left at the path.
WriteOptions options(OutputFormat format, qint64 dpi = 300)
{
    WriteOptions o;
    o.format = format;
    o.dpi = dpi;
    o.takenName = TakenName::replace;
    return o;
}

// Gives an empty array when the file cannot be opened, so comparing the contents of a file that
// vanished with its earlier contents fails the test.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Files in the folder whose names start with a dot: left-over temporary files.
QStringList hiddenFiles(const QString& folder)
{
    QStringList hidden;
    // QDir::Hidden is needed because entryList leaves dot-named entries out by default.
    for (const QString& entry : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (entry.startsWith('.')) hidden << entry;
    return hidden;
}

// Every field starts at zero, so a file that will not open, or lacks a tag, yields values that no
// expectation below accepts, as no checked tag value is zero.
struct TiffTags {
    uint16_t compression = 0, photometric = 0, samples = 0, unit = 0;
    std::vector<uint16_t> extraSamples;
    float xres = 0, yres = 0;
};

TiffTags tiffTags(const QString& path)
{
    TiffTags tags;
    // On failure the zeroed tags are returned and the caller's expectations fail.
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff) return tags;
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &tags.compression);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &tags.photometric);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &tags.samples);
    TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &tags.unit);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &tags.xres);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &tags.yres);
    uint16_t count = 0;
    uint16_t* types = nullptr;
    // The extra-sample array belongs to the open handle, so it is copied before TIFFClose.
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &types)) tags.extraSamples.assign(types, types + count);
    TIFFClose(tiff);
    return tags;
}

// The JPEG segments: marker and payload, up to the start of the scan.
std::vector<std::pair<int, QByteArray>> jpegSegments(const QByteArray& bytes)
{
    std::vector<std::pair<int, QByteArray>> segments;
    // Skips the two-byte start-of-image marker.
    qsizetype at = 2;
    // Stops when fewer than four bytes remain or the next byte is not a marker byte.
    while (at + 4 <= bytes.size() && uint8_t(bytes[at]) == 0xFF) {
        const int marker = uint8_t(bytes[at + 1]);
        // The big-endian length counts its own two bytes but not the marker, hence a payload of
        // length - 2 and a step of 2 + length. For example, length 16 at offset 2 gives payload
        // bytes 6 to 19 and the next marker at 20.
        const int length = (uint8_t(bytes[at + 2]) << 8) | uint8_t(bytes[at + 3]);
        segments.emplace_back(marker, bytes.mid(at + 4, length - 2));
        // After the start-of-scan segment (0xDA) comes entropy-coded data, which has no length
        // fields to walk.
        if (marker == 0xDA) break;
        at += 2 + length;
    }
    return segments;
}

int firstLuminanceQuantiser(const QByteArray& jpeg)
{
    for (const auto& [marker, payload] : jpegSegments(jpeg))
        if (marker == 0xDB && (uint8_t(payload[0]) & 0x0F) == 0) return uint8_t(payload[1]);
    return -1;
}

std::optional<QByteArray> embeddedProfile(const QString& path)
{
    // The file must also pass the application's own reader; the profile itself comes from libvips'
    // "icc-profile-data" metadata, whose get_typeof is 0 when none is present.
    const std::optional<Image> image = readImageFile(path);
    const Image file = Image::new_from_file(QFile::encodeName(path).constData());
    if (!image || file.get_typeof("icc-profile-data") == 0) return std::nullopt;
    size_t size = 0;
    const void* data = file.get_blob("icc-profile-data", &size);
    return QByteArray(static_cast<const char*>(data), qsizetype(size));
}

std::string profileDescription(const QByteArray& profile)
{
    // Gives an empty string when lcms2 cannot parse the profile.
    cmsHPROFILE handle = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    if (!handle) return {};
    char text[256] = {};
    // The description is written into the zero-filled buffer, limited to its 256 bytes.
    cmsGetProfileInfoASCII(handle, cmsInfoDescription, "en", "US", text, sizeof text);
    cmsCloseProfile(handle);
    return text;
}

// Working values whose 8-bit forms in each space convert back within a level.
Image colourPatch()
{
    static constexpr Floats3 values[] = {{0.3f, 0.5f, 0.75f}, {1, 1, 1},          {0, 0, 0},
                                         {0.5f, 0.3f, 1.0f},  {0.9f, 0.4f, 0.6f}, {0.35f, 0.35f, 0.35f}};
    // Column x takes the x-th value, so each of the six columns has one colour, repeated over four
    // rows.
    return floatImage(6, 4, [](int x, int) { return values[x]; });
}

} // namespace

class ImageFile : public testing::Test {
protected:
    // An ASSERT in SetUp stops the test before any path in a missing folder is used.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    // Only joins the names; nothing is created.
    QString file(const QString& name) const { return folder.path() + '/' + name; }
    QTemporaryDir folder;
    Image chart = testChart(90, 60);
};

// PNG options carry only the density; TIFF adds a compression code and JPEG a quality, each left
// empty for the other formats.
TEST(EncoderProperties, FollowTheOptionsFormat)
{
    WriteOptions o = options(OutputFormat::png, 300);
    EXPECT_EQ(encoderProperties(o), (EncoderProperties{300, 300, std::nullopt, std::nullopt}));
    o.format = OutputFormat::tiff;
    o.tiffCompression = TIFFCompression::jpeg;
    EXPECT_EQ(encoderProperties(o), (EncoderProperties{300, 300, 7, std::nullopt}));
    o.format = OutputFormat::jpeg;
    o.jpegQuality = JPEGQuality::lowest;
    EXPECT_EQ(encoderProperties(o), (EncoderProperties{300, 300, std::nullopt, 0.05}));
    // Density is clamped: a dpi of 0 gives 1, and 70000 gives 65535.
    o.dpi = 0;
    EXPECT_EQ(encoderProperties(o).dpiWidth, 1);
    o.dpi = 70000;
    EXPECT_EQ(encoderProperties(o).dpiHeight, 65535);
}

TEST(EncoderProperties, SaverOptions)
{
    EXPECT_EQ(vipsTiffCompression(TIFFCompression::none), VIPS_FOREIGN_TIFF_COMPRESSION_NONE);
    EXPECT_EQ(vipsTiffCompression(TIFFCompression::lzw), VIPS_FOREIGN_TIFF_COMPRESSION_LZW);
    EXPECT_EQ(vipsTiffCompression(TIFFCompression::jpeg), VIPS_FOREIGN_TIFF_COMPRESSION_JPEG);
    // TIFFCompression::zip maps to libvips' deflate compression.
    EXPECT_EQ(vipsTiffCompression(TIFFCompression::zip), VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE);
}

TEST_F(ImageFile, TiffCarriesCompressionLayoutAndResolution)
{
    // Every compression is written to the same out.tiff; TakenName::replace lets each pass
    // overwrite the last.
    for (TIFFCompression compression : allCases<TIFFCompression>()) {
        WriteOptions o = options(OutputFormat::tiff);
        o.tiffCompression = compression;
        const QString path = file("out.tiff");
        ASSERT_EQ(writeImage(chart, path, OutputFormat::tiff, o), path);
        const TiffTags tags = tiffTags(path);
        // The enum's raw value is expected to equal the TIFF compression tag value.
        EXPECT_EQ(tags.compression, rawValue(compression));
        // JPEG compression inside TIFF drops alpha and stores YCbCr in 3 samples; the other
        // compressions keep RGB plus one unassociated alpha sample.
        if (compression == TIFFCompression::jpeg) {
            EXPECT_EQ(tags.photometric, PHOTOMETRIC_YCBCR);
            EXPECT_EQ(tags.samples, 3);
        } else {
            EXPECT_EQ(tags.photometric, PHOTOMETRIC_RGB);
            EXPECT_EQ(tags.samples, 4);
            EXPECT_EQ(tags.extraSamples, std::vector<uint16_t>{EXTRASAMPLE_UNASSALPHA});
        }
        EXPECT_EQ(tags.unit, RESUNIT_INCH);
        EXPECT_NEAR(tags.xres, 300, 1e-3);
        EXPECT_NEAR(tags.yres, 300, 1e-3);
    }
}

TEST_F(ImageFile, PngIsRgbaWithItsDensity)
{
    const QString path = file("out.png");
    ASSERT_TRUE(writeImage(chart, path, OutputFormat::png, options(OutputFormat::png)));
    EXPECT_EQ(Image::new_from_file(QFile::encodeName(path).constData()).bands(), 4);
    const QByteArray bytes = contents(path);
    // The chunk type is followed by a 4-byte x density, a 4-byte y density and a unit byte.
    const qsizetype at = bytes.indexOf("pHYs");
    ASSERT_GT(at, 0);
    const auto be32 = [&](qsizetype i) {
        return (uint32_t(uint8_t(bytes[i])) << 24) | (uint8_t(bytes[i + 1]) << 16) | (uint8_t(bytes[i + 2]) << 8) |
            uint8_t(bytes[i + 3]);
    };
    // 300 dots per inch divided by 0.0254 metres per inch is 11811.02, stored as 11811 pixels per
    // metre.
    EXPECT_EQ(be32(at + 4), 11811u);
    EXPECT_EQ(be32(at + 8), 11811u);
    EXPECT_EQ(uint8_t(bytes[at + 12]), 1); // per metre
}

TEST_F(ImageFile, JpegHasJfifDensityAndItsQuality)
{
    const QString path = file("out.jpeg");
    ASSERT_TRUE(writeImage(chart, path, OutputFormat::jpeg, options(OutputFormat::jpeg)));
    const QByteArray bytes = contents(path);
    // Twenty bytes cover the start-of-image marker and the JFIF header fields read below.
    ASSERT_GE(bytes.size(), 20);
    EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xD8"));
    const auto segments = jpegSegments(bytes);
    ASSERT_FALSE(segments.empty());
    // The JFIF APP0 segment (0xE0) must come first.
    EXPECT_EQ(segments[0].first, 0xE0);
    const QByteArray jfif = segments[0].second;
    // After the 5-byte "JFIF\0" identifier come two version bytes, the unit byte at 7, and the
    // big-endian densities at 8–9 and 10–11.
    EXPECT_EQ(jfif.left(5), QByteArray("JFIF", 5));
    EXPECT_EQ(uint8_t(jfif[7]), 1); // dots per inch
    EXPECT_EQ((uint8_t(jfif[8]) << 8) | uint8_t(jfif[9]), 300);
    EXPECT_EQ((uint8_t(jfif[10]) << 8) | uint8_t(jfif[11]), 300);
    // Qt converts the 300 dpi back to the same 11811 per metre as the PNG case.
    EXPECT_EQ(QImage(path).dotsPerMeterX(), 11811);

    // The first luminance quantiser grows as quality drops, from 1 at highest to 160 at lowest.
    const std::map<JPEGQuality, int> expected{{JPEGQuality::highest, 1},
                                              {JPEGQuality::high, 8},
                                              {JPEGQuality::medium, 16},
                                              {JPEGQuality::low, 32},
                                              {JPEGQuality::lowest, 160}};
    for (const auto& [quality, entry] : expected) {
        WriteOptions o = options(OutputFormat::jpeg);
        o.jpegQuality = quality;
        ASSERT_TRUE(writeImage(chart, path, OutputFormat::jpeg, o));
        EXPECT_EQ(firstLuminanceQuantiser(contents(path)), entry) << rawValue(quality);
    }
}

// The format argument picks the saver, and only the options' own format decides which encoder
// properties apply.
TEST_F(ImageFile, SaverFollowsTheArgumentAndPropertiesTheOptions)
{
    WriteOptions png = options(OutputFormat::png);
    png.tiffCompression = TIFFCompression::lzw;
    const QString tiff = file("a.tiff");
    ASSERT_TRUE(writeImage(chart, tiff, OutputFormat::tiff, png));
    EXPECT_EQ(tiffTags(tiff).compression, COMPRESSION_NONE); // no compression entry

    WriteOptions tiffOptions = options(OutputFormat::tiff);
    tiffOptions.jpegQuality = JPEGQuality::lowest;
    const QString jpeg = file("b.jpeg");
    ASSERT_TRUE(writeImage(chart, jpeg, OutputFormat::jpeg, tiffOptions));
    // TIFF options carry no JPEG quality, so lowest is ignored, and the quantiser is 8, the same
    // as the `high` entry above.
    EXPECT_EQ(firstLuminanceQuantiser(contents(jpeg)), 8); // the encoder's default quality
}

TEST_F(ImageFile, ProfilesAreEmbeddedOrLeftOut)
{
    for (ICCProfile profile : allCases<ICCProfile>()) {
        WriteOptions o = options(OutputFormat::tiff);
        // Uncompressed TIFF keeps the check independent of the compression.
        o.tiffCompression = TIFFCompression::none;
        o.iccProfile = profile;
        for (OutputFormat format : allCases<OutputFormat>()) {
            // Each format gets its own file, named by the format's display name.
            const QString path = file("p." + displayName(format).toLower());
            ASSERT_TRUE(writeImage(chart, path, format, o));
            const std::optional<QByteArray> embedded = embeddedProfile(path);
            ASSERT_TRUE(embedded) << displayName(format).toStdString();
            // The embedded profile's description must equal the profile's display name.
            EXPECT_EQ(profileDescription(*embedded), displayName(profile).toStdString());
        }
    }
    // Without embedding: no profile, and the choice of profile changes no byte.
    WriteOptions off = options(OutputFormat::png);
    // With embedding off, each profile's file is compared byte for byte against the first one
    // written.
    off.embedProfile = false;
    QByteArray first;
    for (ICCProfile profile : allCases<ICCProfile>()) {
        off.iccProfile = profile;
        const QString path = file("off.png");
        ASSERT_TRUE(writeImage(chart, path, OutputFormat::png, off));
        EXPECT_FALSE(embeddedProfile(path));
        // The first pass stores the reference; every later profile must produce identical bytes.
        if (first.isEmpty()) first = contents(path);
        EXPECT_EQ(contents(path), first);
    }
}

TEST_F(ImageFile, PixelsComeBackThroughTheirProfile)
{
    const Image patch = colourPatch();
    // The expected bytes are the patch encoded straight to sRGB, the target of every conversion
    // below.
    const std::vector<std::uint8_t> expected = bytesOf(encode8(patch, EncodeSpace::sRGB));
    const ColorProfile srgb = colorSpace(ICCProfile::sRGB);
    for (ICCProfile profile : allCases<ICCProfile>()) {
        WriteOptions o = options(OutputFormat::tiff);
        o.tiffCompression = TIFFCompression::none;
        o.iccProfile = profile;
        const QString path = file("patch.tiff");
        ASSERT_TRUE(writeImage(patch, path, OutputFormat::tiff, o));
        const std::optional<QByteArray> embedded = embeddedProfile(path);
        const std::optional<Image> read = readImageFile(path);
        ASSERT_TRUE(embedded && read);
        // The stored bytes are mapped from the embedded profile to sRGB with lcms2, so each
        // profile's file must show the same colours within one level.
        cmsHPROFILE fileProfile = cmsOpenProfileFromMem(embedded->constData(), cmsUInt32Number(embedded->size()));
        cmsHTRANSFORM transform = cmsCreateTransform(fileProfile, TYPE_RGB_8, srgb.get(), TYPE_RGB_8,
                                                     INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
        ASSERT_NE(transform, nullptr);
        const std::vector<std::uint8_t> stored = bytesOf(*read);
        std::vector<std::uint8_t> converted(stored.size());
        // The read image has three 8-bit bands, so the byte count divided by 3 is the pixel count.
        cmsDoTransform(transform, stored.data(), converted.data(), cmsUInt32Number(stored.size() / 3));
        cmsDeleteTransform(transform);
        cmsCloseProfile(fileProfile);
        EXPECT_LE(maxDifference(converted, expected), 1) << displayName(profile).toStdString();
    }
}

TEST_F(ImageFile, DeviceRgbEqualsSRGBAndBlackAndWhiteStaysGrey)
{
    WriteOptions srgb = options(OutputFormat::png);
    srgb.iccProfile = ICCProfile::sRGB;
    WriteOptions device = srgb;
    device.embedProfile = false;
    ASSERT_TRUE(writeImage(chart, file("s.png"), OutputFormat::png, srgb));
    ASSERT_TRUE(writeImage(chart, file("d.png"), OutputFormat::png, device));
    // An sRGB file with its profile and one written without any profile must store the same
    // pixels.
    EXPECT_EQ(bytesOf(*readImageFile(file("s.png"))), bytesOf(*readImageFile(file("d.png"))));

    ScanSettings::Values scan = ScanSettings().values();
    scan.colorType = VekColorType::blackAndWhite;
    // Black-and-white processing must give grey pixels, equal in R, G and B, in every format,
    // lossy JPEG included.
    const Image bw = ImageProcessor::processImage(chart, scan, ImageSettings().values());
    for (OutputFormat format : allCases<OutputFormat>()) {
        const QString path = file("bw." + displayName(format).toLower());
        ASSERT_TRUE(writeImage(bw, path, format, options(format)));
        const std::vector<std::uint8_t> pixels = bytesOf(*readImageFile(path));
        // A step of 3 follows the three bands that readImageFile returns.
        for (size_t i = 0; i < pixels.size(); i += 3)
            ASSERT_TRUE(pixels[i] == pixels[i + 1] && pixels[i] == pixels[i + 2]) << i;
    }
}

TEST_F(ImageFile, FailedWritesLeaveNothingBehind)
{
    // A parent folder that does not exist makes the write fail.
    EXPECT_FALSE(writeImage(chart, file("missing/out.png"), OutputFormat::png, options(OutputFormat::png)));
    ASSERT_TRUE(QDir(folder.path()).mkdir("sub"));
    // A path that is a folder fails too and must remain a folder.
    EXPECT_FALSE(writeImage(chart, file("sub"), OutputFormat::png, options(OutputFormat::png)));
    EXPECT_TRUE(QFileInfo(file("sub")).isDir());
    // No dot-named temporary file may be left by either failure.
    EXPECT_TRUE(hiddenFiles(folder.path()).isEmpty());

    // Root ignores directory permissions, so the read-only case is skipped when running as root.
    if (geteuid() != 0) {
        const QString path = file("sub/old.png");
        ASSERT_TRUE(writeImage(chart, path, OutputFormat::png, options(OutputFormat::png)));
        const QByteArray old = contents(path);
        // Mode 0555 forbids creating files in the folder, so the new file cannot be made; the old
        // one must keep its bytes.
        ASSERT_EQ(::chmod(QFile::encodeName(file("sub")).constData(), 0555), 0);
        EXPECT_FALSE(writeImage(testChart(30, 20), path, OutputFormat::png, options(OutputFormat::png)));
        ::chmod(QFile::encodeName(file("sub")).constData(), 0755);
        EXPECT_EQ(contents(path), old);
        EXPECT_TRUE(hiddenFiles(file("sub")).isEmpty());
    }
}

TEST_F(ImageFile, PixelsThatFailKeepTheOldFile)
{
    const QString source = file("cut.jpeg");
    // The half-cut JPEG is opened with fail_on error, so the failure comes while its pixels are
    // computed during the write, not at open.
    testChart(300, 200).jpegsave(QFile::encodeName(source).constData());
    ASSERT_EQ(::truncate(QFile::encodeName(source).constData(), QFileInfo(source).size() / 2), 0);
    const Image broken = Image::new_from_file(QFile::encodeName(source).constData(),
                                              Image::option()->set("fail_on", VIPS_FAIL_ON_ERROR));
    for (OutputFormat format : allCases<OutputFormat>())
        for (TIFFCompression compression : allCases<TIFFCompression>()) {
            // Only TIFF varies the compression; the other formats run once, with none.
            if (format != OutputFormat::tiff && compression != TIFFCompression::none) continue;
            WriteOptions o = options(format);
            o.tiffCompression = compression;
            const QString path = file("keep." + displayName(format).toLower());
            ASSERT_TRUE(writeImage(chart, path, format, o));
            const QByteArray old = contents(path);
            // The failed write must keep the old file, leave no temporary file and leave the
            // libvips error buffer empty.
            EXPECT_FALSE(writeImage(broken, path, format, o)) << displayName(compression).toStdString();
            EXPECT_EQ(contents(path), old);
            EXPECT_TRUE(hiddenFiles(folder.path()).isEmpty());
            EXPECT_EQ(vips_error_buffer(), std::string());
        }
    // A file standing at the path when the new one is put in place stays, unless replacing it was
    // asked for; beside it the new file takes the next free name.
    const QString taken = file("taken.png");
    {
        QFile someone(taken);
        ASSERT_TRUE(someone.open(QIODevice::WriteOnly));
        someone.write("someone's");
    }
    WriteOptions keep = options(OutputFormat::png);
    keep.takenName = TakenName::keep;
    // errno is cleared so that EEXIST can only come from this write.
    errno = 0;
    EXPECT_FALSE(writeImage(chart, taken, OutputFormat::png, keep));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(contents(taken), QByteArray("someone's"));
    EXPECT_TRUE(hiddenFiles(folder.path()).isEmpty());
    keep.takenName = TakenName::besideIt;
    // besideIt returns the path it actually wrote, here "taken (2).png", and leaves the existing
    // file alone.
    EXPECT_EQ(writeImage(chart, taken, OutputFormat::png, keep), file("taken (2).png"));
    EXPECT_EQ(contents(taken), QByteArray("someone's"));
}

TEST_F(ImageFile, NewFilesFollowTheUmask)
{
    // With umask 022, the expected mode 0644 is 0666 less the masked bits; the previous umask is
    // restored right after the write.
    const mode_t previous = ::umask(022);
    const QString path = file("mode.png");
    ASSERT_TRUE(writeImage(chart, path, OutputFormat::png, options(OutputFormat::png)));
    ::umask(previous);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(ImageFile, WrittenPixelsReadBack)
{
    const std::vector<std::uint8_t> pixels = bytesOf(chart);
    for (OutputFormat format : allCases<OutputFormat>())
        for (TIFFCompression compression : allCases<TIFFCompression>()) {
            if (format != OutputFormat::tiff && compression != TIFFCompression::none) continue;
            WriteOptions o = options(format);
            o.tiffCompression = compression;
            // Highest quality and sRGB keep the lossy cases close, and the lossless ones exact.
            o.jpegQuality = JPEGQuality::highest;
            o.iccProfile = ICCProfile::sRGB;
            const QString path = file("back." + displayName(format).toLower());
            ASSERT_TRUE(writeImage(chart, path, format, o));
            const std::optional<Image> read = readImageFile(path);
            ASSERT_TRUE(read);
            EXPECT_EQ(read->bands(), 3);
            EXPECT_EQ(read->format(), VIPS_FORMAT_UCHAR);
            // PNG and TIFF without JPEG compression must give back every byte; JPEG, and TIFF with
            // JPEG compression, only come close on average.
            const bool lossless =
                format == OutputFormat::png || (format == OutputFormat::tiff && compression != TIFFCompression::jpeg);
            if (lossless)
                EXPECT_EQ(bytesOf(*read), pixels) << displayName(format).toStdString();
            else // quality 100 for JPEG files, the encoder's 75 inside TIFF
                EXPECT_LT((*read - chart).abs().avg(), format == OutputFormat::jpeg ? 1.5 : 6.0)
                    << displayName(format).toStdString();
        }
}

TEST_F(ImageFile, DamagedOrOversizedFilesGiveNothing)
{
    for (const char* name : {"cut.jpeg", "cut.tiff"}) {
        const QString path = file(name);
        // name[4] is the letter after "cut.", so 'j' selects JPEG; the PNG options do not override
        // the format argument.
        ASSERT_TRUE(writeImage(chart, path, name[4] == 'j' ? OutputFormat::jpeg : OutputFormat::tiff,
                               options(OutputFormat::png)));
        // Cutting the file to two thirds of its size must make the read fail.
        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), QFileInfo(path).size() * 2 / 3), 0);
        EXPECT_FALSE(readImageFile(path)) << name;
    }
    QFile text(file("notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image at all\n");
    text.close();
    EXPECT_FALSE(readImageFile(file("notes.png")));
    // A file that exists but is not an image must not report ENOENT, so callers can tell it from a
    // missing file.
    EXPECT_NE(errno, ENOENT);
    EXPECT_FALSE(readImageFile(file("nothing-here.tiff")));
    EXPECT_EQ(errno, ENOENT);

    // What is no regular file is refused at once and never read: a FIFO once held the program's
    // start in its open, a link to /dev/zero fed a format sniffer for ever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file("fifo.tiff")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", file("zero.tiff")));
    ASSERT_TRUE(QDir(folder.path()).mkdir("folder.tiff"));
    for (const char* name : {"fifo.tiff", "zero.tiff", "folder.tiff"}) {
        // Each read runs on its own thread, so a read that blocks shows up as a timeout rather
        // than hanging the test.
        auto read = std::async(std::launch::async, [&] {
            const bool got = readImageFile(file(name)).has_value();
            // errno is thread-local, so it is captured on the thread that read.
            return std::pair(got, errno);
        });
        if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << name << " blocks the read";
            // Opening the FIFO for writing lets a reader stuck in open go on, so the thread can be
            // joined.
            const int writer = ::open(QFile::encodeName(file(name)).constData(), O_WRONLY | O_NONBLOCK);
            read.wait();
            if (writer >= 0) ::close(writer);
            continue;
        }
        const auto [got, error] = read.get();
        EXPECT_FALSE(got) << name;
        EXPECT_NE(error, ENOENT) << name;
    }
    // Nor is a file above the size the caller allows.
    const QString sized = file("sized.png");
    ASSERT_TRUE(writeImage(chart, sized, OutputFormat::png, options(OutputFormat::png)));
    // A limit one byte below the file's size is refused with EFBIG, while a limit equal to the
    // size is accepted, so the limit is inclusive.
    EXPECT_FALSE(readImageFile(sized, QFileInfo(sized).size() - 1));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_TRUE(readImageFile(sized, QFileInfo(sized).size()));

    // Formats the application never writes are not read, whatever the name says.
    const QString other = file("other.tiff");
    // A PPM file under a .tiff name is loaded by libvips itself but must be refused by
    // readImageFile.
    chart.cast(VIPS_FORMAT_UCHAR).ppmsave(QFile::encodeName(other).constData());
    ASSERT_TRUE(Image::new_from_file(QFile::encodeName(other).constData()).width() == 90);
    EXPECT_FALSE(readImageFile(other));

    // A tile in the middle of the file that does not decode fails the read.
    const QString tiled = file("tiled.tiff");
    // A 512 by 512 noise image in 128 by 128 deflate tiles gives 16 tiles, and it must read before
    // the damage.
    Image::gaussnoise(512, 512, Image::option()->set("seed", 1))
        .cast(VIPS_FORMAT_UCHAR)
        .tiffsave(QFile::encodeName(tiled).constData(),
                  Image::option()
                      ->set("tile", true)
                      ->set("tile_width", 128)
                      ->set("tile_height", 128)
                      ->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE));
    ASSERT_TRUE(readImageFile(tiled));
    {
        QFile damaged(tiled);
        ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
        ASSERT_TRUE(damaged.seek(damaged.size() / 2));
        // Overwriting 256 bytes in the middle corrupts a tile, so the whole read must fail.
        damaged.write(QByteArray(256, char(0xA5)));
    }
    EXPECT_FALSE(readImageFile(tiled));

    const QString wide = file("wide.tiff");
    // A 70000 by 1 TIFF must be refused.
    Image::black(70000, 1).cast(VIPS_FORMAT_UCHAR).tiffsave(QFile::encodeName(wide).constData());
    EXPECT_FALSE(readImageFile(wide));
    // A name with characters libvips would read as load options is still just a name.
    const QString odd = file("odd[page=1].png");
    ASSERT_TRUE(writeImage(chart, odd, OutputFormat::png, options(OutputFormat::png)));
    // The bracketed name must be read as a plain file name, leaving no libvips error behind.
    EXPECT_TRUE(readImageFile(odd));
    EXPECT_EQ(vips_error_buffer(), std::string());
}
