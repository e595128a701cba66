/*
 * Keeps the six scan settings and ties each to a key of a QSettings store through one table of
 * stored properties, built anew for each use. The constructor applies the table's defaults, load()
 * and save() walk its rows against a store, and reset() sends the resetting rows back to their
 * defaults. Setters route through updateProperty with each property's own change signal. values()
 * hands out a copy of all six at once.
 */
#include "scan_settings.h"

#include "property_update.h"
#include "settings_table.h"

#include <optional>

namespace lumenfield {

// Example: with choices {150, 300, 600} and 450, 300 and 600 are both 150 away, so 300 is kept as
// the lower.
qint64 nearestResolution(std::span<const qint64> choices, qint64 resolution)
{
    std::optional<qint64> nearest;
    // Distances as unsigned 64-bit numbers: a stored value far from every choice cannot overflow.
    const auto distance = [resolution](qint64 choice) {
        return choice > resolution ? quint64(choice) - quint64(resolution) : quint64(resolution) - quint64(choice);
    };
    for (qint64 choice : choices) {
        // The first choice is always taken, because nothing is held yet; later ones replace it
        // only when nearer, or equally near and lower.
        if (!nearest || distance(choice) < distance(*nearest) ||
            (distance(choice) == distance(*nearest) && choice < *nearest))
            nearest = choice;
    }
    // With no choices, the stored number comes back unchanged.
    return nearest.value_or(resolution);
}

namespace {

// The six stored values in the order they are read and written, with the rules of load() and
// reset() in the header.
auto storedProperties()
{
    using S = ScanSettings;
    // The resolution row never refuses a stored number: it swaps it for the nearest offered one.
    return std::tuple{
        stored("scanSource", &S::scanSource, &S::setScanSource, VekScanSource::reflective,
               {.take = oneOf(S::scanSources)}),
        stored("colorType", &S::colorType, &S::setColorType, VekColorType::color, {.take = oneOf(S::colorTypes)}),
        stored("resolution", &S::resolution, &S::setResolution, 150,
               {.take = [](const qint64& stored) { return std::optional(nearestResolution(S::resolutions, stored)); }}),
        stored("frameType", &S::scanFrameType, &S::setScanFrameType, VekScanFrameType::customized,
               {.take = where<VekScanFrameType>(
                    [](const VekScanFrameType& type) { return S::frameTypes.contains(rawValue(type)); })}),
        stored("previewImageScale", &S::previewImageScale, &S::setPreviewImageScale, 1.0,
               {.take = within(S::previewImageScales), .resets = false}),
        stored("previewRect", &S::previewRect, &S::setPreviewRect, S::defaultPreviewRect(),
               {.take = where<QRectF>([](const QRectF& frame) {
                    // Any comparison with NaN is false, so a frame with a NaN coordinate or size
                    // is refused too.
                    return frame.x() >= 0.0 && frame.y() >= 0.0 && frame.width() > 0.0 && frame.height() > 0.0;
                })}),
    };
}

} // namespace

ScanSettings::ScanSettings(QObject* parent) : QObject(parent)
{
    // values_ starts zeroed, so the table's defaults are applied here before the object is used.
    applyDefaults(*this, storedProperties());
}

void ScanSettings::setScanSource(VekScanSource value)
{
    updateProperty(this, values_.scanSource, value, &ScanSettings::scanSourceChanged);
}

void ScanSettings::setColorType(VekColorType value)
{
    updateProperty(this, values_.colorType, value, &ScanSettings::colorTypeChanged);
}

void ScanSettings::setResolution(qint64 value)
{
    updateProperty(this, values_.resolution, value, &ScanSettings::resolutionChanged);
}

void ScanSettings::setScanFrameType(VekScanFrameType value)
{
    updateProperty(this, values_.scanFrameType, value, &ScanSettings::scanFrameTypeChanged);
}

void ScanSettings::setPreviewImageScale(double value)
{
    updateProperty(this, values_.previewImageScale, value, &ScanSettings::previewImageScaleChanged);
}

void ScanSettings::setPreviewRect(const QRectF& value)
{
    updateProperty(this, values_.previewRect, value, &ScanSettings::previewRectChanged);
}

ScanSettings::Values ScanSettings::values() const
{
    // Debug builds stop here when the copy is taken on a thread other than the object's own.
    Q_ASSERT(QThread::currentThread() == thread());
    return values_;
}

void ScanSettings::load(const QSettings& store)
{
    loadRows(store, *this, storedProperties());
}

void ScanSettings::save(QSettings& store) const
{
    saveRows(store, *this, storedProperties());
}

void ScanSettings::reset()
{
    resetRows(*this, storedProperties());
}

} // namespace lumenfield
