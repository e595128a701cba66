/*
 * Builds the scanner page of the settings window: four captioned rows (exposure ratio, scan
 * quality, calibration mode, calibration data) above an area that shows the connected scanner's
 * information. Any changed signal from the AppSettings or the ScanManager runs refresh().
 * refresh() reads the scanner's capabilities again, rebuilds the exposure picker only when its
 * segments differ, sets each control from the settings, shows or hides rows and remakes the
 * information view. User choices go one way: a control's activated signal hands its tag to a
 * setter on the settings. Clearing calibration data asks first, runs the clear on the manager's
 * worker and reports back through the manager's thread.
 */
#include "app_settings_scanner_tab_view.h"

#include "app_settings.h"
#include "clear_calibration_confirm.h"
#include "console_lines.h"
#include "exposure_ratio_segments.h"
#include "panel_style.h"
#include "scan_manager.h"
#include "scanner_info_view.h"
#include "se_result.h"
#include "segmented_control.h"
#include "symbol_icon.h"

#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumenfield {

namespace {

// Vertical gap between the rows.
constexpr int rowSpacing = 10;
// Every caption cell has this fixed width, so the controls of all rows start at the same x.
constexpr int captionColumn = 120;
// Left indent of the exposure note under its picker.
constexpr int noteIndent = 8;
// Keeps a caption off the control beside it.
constexpr int captionGap = 4;

// Symbols at the size of the text beside them.
int symbolSize()
{
    // QFontInfo gives the pixel size of the font actually matched, so symbols follow the body text
    // even when that font is sized in points.
    return QFontInfo(ui::bodyFont()).pixelSize();
}

// A fixed square label showing symbol `name` in `colour`; its object name is the symbol's name.
QLabel* symbolLabel(const QString& name, const QColor& colour)
{
    auto* label = new QLabel;
    label->setObjectName(name);
    const int size = symbolSize();
    label->setPixmap(symbolIcon(name, colour, size).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

// The caption cell of a row: `text`, after `symbol` when there is one, right-aligned in the
// caption column.
QWidget* captionCell(const QString& text, QLabel* symbol = nullptr)
{
    auto* cell = new QWidget;
    cell->setFixedWidth(captionColumn);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, captionGap, 0);
    layout->setSpacing(ui::defaultSpacing);
    // The stretch ahead of the symbol and caption pushes both to the right edge of the fixed
    // column, captionGap short of the control.
    layout->addStretch(1);
    if (symbol) layout->addWidget(symbol);
    auto* caption = new QLabel(text);
    caption->setObjectName(QStringLiteral("caption"));
    layout->addWidget(caption);
    return cell;
}

// A row: the caption cell, then `content` taking the rest of the width.
QWidget* makeRow(const QString& name, QWidget* caption, QWidget* content, Qt::Alignment alignment)
{
    auto* row = new QWidget;
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // No margins or spacing, so the caption's fixed width alone sets where the content begins.
    layout->setSpacing(0);
    layout->addWidget(caption, 0, alignment);
    layout->addWidget(content, 1, alignment);
    return row;
}

SegmentedControl* makeSegmented(const QString& name)
{
    auto* control = new SegmentedControl;
    control->setObjectName(name);
    return control;
}

} // namespace

AppSettingsScannerTabView::AppSettingsScannerTabView(AppSettings& settings, ScanManager& manager,
                                                     ClearCalibrationConfirm& confirm, QWidget* parent)
    : QWidget(parent), settings_(settings), manager_(manager), confirm_(confirm)
{
    setObjectName(QStringLiteral("scannerTab"));
    const QColor primary = ui::primaryColor(palette());
    const int iconSize = symbolSize();

    // A: the picker (made once the range is known) above the note.
    auto* exposureContent = new QWidget;
    // Kept as a member so setExposureSegments can later insert the picker above the note, at index
    // 0.
    exposureColumn_ = new QVBoxLayout(exposureContent);
    exposureColumn_->setContentsMargins(0, 0, 0, 0);
    exposureColumn_->setSpacing(ui::defaultSpacing);
    auto* note = new QWidget;
    note->setObjectName(QStringLiteral("exposureRatioNote"));
    auto* noteLayout = new QHBoxLayout(note);
    noteLayout->setContentsMargins(noteIndent, 0, 0, 0);
    noteLayout->setSpacing(ui::defaultSpacing);
    // Top-aligned, so the symbol stays beside the first line when the note wraps.
    noteLayout->addWidget(symbolLabel(QStringLiteral("exclamationmark.circle.fill"), ui::red()), 0, Qt::AlignTop);
    auto* noteText = new QLabel(QStringLiteral(
        "Note: When using Smart calibration mode, adjusting the exposure ratio will automatically reset all "
        "calibration data."));
    noteText->setObjectName(QStringLiteral("noteText"));
    noteText->setFont(ui::captionFont());
    noteText->setWordWrap(true);
    noteLayout->addWidget(noteText, 1, Qt::AlignTop);
    exposureColumn_->addWidget(note);
    QWidget* exposureCaption =
        captionCell(QStringLiteral("Exposure Ratio:"), symbolLabel(QStringLiteral("microbe"), primary));
    // Top alignment keeps the caption level with the picker when the wrapped note makes the row
    // taller.
    exposureRow_ = makeRow(QStringLiteral("exposureRatioRow"), exposureCaption, exposureContent, Qt::AlignTop);

    // B
    quality_ = makeSegmented(QStringLiteral("scanQualitySegmented"));
    // Each item's tag is the enumeration's raw value, which activated hands back to the settings.
    quality_->addItem(QStringLiteral("Speed"), rawValue(VekScanQuality::speed),
                      symbolIcon(QStringLiteral("hare"), primary, iconSize));
    quality_->addItem(QStringLiteral("Quality"), rawValue(VekScanQuality::quality),
                      symbolIcon(QStringLiteral("tortoise"), primary, iconSize));
    // The icon size is set on each button after all items are added, so both symbols match the
    // text size.
    for (int i = 0; i < quality_->count(); i++) quality_->button(i)->setIconSize(QSize(iconSize, iconSize));
    qualityRow_ = makeRow(QStringLiteral("scanQualityRow"), captionCell(QStringLiteral("Scan Quality:")), quality_,
                          Qt::AlignVCenter);
    // The top-aligned caption of A lines up with its picker's text.
    exposureCaption->setFixedHeight(quality_->sizeHint().height());

    // C
    calibrationMode_ = makeSegmented(QStringLiteral("calibrationModeSegmented"));
    calibrationMode_->addItem(QStringLiteral("Smart"), rawValue(VekCalibrationMode::smart));
    calibrationMode_->addItem(QStringLiteral("Typical"), rawValue(VekCalibrationMode::typical));
    calibrationRow_ = makeRow(QStringLiteral("calibrationModeRow"), captionCell(QStringLiteral("Calibration Mode:")),
                              calibrationMode_, Qt::AlignVCenter);

    // D
    clearButton_ = new QToolButton;
    clearButton_->setObjectName(QStringLiteral("clearCalibrationButton"));
    clearButton_->setAutoRaise(true);
    clearButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    clearButton_->setIcon(symbolIcon(QStringLiteral("minus.circle.fill"), ui::red(), iconSize));
    clearButton_->setIconSize(QSize(iconSize, iconSize));
    clearButton_->setText(QStringLiteral("Clear"));
    QPalette red = clearButton_->palette();
    // The button text takes the same red as its icon.
    red.setColor(QPalette::ButtonText, ui::red());
    clearButton_->setPalette(red);
    auto* clearCell = new QWidget;
    auto* clearLayout = new QHBoxLayout(clearCell);
    clearLayout->setContentsMargins(9, 3, 0, 3);
    clearLayout->addWidget(clearButton_);
    // The stretch keeps the button at its own width on the left of its cell.
    clearLayout->addStretch(1);
    dataRow_ = makeRow(QStringLiteral("calibrationDataRow"), captionCell(QStringLiteral("Calibration Data:")),
                       clearCell, Qt::AlignVCenter);

    auto* rowsLayout = new QVBoxLayout;
    rowsLayout->setSpacing(rowSpacing);
    rowsLayout->setContentsMargins(ui::defaultPadding, ui::defaultPadding, ui::defaultPadding, ui::defaultPadding);
    // rows() gives the top-to-bottom order.
    for (QWidget* row : rows()) rowsLayout->addWidget(row);

    infoRow_ = new QHBoxLayout;
    infoRow_->setContentsMargins(0, 0, 0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, ui::defaultPadding);
    layout->addLayout(rowsLayout);
    // The stretch pushes the scanner information to the bottom of the tab.
    layout->addStretch(1);
    layout->addLayout(infoRow_);

    connect(quality_, &SegmentedControl::activated, this,
            [this](qint64 tag) { settings_.setScanQualityRawValue(tag); });
    connect(calibrationMode_, &SegmentedControl::activated, this,
            [this](qint64 tag) { settings_.setCalibrationModeRawValue(tag); });
    connect(clearButton_, &QToolButton::clicked, this, &AppSettingsScannerTabView::confirmClearCalibrationData);
    // Both stores' changes refresh the whole tab; the call below fills every control before the
    // tab is first shown.
    connect(&settings_, &AppSettings::changed, this, &AppSettingsScannerTabView::refresh);
    connect(&manager_, &ScanManager::changed, this, &AppSettingsScannerTabView::refresh);
    refresh();
}

std::vector<QWidget*> AppSettingsScannerTabView::rows() const
{
    return {exposureRow_, qualityRow_, calibrationRow_, dataRow_};
}

// nullopt without a scanner; otherwise the range is returned whether or not the scanner reports
// support for it.
std::optional<ScannerRange> AppSettingsScannerTabView::exposureRange() const
{
    const std::shared_ptr<QuorvaneScanner> scanner = manager_.scanner();
    if (!scanner) return std::nullopt;
    return scanner->capabilities().shrinkableExposureRange;
}

QString AppSettingsScannerTabView::exposureRatioLabel(int32_t position) const
{
    // Qualified, because the member of the same name would otherwise hide the free function.
    return lumenfield::exposureRatioLabel(exposureRange(), position);
}

qint64 AppSettingsScannerTabView::exposureRatioValue(int32_t position) const
{
    return lumenfield::exposureRatioValue(exposureRange(), position);
}

void AppSettingsScannerTabView::refresh()
{
    const std::shared_ptr<QuorvaneScanner> scanner = manager_.scanner();
    // Read anew each time: the capabilities are not watched.
    const ScannerCapabilities capabilities = scanner ? scanner->capabilities() : ScannerCapabilities{};
    // No segments when there is no scanner or its support flag is anything but 1; an empty list
    // removes the picker and hides the row.
    const std::vector<ExposureRatioSegment> segments = scanner && capabilities.isSupportShrinkableExposureRatio == 1
        ? exposureRatioSegments(capabilities.shrinkableExposureRange)
        : std::vector<ExposureRatioSegment>{};
    setExposureSegments(segments);
    // Set after setExposureSegments, so a newly built picker also shows the stored value.
    if (exposureRatio_) exposureRatio_->setCurrentTag(settings_.exposureRatio());
    exposureRow_->setVisible(!segments.empty());

    quality_->setCurrentTag(settings_.scanQualityRawValue());
    // For example, a scanner with smart calibration and the mode set to typical shows the mode row
    // and hides the Clear row.
    const bool smartCalibration = scanner && capabilities.isSupportSmartCalibration == 1;
    calibrationMode_->setCurrentTag(settings_.calibrationModeRawValue());
    calibrationRow_->setVisible(smartCalibration);
    dataRow_->setVisible(smartCalibration && settings_.calibrationMode() == VekCalibrationMode::smart);

    // The information view is remade on every refresh, even when the scanner is the same.
    rebuildScannerInfo(scanner);
}

void AppSettingsScannerTabView::setExposureSegments(const std::vector<ExposureRatioSegment>& segments)
{
    std::vector<std::pair<QString, qint64>> wanted;
    for (const ExposureRatioSegment& segment : segments) wanted.emplace_back(segment.label, segment.value);
    // Same labels and values in the same order: the current picker stays, so refreshes caused by
    // settings changes do not rebuild it.
    if (wanted == exposureShown_) return;
    exposureShown_ = wanted;
    if (exposureRatio_) {
        // Later: this may run inside the old picker's own click.
        exposureColumn_->removeWidget(exposureRatio_);
        exposureRatio_->hide();
        exposureRatio_->deleteLater();
        exposureRatio_ = nullptr;
    }
    // exposureShown_ is already empty here, so the next call with no segments returns early.
    if (wanted.empty()) return;
    exposureRatio_ = makeSegmented(QStringLiteral("exposureRatioSegmented"));
    for (const auto& [label, value] : wanted) exposureRatio_->addItem(label, value);
    // Each new picker gets its own connection; the old picker's connection ends when that picker
    // is deleted.
    connect(exposureRatio_, &SegmentedControl::activated, this,
            [this](qint64 tag) { settings_.setExposureRatio(tag); });
    exposureColumn_->insertWidget(0, exposureRatio_);
}

void AppSettingsScannerTabView::rebuildScannerInfo(const std::shared_ptr<QuorvaneScanner>& scanner)
{
    // Deleting the old view also takes it out of infoRow_; deleting a null pointer does nothing.
    delete infoView_;
    infoView_ = nullptr;
    if (!scanner) return;
    infoView_ = new ScannerInfoView(scanner->info());
    infoRow_->addWidget(infoView_, 0, Qt::AlignHCenter);
}

void AppSettingsScannerTabView::confirmClearCalibrationData()
{
    // Nothing happens when the user declines.
    if (!confirm_.confirmClear(this)) return;
    // The scanner may have gone while the question was open.
    const std::shared_ptr<QuorvaneScanner> scanner = manager_.scanner();
    // The clear is refused both when the manager holds no scanner and when its status reads not
    // connected.
    if (!scanner || manager_.scanStatus() == rawValue(VekScanStatus::notConnected)) {
        confirm_.showClearResult(this, false,
                                 QStringLiteral("The calibration data could not be cleared: no scanner is connected."));
        return;
    }
    // On the worker, behind any scan in progress; the answer comes back to the GUI thread, where
    // the session outlives the tab.
    ScanManager* manager = &manager_;
    // The scanner's shared_ptr is copied into the task and stays alive for the call. `tab` is a
    // QPointer, so it is null by the time of the answer if the tab has been destroyed.
    manager_.runOnWorker([scanner, manager, confirm = &confirm_, tab = QPointer<AppSettingsScannerTabView>(this)] {
        const bool cleared = scanner->clearAllCalibrationData();
        // Read in the same worker task, right after the clear, so the error belongs to this call.
        const SEResult answer = scanner->lastError().answer;
        // Queued with the manager as context, the answer runs on the manager's thread; it is
        // dropped if the manager is destroyed before then.
        QMetaObject::invokeMethod(
            manager,
            [cleared, answer, confirm, tab] {
                printLine(cleared ? "Calibration data cleared" : "Failed to clear calibration data");
                // On failure, the message ends with the text of the scanner's last result.
                confirm->showClearResult(tab, cleared,
                                         cleared ? QStringLiteral("The calibration data were cleared.")
                                                 : QStringLiteral("The calibration data could not be cleared. ") +
                                                 QString::fromStdString(resultText(answer)));
            },
            Qt::QueuedConnection);
    });
}

} // namespace lumenfield
