// What the next scan is to be: source, colour type, resolution, frame type and the frame drawn on the
// preview, with the scale at which the preview is shown.
#pragma once

#include "model_table.h"
#include "scanner_enumerations.h"
#include "value_range.h"

#include <QObject>
#include <QRectF>
#include <QSettings>

#include <array>
#include <cstddef>
#include <span>

namespace lumenfield {

// The choice nearest to `resolution`, the lower one of two as near; `resolution` itself when there
// are no choices.
qint64 nearestResolution(std::span<const qint64> choices, qint64 resolution);

// The lowest resolution offered; the others are the highest one halved, down to this one.
inline constexpr qint64 kLowestOfferedResolution = 150;

// How many resolutions are offered up to `top`.
constexpr std::size_t offeredResolutionCount(qint64 top)
{
    std::size_t count = 0;
    for (qint64 r = top; r >= kLowestOfferedResolution; r /= 2) ++count;
    return count;
}

// `top` halved down to the lowest offered resolution, lowest first.
template <std::size_t N> constexpr std::array<qint64, N> offeredResolutionsUpTo(qint64 top)
{
    std::array<qint64, N> offered{};
    for (std::size_t i = N; i-- > 0; top /= 2) offered[i] = top;
    return offered;
}

class ScanSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 scanSource READ scanSourceRawValue WRITE setScanSourceRawValue NOTIFY scanSourceChanged)
    Q_PROPERTY(qint64 colorType READ colorTypeRawValue WRITE setColorTypeRawValue NOTIFY colorTypeChanged)
    Q_PROPERTY(qint64 resolution READ resolution WRITE setResolution NOTIFY resolutionChanged)
    Q_PROPERTY(
        qint64 scanFrameType READ scanFrameTypeRawValue WRITE setScanFrameTypeRawValue NOTIFY scanFrameTypeChanged)
    Q_PROPERTY(
        double previewImageScale READ previewImageScale WRITE setPreviewImageScale NOTIFY previewImageScaleChanged)
    Q_PROPERTY(QRectF previewRect READ previewRect WRITE setPreviewRect NOTIFY previewRectChanged)

public:
    // Resolution of preview scans in dots per inch, and preview points per inch at scale 1.
    static constexpr double previewResolution = 150.0;

    // The frame of a new ScanSettings, in preview points.
    static QRectF defaultPreviewRect() { return QRectF(0, 0, 100, 100); }

    // A copy of the published values, taken on the GUI thread for the scan worker.
    struct Values {
        VekScanSource scanSource;
        VekColorType colorType;
        qint64 resolution;
        VekScanFrameType scanFrameType;
        double previewImageScale;
        QRectF previewRect;
    };

    explicit ScanSettings(QObject* parent = nullptr);

    VekScanSource scanSource() const { return values_.scanSource; }
    void setScanSource(VekScanSource value);
    VekColorType colorType() const { return values_.colorType; }
    void setColorType(VekColorType value);
    // Dots per inch of the final scan.
    qint64 resolution() const { return values_.resolution; }
    void setResolution(qint64 value);
    VekScanFrameType scanFrameType() const { return values_.scanFrameType; }
    void setScanFrameType(VekScanFrameType value);
    // Displayed size of the preview divided by the size of the preview image.
    double previewImageScale() const { return values_.previewImageScale; }
    void setPreviewImageScale(double value);
    // The scan frame in points of the displayed preview, origin at its top left.
    QRectF previewRect() const { return values_.previewRect; }
    void setPreviewRect(const QRectF& value);

    qint64 scanSourceRawValue() const { return rawValue(values_.scanSource); }
    void setScanSourceRawValue(qint64 value) { setScanSource(VekScanSource(value)); }
    qint64 colorTypeRawValue() const { return rawValue(values_.colorType); }
    void setColorTypeRawValue(qint64 value) { setColorType(VekColorType(value)); }
    qint64 scanFrameTypeRawValue() const { return rawValue(values_.scanFrameType); }
    void setScanFrameTypeRawValue(qint64 value) { setScanFrameType(VekScanFrameType(value)); }

    Values values() const;

    // What the panel's pickers offer: the three sources, the three colour types, every resolution of
    // any model (each model offers those up to its own top resolution), and the frame types.
    static constexpr std::array<VekScanSource, 3> scanSources{VekScanSource::reflective, VekScanSource::positiveFilm,
                                                              VekScanSource::negativeFilm};
    static constexpr std::array<VekColorType, 3> colorTypes{VekColorType::color, VekColorType::gray,
                                                            VekColorType::blackAndWhite};
    static constexpr auto resolutions =
        offeredResolutionsUpTo<offeredResolutionCount(VARNOTH_TOP_RESOLUTION)>(VARNOTH_TOP_RESOLUTION);
    static constexpr ValueRange<qint64> frameTypes{rawValue(VekScanFrameType::fullArea),
                                                   rawValue(VekScanFrameType::customized)};
    // Every scale at which the preview pane can show a preview, with room to spare: the pane is at
    // least 568 points and at most a screen across, a preview at least the film unit's 225 pixels
    // and at most 65535. A stored scale far outside is no display's: the frame the pane rescales
    // from it would shrink to nothing or grow without bound.
    static constexpr ValueRange<double> previewImageScales{1.0 / 128.0, 128.0};

    // Reads "scanSource", "colorType", "resolution", "frameType", "previewImageScale" and
    // "previewRect" in that order; a missing or unusable value keeps the current one. Source, colour
    // type and frame type must be values the pickers offer; a resolution no picker offers (one of
    // another program, or edited by hand) gives the nearest one offered. A scale is taken only within
    // previewImageScales, since the frame arithmetic divides by it; a frame only when it has an area
    // and starts at or right of and below the preview's top left, as a drawn frame does. Whether the
    // frame lies on the scanner's glass is the scan panel's to check, which knows the glass.
    void load(const QSettings& store);
    // Writes all six keys, the frame as a rectangle value.
    void save(QSettings& store) const;
    // Source, colour type, resolution, frame type and frame back to their defaults; the scale stays.
    void reset();

Q_SIGNALS:
    void scanSourceChanged(qint64 rawValue);
    void colorTypeChanged(qint64 rawValue);
    void resolutionChanged(qint64 value);
    void scanFrameTypeChanged(qint64 rawValue);
    void previewImageScaleChanged(double value);
    void previewRectChanged(const QRectF& value);
    // After any property's own signal.
    void changed();

private:
    // Starts at the defaults of the table in scan_settings.cpp.
    Values values_{};
};

} // namespace lumenfield
