/*
 * Turns the enumerations into the texts the program stores and shows. Scan modes go to and from
 * their stored text, and each displayed enumeration maps to its picker label, either from a switch
 * or from the format and compression tables.
 */
#include "enumerations.h"

namespace lumenfield {

QString rawValue(ScanMode mode)
{
    // Any value other than preview, including one made by a cast, is stored as "scan".
    return mode == ScanMode::preview ? QStringLiteral("preview") : QStringLiteral("scan");
}

std::optional<ScanMode> scanModeFromRawValue(QStringView raw)
{
    // The whole text must match, with case: "Preview" or " scan" gives no mode.
    if (raw == u"preview") return ScanMode::preview;
    if (raw == u"scan") return ScanMode::scan;
    return std::nullopt;
}

QString displayName(AdjustmentMethod value)
{
    switch (value) {
    case AdjustmentMethod::manual: return QStringLiteral("Manual");
    case AdjustmentMethod::photo: return QStringLiteral("Photo");
    case AdjustmentMethod::doc: return QStringLiteral("Doc");
    case AdjustmentMethod::raw: return QStringLiteral("Raw");
    }
    // Reached only by a value no case has, made by a cast; it shows as an empty label.
    return {};
}

QString displayName(ICCProfile value)
{
    switch (value) {
    case ICCProfile::generic: return QStringLiteral("Generic RGB");
    case ICCProfile::sRGB: return QStringLiteral("sRGB IEC61966-2-1");
    case ICCProfile::adobeRGB: return QStringLiteral("Adobe RGB(1998)");
    }
    return {};
}

QString displayName(OutputFormat value)
{
    // The table's names are ASCII, so Latin-1 reads them unchanged; an unknown format gets
    // formatInfo's empty name.
    return QString::fromLatin1(formatInfo(value).name);
}

QString displayName(PrefixType value)
{
    switch (value) {
    case PrefixType::date: return QStringLiteral("Date");
    case PrefixType::text: return QStringLiteral("Text");
    }
    return {};
}

QString displayName(TIFFCompression value)
{
    return QString::fromLatin1(compressionInfo(value).name);
}

QString displayName(JPEGQuality value)
{
    switch (value) {
    case JPEGQuality::highest: return QStringLiteral("Highest");
    case JPEGQuality::high: return QStringLiteral("High");
    case JPEGQuality::medium: return QStringLiteral("Medium");
    case JPEGQuality::low: return QStringLiteral("Low");
    case JPEGQuality::lowest: return QStringLiteral("Lowest");
    }
    return {};
}

} // namespace lumenfield
