// The application's own closed enumerations: what the user picks for post-processing and output.
//
// Each is a closed set of cases with a fixed raw value. The raw value is what the settings store
// holds, and for TIFFCompression and JPEGQuality also what the image writer hands on. Conversion
// from a raw value gives no case for any value that no case has. The output formats and the TIFF
// compressions are each described by one table: a new case is a row there (and its writer, in the
// image writer's table).
#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <type_traits>

namespace lumenfield {

// The kind of scan handed to the scan session; raw values are texts, compared exactly.
enum class ScanMode {
    preview,
    scan
};

// Conversion to black and white.
enum class BWMode {
    manual = 0,
    automatic = 1
}; // `auto` is a C++ keyword

// Conversion to gray.
enum class GrayMode {
    mono = 0,
    noir = 1,
    tonal = 2
};

enum class AdjustmentMethod {
    manual = 0,
    photo = 1,
    doc = 2,
    raw = 3
};

// Colour space of the written image. `generic` is the linear generic RGB space, although its display
// text is "Generic RGB".
enum class ICCProfile {
    generic = 0,
    sRGB = 1,
    adobeRGB = 2
};

enum class OutputFormat {
    jpeg = 0,
    png = 1,
    tiff = 2
};

// How the output file name begins.
enum class PrefixType {
    date = 0,
    text = 1
};

// Raw values are the values of the TIFF compression tag.
enum class TIFFCompression {
    none = 1,
    lzw = 5,
    jpeg = 7,
    zip = 8
};

// Raw values are the quality in percent. Cases run from the highest to the lowest quality.
enum class JPEGQuality {
    highest = 100,
    high = 75,
    medium = 50,
    low = 25,
    lowest = 5
};

// What a file of a format is written with besides its resolution and colour profile: the output
// panel shows a row for it, and the writer hands it to the encoder.
enum class FormatOption {
    none,
    tiffCompression,
    jpegQuality
};

// An output format as the settings, the panels and the file names know it; how it is encoded is
// the image writer's (its table of writers has a row for each format).
struct OutputFormatInfo {
    OutputFormat format;   // its raw value is what the settings store
    const char* name;      // the display name
    const char* extension; // of the file name
    bool alpha;            // written with an opaque alpha band, where its compression has room for one
    FormatOption option;
};

// The formats in the order a picker lists them.
inline constexpr OutputFormatInfo kOutputFormats[] = {
    {OutputFormat::jpeg, "JPEG", "jpeg", false, FormatOption::jpegQuality},
    {OutputFormat::png, "PNG", "png", true, FormatOption::none},
    {OutputFormat::tiff, "TIFF", "tiff", true, FormatOption::tiffCompression},
};

struct TIFFCompressionInfo {
    TIFFCompression compression;
    const char* name; // the display name
    bool holdsAlpha;  // whether the codec has room for the format's alpha band
};

// The compressions in the order a picker lists them.
inline constexpr TIFFCompressionInfo kTIFFCompressions[] = {
    {TIFFCompression::none, "None", true},
    {TIFFCompression::lzw, "LZW", true},
    {TIFFCompression::jpeg, "JPEG", false},
    {TIFFCompression::zip, "ZIP", true},
};

// The format and its options in new output settings, and in write options made without them.
inline constexpr OutputFormat kDefaultOutputFormat = OutputFormat::tiff;
inline constexpr TIFFCompression kDefaultTIFFCompression = TIFFCompression::jpeg;
inline constexpr JPEGQuality kDefaultJPEGQuality = JPEGQuality::high;

// The row of `format`; a value that no case has (only a cast makes one) has no name, no extension,
// no alpha and no option.
constexpr OutputFormatInfo formatInfo(OutputFormat format)
{
    for (const OutputFormatInfo& info : kOutputFormats)
        if (info.format == format) return info;
    return {format, "", "", false, FormatOption::none};
}

// The row of `compression`; a value that no case has has no name and no room for alpha.
constexpr TIFFCompressionInfo compressionInfo(TIFFCompression compression)
{
    for (const TIFFCompressionInfo& info : kTIFFCompressions)
        if (info.compression == compression) return info;
    return {compression, "", false};
}

// The cases of each closed enumeration with integer raw values, in declaration order (the order a
// picker lists them in).
template <typename E> struct EnumCases;

// The cases of a table's rows, in the rows' order.
template <typename Row, std::size_t N, typename E> constexpr std::array<E, N> casesOf(const Row (&rows)[N], E Row::*key)
{
    std::array<E, N> cases{};
    for (std::size_t i = 0; i < N; ++i) cases[i] = rows[i].*key;
    return cases;
}

template <> struct EnumCases<BWMode> {
    static constexpr std::array values{BWMode::manual, BWMode::automatic};
};
template <> struct EnumCases<GrayMode> {
    static constexpr std::array values{GrayMode::mono, GrayMode::noir, GrayMode::tonal};
};
template <> struct EnumCases<AdjustmentMethod> {
    static constexpr std::array values{AdjustmentMethod::manual, AdjustmentMethod::photo, AdjustmentMethod::doc,
                                       AdjustmentMethod::raw};
};
template <> struct EnumCases<ICCProfile> {
    static constexpr std::array values{ICCProfile::generic, ICCProfile::sRGB, ICCProfile::adobeRGB};
};
template <> struct EnumCases<OutputFormat> {
    static constexpr std::array values = casesOf(kOutputFormats, &OutputFormatInfo::format);
};
template <> struct EnumCases<PrefixType> {
    static constexpr std::array values{PrefixType::date, PrefixType::text};
};
template <> struct EnumCases<TIFFCompression> {
    static constexpr std::array values = casesOf(kTIFFCompressions, &TIFFCompressionInfo::compression);
};
template <> struct EnumCases<JPEGQuality> {
    static constexpr std::array values{JPEGQuality::highest, JPEGQuality::high, JPEGQuality::medium, JPEGQuality::low,
                                       JPEGQuality::lowest};
};

// A closed enumeration with integer raw values.
template <typename E>
concept ClosedEnum = std::is_enum_v<E> && requires
{
    EnumCases<E>::values;
};

template <ClosedEnum E> constexpr std::span<const E> allCases()
{
    return EnumCases<E>::values;
}

template <ClosedEnum E> constexpr qint64 rawValue(E value)
{
    return static_cast<qint64>(value);
}

// The case whose raw value equals `raw` exactly, or none. Compared in 64 bits, so a value that only
// agrees with a case in its low bits is no case.
template <ClosedEnum E> constexpr std::optional<E> fromRawValue(qint64 raw)
{
    for (E value : allCases<E>()) {
        if (rawValue(value) == raw) return value;
    }
    return std::nullopt;
}

// Kept though nothing calls these yet.
QString rawValue(ScanMode mode);
std::optional<ScanMode> scanModeFromRawValue(QStringView raw);

// Display texts, for the enumerations that a picker shows by name.
QString displayName(AdjustmentMethod value);
QString displayName(ICCProfile value);
QString displayName(OutputFormat value);
QString displayName(PrefixType value);
QString displayName(TIFFCompression value);
QString displayName(JPEGQuality value);

template <typename E>
concept DisplayedEnum = ClosedEnum<E> && requires(E value)
{
    {
        displayName(value)
        } -> std::same_as<QString>;
};

// Identity of a case in a list: its raw value.
template <DisplayedEnum E> constexpr qint64 id(E value)
{
    return rawValue(value);
}

} // namespace lumenfield
