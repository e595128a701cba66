/*
 * Shows a busy scan's state on a card it paints black itself. The constructor builds the labels,
 * bar and Stop button, then wires the ScanManager's status, progress, silence and reading-done
 * signals to showStatus or showProgress. Both re-read the manager's current state rather than the
 * signal's arguments, so calling them again is harmless. showStatus always ends in showProgress,
 * so the bar's mode follows each status change.
 */
#include "progress_card.h"

#include "panel_style.h"
#include "scan_manager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumenfield {

namespace {

constexpr int cardWidth = 300;
constexpr qreal cardRadius = 8;
// The bar's steps over the whole scan.
constexpr int barSteps = 1000;

// Keeps the bar's value inside its range: 1.3 becomes 1 and NaN becomes 0.
double usableProgress(double progress)
{
    return std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
}

} // namespace

QString progressPercentText(double progress)
{
    char text[32];
    // Precision zero rounds to whole percent: 0.426 gives 42.6, printed "43%". The value is not
    // clamped here, so 1.2 would print "120%".
    std::snprintf(text, sizeof text, "%.f%%", (std::isfinite(progress) ? progress : 0.0) * 100);
    return QString::fromLatin1(text);
}

QString noDataText(qint64 seconds)
{
    return QStringLiteral("The scanner has not sent data for %1 s. Check that it is switched on and connected; Stop "
                          "ends the scan.")
        .arg(seconds);
}

QString stoppingText()
{
    return QStringLiteral("Stopping the scan once the scanner has sent the lines it is reading; a scanner that "
                          "has stopped answering is let go after %1 s without data.")
        .arg(kNoDataNoticeSeconds);
}

ProgressCard::ProgressCard(ScanManager& manager, QWidget* parent)
    : QWidget(parent)
    , manager_(manager)
    , title_(new QLabel)
    , progressRow_(new QWidget)
    , bar_(new QProgressBar)
    , percent_(new QLabel)
    , noData_(new QLabel)
    , stop_(new QPushButton(QStringLiteral("Stop")))
{
    setObjectName(QStringLiteral("progressCard"));
    setFixedWidth(cardWidth);
    // White text for labels, since paintEvent fills the card black.
    QPalette colours = palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text}) colours.setColor(role, Qt::white);
    setPalette(colours);

    title_->setObjectName(QStringLiteral("progressTitle"));
    title_->setFont(ui::titleFont());
    title_->setAlignment(Qt::AlignCenter);
    bar_->setObjectName(QStringLiteral("progressBar"));
    bar_->setTextVisible(false);
    percent_->setObjectName(QStringLiteral("progressPercent"));
    noData_->setObjectName(QStringLiteral("noDataNotice"));
    noData_->setWordWrap(true);
    noData_->setAlignment(Qt::AlignCenter);
    stop_->setObjectName(QStringLiteral("stopButton"));

    auto* row = new QHBoxLayout(progressRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(ui::defaultSpacing);
    row->addWidget(bar_, 1);
    row->addWidget(percent_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(ui::defaultPadding, ui::defaultPadding, ui::defaultPadding, ui::defaultPadding);
    layout->setSpacing(ui::defaultPadding);
    layout->addWidget(title_);
    layout->addWidget(progressRow_);
    layout->addWidget(noData_);
    layout->addWidget(stop_, 0, Qt::AlignHCenter);

    // Only raises the session's stop flag: the scan worker sends the stop command.
    connect(stop_, &QPushButton::clicked, this, [this] { manager_.stopScan(); });
    connect(&manager_, &ScanManager::scanStatusChanged, this, [this] { showStatus(); });
    connect(&manager_, &ScanManager::scanProgressChanged, this, [this] { showProgress(); });
    connect(&manager_, &ScanManager::secondsWithoutDataChanged, this, [this] { showStatus(); });
    connect(&manager_, &ScanManager::readingDoneChanged, this, [this] { showStatus(); });
    showStatus();
}

void ProgressCard::showStatus()
{
    const auto status = VekScanStatus(manager_.scanStatus());
    // Starting and reading both count as scanning; any status other than 1 to 4 leaves the title
    // empty.
    const bool scanning = status == VekScanStatus::starting || status == VekScanStatus::reading;
    title_->setText(scanning                                       ? QStringLiteral("Scanning...")
                        : status == VekScanStatus::processingImage ? QStringLiteral("Image Processing...")
                        : status == VekScanStatus::writingFile     ? QStringLiteral("Writing Image File...")
                                                                   : QString());
    progressRow_->setVisible(scanning);
    percent_->setVisible(status == VekScanStatus::reading);
    stop_->setVisible(scanning);
    // Stop stays visible but disabled once the last line is read, even while the status still says
    // reading.
    stop_->setEnabled(!manager_.isReadingDone());
    // The silence counter only matters while reading; in any other status the notice is hidden
    // whatever the manager reports.
    const qint64 silent = status == VekScanStatus::reading ? manager_.secondsWithoutData() : 0;
    noData_->setVisible(silent > 0);
    if (silent > 0) noData_->setText(noDataText(silent));
    // Re-applied after every status change, so leaving reading turns the bar back into a busy
    // indicator.
    showProgress();
}

void ProgressCard::showProgress()
{
    if (VekScanStatus(manager_.scanStatus()) == VekScanStatus::reading) {
        bar_->setRange(0, barSteps);
        // For example, progress 0.4267 gives 426.7 steps, rounded to 427 of 1000.
        bar_->setValue(int(std::lround(usableProgress(manager_.scanProgress()) * barSteps)));
        // The unclamped progress is passed here; progressPercentText only guards against values
        // that are not finite.
        percent_->setText(progressPercentText(manager_.scanProgress()));
    } else {
        // A range of 0 to 0 makes the bar a busy indicator.
        bar_->setRange(0, 0);
    }
}

void ProgressCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // Antialiasing with no pen gives smooth corners and no outline; this fill is the card's only
    // background.
    painter.drawRoundedRect(rect(), cardRadius, cardRadius);
}

} // namespace lumenfield
