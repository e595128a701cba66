/*
 * Builds the scan frame row: a combo of the frame types that fit, and a size read-out with an inch
 * or centimetre switch. Picking a type writes only the raw type into ScanSettings. The deferred
 * reaction follows scanFrameTypeChanged and then calls applyFrameType, which asks frameForType for
 * the new frame. Every ScanSettings change and every new full area rebuild the list and the
 * read-out through refresh.
 */
#include "scan_frame_picker.h"

#include "caption_row.h"
#include "combo_helpers.h"
#include "panel_style.h"
#include "property_update.h"
#include "scan_settings.h"
#include "segmented_control.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lumenfield {

ScanFramePicker::ScanFramePicker(ScanSettings& settings, QWidget* parent)
    : QWidget(parent)
    , settings_(settings)
    , frameTypeReaction_(
          this, [this] { return settings_.scanFrameTypeRawValue(); }, [this](qint64 type) { applyFrameType(type); })
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ui::defaultSpacing);

    frameTypeCombo_ = makeCombo(QStringLiteral("frameTypeCombo"));
    layout->addWidget(makeCaptionRow(QStringLiteral("Scan Frame:"), frameTypeCombo_));

    auto* readOut = new QHBoxLayout;
    readOut->setSpacing(0);
    readOut->addStretch(1);
    frameSizeLabel_ = new QLabel;
    frameSizeLabel_->setObjectName(QStringLiteral("frameSizeLabel"));
    frameSizeLabel_->setFont(ui::monospacedFont());
    frameSizeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    frameSizeLabel_->setContentsMargins(0, 0, ui::defaultSpacing, 0);
    readOut->addWidget(frameSizeLabel_);
    unitSegmented_ = new SegmentedControl;
    unitSegmented_->setObjectName(QStringLiteral("unitSegmented"));
    for (Unit unit : allUnits) unitSegmented_->addItem(unitLabel(unit), qint64(unit));
    unitSegmented_->setFixedWidth(ui::captionWidth);
    readOut->addWidget(unitSegmented_);
    layout->addLayout(readOut);

    // The combo only writes the type; applyFrameType sets the frame later, when the reaction runs.
    onComboChosen(frameTypeCombo_, [this](qint64 type) { settings_.setScanFrameTypeRawValue(type); });
    connect(unitSegmented_, &SegmentedControl::activated, this, [this](qint64 unit) {
        // The unit lives only in this row and is never written to the settings, so a refresh is
        // all it needs.
        unit_ = Unit(unit);
        refresh();
    });
    frameTypeReaction_.follow(&settings_, &ScanSettings::scanFrameTypeChanged);
    connect(&settings_, &ScanSettings::changed, this, &ScanFramePicker::refresh);
    refresh();
}

void ScanFramePicker::setFullScanRect(const QRectF& fullScanRect)
{
    // An unchanged area skips rebuilding the combo.
    if (sameValue(fullScanRect, fullScanRect_)) return;
    fullScanRect_ = fullScanRect;
    refresh();
}

double ScanFramePicker::scale() const
{
    // Preview points per inch. frameForType returns none and frameSizeText returns empty text when
    // this is not a finite number above 0.
    return ScanSettings::previewResolution * settings_.previewImageScale();
}

void ScanFramePicker::refresh()
{
    std::vector<ComboItem> items;
    // The list is remade on each refresh because the limit depends on both the area and the
    // resolution.
    for (VekScanFrameType type : listedFrameTypes(fullScanRect_, settings_.resolution()))
        items.push_back({QString::fromLatin1(frameTypeEntry(rawValue(type))->label), rawValue(type)});
    setComboItems(frameTypeCombo_, items);
    setComboTag(frameTypeCombo_, settings_.scanFrameTypeRawValue());
    frameSizeLabel_->setText(
        frameSizeText(scannedPart(settings_.previewRect(), scale(), fullScanRect_), scale(), unit_));
    unitSegmented_->setCurrentTag(qint64(unit_));
}

void ScanFramePicker::applyFrameType(qint64 type)
{
    const std::optional<FrameUpdate> update = frameForType(type, settings_.previewRect(), scale(), fullScanRect_);
    if (!update) return;
    // The rect is written before the type. If type 18 comes back through the reaction,
    // frameForType returns none for 18, so it ends there.
    settings_.setPreviewRect(update->previewRect);
    if (update->customized) settings_.setScanFrameType(VekScanFrameType::customized);
}

} // namespace lumenfield
