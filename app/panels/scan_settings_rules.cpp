/*
 * Derives the panel's choices from the scanner: the resolutions up to a model's top one, the scan
 * sources its capability bits allow, and the fixed colour types, each as tagged combo items.
 * clampScanFrame shortens any frame side that exceeds the area or the pixel limit at a resolution.
 */
#include "scan_settings_rules.h"

#include "model_table.h"
#include "se_boundary.h"

#include <algorithm>
#include <optional>

namespace lumenfield {

namespace {

// A model offers the resolutions up to its top one, which must be one of them.
constexpr bool offered(qint64 resolution)
{
    for (qint64 r : ScanSettings::resolutions)
        if (r == resolution) return true;
    return false;
}
// Checked at build time: every top resolution in the model table is one of
// ScanSettings::resolutions, so resolutionChoices of such a top includes the top itself.
static_assert([] {
    for (const VarnothSubmodel& row : VARNOTH_SUBMODELS)
        if (!offered(row.topResolution)) return false;
    return offered(VARNOTH_OTHER_TOP_RESOLUTION);
}());

} // namespace

qint64 maxResolution(std::uint16_t masterModelCode, std::uint8_t subModelCode)
{
    return varnoth_submodel(masterModelCode, subModelCode).topResolution;
}

std::vector<qint64> resolutionChoices(qint64 max)
{
    std::vector<qint64> choices;
    for (qint64 r : ScanSettings::resolutions)
        if (r <= max) choices.push_back(r);
    return choices;
}

std::vector<ComboItem> resolutionItems(const std::vector<qint64>& choices)
{
    std::vector<ComboItem> items;
    for (qint64 choice : choices) items.push_back({QStringLiteral("%1 DPI").arg(choice), choice});
    return items;
}

std::vector<ComboItem> scanSourceItems(std::uint16_t sources)
{
    std::vector<ComboItem> items{{QStringLiteral("Reflective"), rawValue(VekScanSource::reflective)}};
    // The two film bits are tested separately; with neither set, only Reflective is offered.
    if ((sources & SE_SOURCE_POSITIVE_FILM) != 0)
        items.push_back({QStringLiteral("Positive"), rawValue(VekScanSource::positiveFilm)});
    if ((sources & SE_SOURCE_NEGATIVE_BIT) != 0)
        items.push_back({QStringLiteral("Negative"), rawValue(VekScanSource::negativeFilm)});
    return items;
}

std::vector<ComboItem> colorTypeItems()
{
    return {{QStringLiteral("RGB Color"), rawValue(VekColorType::color)},
            {QStringLiteral("Grayscale"), rawValue(VekColorType::gray)},
            {QStringLiteral("Black & White"), rawValue(VekColorType::blackAndWhite)}};
}

FrameUpdate clampScanFrame(const QRectF& previewRect, double scale, qint64 resolution, const QRectF& fullScanRect)
{
    FrameUpdate update{previewRect, false};
    if (resolution <= 0 || !usableScale(scale)) return update;
    // The limit in inches: the pixel limit divided by the dots per inch.
    const double limit = double(VARNOTH_MAX_SCAN_PIXELS) / double(resolution);
    const double maxWidth = std::min(fullScanRect.width(), limit);
    // Sides are compared in inches. For example, with scale 72, an area 8.5 inches wide and a
    // larger pixel limit, a frame 720 points (10 inches) wide becomes 612 points wide, and its
    // origin stays.
    if (maxWidth < update.previewRect.width() / scale) {
        update.previewRect.setWidth(maxWidth * scale);
        update.customized = true;
    }
    const double maxHeight = std::min(fullScanRect.height(), limit);
    if (maxHeight < update.previewRect.height() / scale) {
        update.previewRect.setHeight(maxHeight * scale);
        update.customized = true;
    }
    return update;
}

} // namespace lumenfield
