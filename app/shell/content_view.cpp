/*
 * Builds the main window and keeps it in step with its ContentController. The constructor lays out
 * three columns (settings panels, a dark preview area, the output panel), then builds the toolbar
 * and menus, and only then wires the signals, because the show methods touch the widgets those
 * builders create. The controller reports its changes through signals, and each one is answered by
 * re-reading the controller's rules. Around a flow, the window remembers where the focus was and
 * brings it back at the end. A close during a flow is refused and retried once the flow has ended.
 */
#include "content_view.h"

#include "app_settings.h"
#include "focus_order.h"
#include "image_settings_view.h"
#include "output_settings.h"
#include "output_settings_view.h"
#include "panel_style.h"
#include "preview_image_view.h"
#include "progress_card.h"
#include "scan_manager.h"
#include "scan_settings_view.h"
#include "symbol_icon.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QHBoxLayout>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace lumenfield {

namespace {

// The panels' own width; the column adds the padding on both sides, so its fixed width is 400 + 2
// × ui::defaultPadding.
constexpr int kColumnWidth = 400;
// Side of every toolbar symbol, used both as the buttons' icon size and when rendering each icon
// and the exposure pixmap.
constexpr int kSymbolSize = 18;

// A column of panels 400 wide, padded on every side, the panels at its top.
QWidget* makeColumn(const char* name, std::initializer_list<QWidget*> panels)
{
    auto* column = new QWidget;
    column->setObjectName(QLatin1String(name));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(ui::defaultPadding, ui::defaultPadding, ui::defaultPadding, ui::defaultPadding);
    layout->setSpacing(16);
    for (QWidget* panel : panels) layout->addWidget(panel);
    // The stretch takes all spare height, so the panels stay packed at the top instead of
    // spreading out.
    layout->addStretch();
    column->setFixedWidth(kColumnWidth + 2 * ui::defaultPadding);
    return column;
}

// A named button with its text beside an 18 × 18 icon; the caller sets the icon and the click
// action.
QToolButton* makeToolButton(const char* name, const QString& text)
{
    auto* button = new QToolButton;
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(kSymbolSize, kSymbolSize));
    return button;
}

// Two of these sit in the toolbar and share its free width equally, which puts Preview and Scan
// between the left items and Directory at the far end.
QWidget* makeSpacer()
{
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return spacer;
}

} // namespace

// The controller is parented to the window, so it is destroyed with it. The first showActions,
// showExposureRatio and showPreview calls set the initial state, since the connected signals only
// fire on later changes.
ContentView::ContentView(ScanManager& scanManager, AppSettings& appSettings, ScanSettings& scanSettings,
                         ImageSettings& imageSettings, ScanFrameCrop& frameCrop, OutputSettings& outputSettings,
                         std::function<void()> openSettings, QWidget* parent)
    : QMainWindow(parent)
    , scanManager_(scanManager)
    , appSettings_(appSettings)
    , scanSettings_(scanSettings)
    , openSettings_(std::move(openSettings))
    , controller_(
          new ContentController(scanManager, appSettings, scanSettings, imageSettings, frameCrop, outputSettings, this))
{
    setObjectName(QStringLiteral("main-window"));
    setWindowTitle(QString());
    // Replaces the controller's default question box with one parented to this window.
    controller_->setSaveDialogs(std::make_shared<MessageBoxSaveDialogs>(this));

    scanView_ = new ScanSettingsView(scanSettings, scanManager);
    imageView_ = new ImageSettingsView(imageSettings, scanSettings, scanManager);
    outputView_ = new OutputSettingsView(outputSettings, appSettings, scanManager, folderChooser_);

    auto* previewArea = new QWidget;
    previewArea->setObjectName(QStringLiteral("previewArea"));
    previewArea->setMinimumSize(600, 800);
    previewArea->setPalette(QPalette(QColor::fromRgbF(0.19f, 0.19f, 0.21f)));
    previewArea->setAutoFillBackground(true);
    pane_ = new PreviewImageView(scanManager, scanSettings, imageSettings, frameCrop);
    auto* previewLayout = new QVBoxLayout(previewArea);
    previewLayout->setContentsMargins(16, 16, 16, 16);
    previewLayout->addWidget(pane_);

    auto* central = new QWidget;
    auto* columns = new QHBoxLayout(central);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(ui::defaultSpacing);
    columns->addWidget(makeColumn("leftColumn", {scanView_, imageView_}));
    // Stretch factor 1: the preview area takes all the width left over by the two fixed-width
    // columns.
    columns->addWidget(previewArea, 1);
    columns->addWidget(makeColumn("rightColumn", {outputView_}));
    setCentralWidget(central);

    // Must come before the connections and the first showActions, which dereference the buttons
    // and actions these create.
    buildToolbar();
    buildMenus();

    connect(controller_, &ContentController::actionStateChanged, this, &ContentView::showActions);
    connect(controller_, &ContentController::flowBusyChanged, this, [this](bool busy) {
        // Only the end of a flow matters here; the start disables things through
        // actionStateChanged instead.
        if (busy) return;
        // The stopping text is cleared only if it is still the shown message, so a note that
        // replaced it in the meantime survives.
        if (statusBar()->currentMessage() == stoppingText()) statusBar()->clearMessage();
        restoreFocusAfterFlow();
    });
    // A stop waits for the read in flight, which a scanner that has just fallen silent holds until
    // the session gives it up: meanwhile the window looks stopped but cannot scan yet, and says why.
    connect(&scanManager_, &ScanManager::scanStatusChanged, this, [this](qint64 status) {
        if (VekScanStatus(status) == VekScanStatus::stopped && controller_->isFlowBusy())
            statusBar()->showMessage(stoppingText());
    });
    connect(controller_, &ContentController::rawPreviewChanged, this, &ContentView::showPreview);
    // showPreview ignores which source changed and always shows the current source's preview, so a
    // switch of source and a new preview of it are handled the same way.
    connect(&scanSettings_, &ScanSettings::scanSourceChanged, this, &ContentView::showPreview);
    connect(&appSettings_, &AppSettings::exposureRatioChanged, this, &ContentView::showExposureRatio);
    connect(controller_, &ContentController::noted, this, &ContentView::showNote);
    connect(&outputSettings, &OutputSettings::storedPrefixShortened, this, [this](qsizetype kept) {
        showNote(QStringLiteral("The stored file-name prefix was too long for a file name; only its first %1 "
                                "characters are used.")
                     .arg(kept));
    });
    showActions();
    showExposureRatio();
    showPreview();
}

std::vector<QWidget*> ContentView::followLayoutWithFocus()
{
    // The order is the toolbar's controls, then the central widget's, which is layoutFocusOrder's
    // walk over them.
    std::vector<QWidget*> order = layoutFocusOrder({findChild<QToolBar*>(QStringLiteral("toolbar")), centralWidget()});
    setFocusChain(order);
    return order;
}

void ContentView::showEvent(QShowEvent* event)
{
    // The window starts with the focus on its first control (the toolbar's first button), whichever
    // widget Qt's chain would give it to.
    const std::vector<QWidget*> order = followLayoutWithFocus();
    // Only when nothing has the focus yet; the first control that is enabled and visible is
    // chosen, so a disabled Preview button would hand the focus to the next control.
    if (!focusWidget()) {
        const auto first = std::find_if(order.begin(), order.end(), [this](QWidget* widget) {
            return widget->isEnabled() && widget->isVisibleTo(this);
        });
        if (first != order.end()) (*first)->setFocus(Qt::ActiveWindowFocusReason);
    }
    QMainWindow::showEvent(event);
}

bool ContentView::focusNextPrevChild(bool next)
{
    // Re-laid before every step, because the panels may have recreated rows since the last one.
    followLayoutWithFocus();
    return QMainWindow::focusNextPrevChild(next);
}

void ContentView::startFlow(QWidget* button, bool (ContentController::*start)())
{
    // Taken before the start, which disables the buttons and with them perhaps the focused one.
    QWidget* had = focusWidget();
    // A flow that did not start leaves the remembered focus and button untouched.
    if (!(controller_->*start)()) return;
    // Both are QPointers: a control destroyed during the flow reads as null and is skipped at
    // restore time.
    focusBeforeFlow_ = had;
    flowButton_ = button;
}

void ContentView::restoreFocusAfterFlow()
{
    followLayoutWithFocus();
    // A candidate must still belong to this window, be enabled, be visible and accept focus.
    const auto takes = [this](QWidget* widget) {
        return widget && widget->window() == this && widget->isEnabled() && widget->isVisibleTo(this) &&
            widget->focusPolicy() != Qt::NoFocus;
    };
    // Never left where Qt put it while the panels were disabled (a Reset, at worst); a flow that no
    // button started, or whose control and button are gone or disabled, gives it to Preview.
    for (QWidget* widget : {focusBeforeFlow_.data(), flowButton_.data(), static_cast<QWidget*>(previewButton_)}) {
        if (takes(widget)) {
            widget->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
    // Cleared so that a later flow never falls back on this flow's control.
    focusBeforeFlow_ = nullptr;
    flowButton_ = nullptr;
}

QString ContentView::exposureRatioText(qint64 exposureRatio)
{
    // C's rounding of the binary value: 125 reads 1.2, 95 reads 0.9.
    char text[64];
    // The buffer is ample for any qint64: the largest value prints about 20 characters, and 100
    // reads "1.0".
    std::snprintf(text, sizeof text, "%.1f", double(exposureRatio) / 100.0);
    return QString::fromLatin1(text);
}

const QString& ContentView::exposureWarning()
{
    // Built once on first use; callers get a reference to the same string.
    static const QString text =
        QStringLiteral("Because the exposure is not the normal value, the scanning result may not be accurate.");
    return text;
}

void ContentView::buildToolbar()
{
    auto* bar = new QToolBar;
    bar->setObjectName(QStringLiteral("toolbar"));
    // Fixed in place; together with createPopupMenu returning null, the user cannot move, float or
    // hide it.
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addToolBar(bar);

    // Read from the palette once, at build time; the icons keep these colours.
    const QColor primary = ui::primaryColor(palette());
    const QColor secondary = ui::secondaryColor(palette());

    badge_ = new QLabel;
    badge_->setObjectName(QStringLiteral("productBadge"));
    const QColor fill = ui::gray();
    // Gray fill at 10% alpha behind black text; the colour's RGB components fill the three
    // placeholders.
    badge_->setStyleSheet(QStringLiteral("QLabel { color: black; background: rgba(%1, %2, %3, 10%); padding: 8px; "
                                         "border-radius: 8px; }")
                              .arg(fill.red())
                              .arg(fill.green())
                              .arg(fill.blue()));

    settingsButton_ = makeToolButton("settingsButton", QStringLiteral("Settings"));
    settingsButton_->setIcon(symbolIcon(QStringLiteral("gearshape.circle.fill"), secondary, kSymbolSize));
    connect(settingsButton_, &QToolButton::clicked, this, [this] {
        // openSettings_ may be empty, and then the button does nothing.
        if (openSettings_) openSettings_();
    });

    exposureIndicator_ = new QWidget;
    exposureIndicator_->setObjectName(QStringLiteral("exposureIndicator"));
    auto* exposureRow = new QHBoxLayout(exposureIndicator_);
    exposureRow->setContentsMargins(8, 8, 8, 8);
    exposureRow->setSpacing(2);
    exposureSymbol_ = new QLabel;
    exposureText_ = new QLabel;
    exposureText_->setObjectName(QStringLiteral("exposureText"));
    exposureText_->setFont(ui::monospacedFont());
    exposureRow->addWidget(exposureSymbol_);
    exposureRow->addWidget(exposureText_);

    previewButton_ = makeToolButton("previewButton", QStringLiteral("Preview"));
    previewButton_->setIcon(symbolIcon(QStringLiteral("eye"), primary, kSymbolSize));
    connect(previewButton_, &QToolButton::clicked, this,
            [this] { startFlow(previewButton_, &ContentController::previewScan); });

    scanButton_ = makeToolButton("scanButton", QStringLiteral("Scan"));
    scanButton_->setIcon(symbolIcon(QStringLiteral("scanner"), primary, kSymbolSize));
    connect(scanButton_, &QToolButton::clicked, this,
            [this] { startFlow(scanButton_, &ContentController::scanImage); });

    directoryButton_ = makeToolButton("openDirectoryButton", QStringLiteral("Directory"));
    directoryButton_->setIcon(symbolIcon(QStringLiteral("folder"), secondary, kSymbolSize));
    connect(directoryButton_, &QToolButton::clicked, this, [this] { controller_->openOutputDirectory(); });

    // Left to right: badge, Settings, exposure indicator, spacer, Preview, Scan, spacer,
    // Directory.
    for (QWidget* item : {static_cast<QWidget*>(badge_), static_cast<QWidget*>(settingsButton_), exposureIndicator_,
                          makeSpacer(), static_cast<QWidget*>(previewButton_), static_cast<QWidget*>(scanButton_),
                          makeSpacer(), static_cast<QWidget*>(directoryButton_)})
        bar->addWidget(item);
}

void ContentView::buildMenus()
{
    const auto shortcut = [](QKeySequence::StandardKey key, const char* fallback) {
        const QKeySequence standard(key);
        // Some platforms have no standard binding for the key; the given text is used then.
        return standard.isEmpty() ? QKeySequence(QLatin1String(fallback)) : standard;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    quitAction_ = file->addAction(QStringLiteral("&Quit"));
    quitAction_->setObjectName(QStringLiteral("quitAction"));
    quitAction_->setShortcut(shortcut(QKeySequence::Quit, "Ctrl+Q"));
    // The roles let a platform move these items into its application menu.
    quitAction_->setMenuRole(QAction::QuitRole);
    // Quit only closes the window, so it passes through closeEvent and waits for a running flow
    // like any other close.
    connect(quitAction_, &QAction::triggered, this, &ContentView::close);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    settingsAction_ = edit->addAction(QStringLiteral("&Settings..."));
    settingsAction_->setObjectName(QStringLiteral("settingsAction"));
    settingsAction_->setShortcut(shortcut(QKeySequence::Preferences, "Ctrl+,"));
    settingsAction_->setMenuRole(QAction::PreferencesRole);
    connect(settingsAction_, &QAction::triggered, this, [this] {
        if (openSettings_) openSettings_();
    });

    QMenu* scan = menuBar()->addMenu(QStringLiteral("S&can"));
    stopAction_ = scan->addAction(QStringLiteral("S&top"));
    stopAction_->setObjectName(QStringLiteral("stopAction"));
    stopAction_->setShortcut(QKeySequence(Qt::Key_Escape));
    // The same as the progress card's Stop: only the session's stop flag.
    connect(stopAction_, &QAction::triggered, this, [this] { scanManager_.stopScan(); });
}

void ContentView::showActions()
{
    badge_->setText(controller_->productName());
    // Settings is blocked while the session scans, but a flow still waiting for its click to take
    // effect does not block it.
    settingsButton_->setEnabled(!controller_->isScanning());
    settingsAction_->setEnabled(!controller_->isScanning());
    const auto status = VekScanStatus(scanManager_.scanStatus());
    // Once the last line is read, the scan goes on to be kept: nothing is left to stop.
    stopAction_->setEnabled((status == VekScanStatus::starting || status == VekScanStatus::reading) &&
                            !scanManager_.isReadingDone());
    // Both buttons also depend on the flow-busy and quitting flags inside the controller, which is
    // why flowBusyChanged also drives actionStateChanged.
    previewButton_->setEnabled(controller_->isPreviewEnabled());
    scanButton_->setEnabled(controller_->isScanEnabled());
}

void ContentView::showExposureRatio()
{
    const qint64 ratio = appSettings_.exposureRatio();
    // Only exactly 100 counts as normal; 125 shows "1.2" in pink, with the warning as its tool
    // tip.
    const bool normal = ratio == 100;
    const QColor colour = normal ? ui::secondaryColor(palette()) : ui::pink();
    exposureSymbol_->setPixmap(symbolIcon(QStringLiteral("microbe"), colour, kSymbolSize).pixmap(kSymbolSize));
    exposureText_->setText(exposureRatioText(ratio));
    QPalette textPalette = exposureText_->palette();
    textPalette.setColor(QPalette::WindowText, colour);
    exposureText_->setPalette(textPalette);
    // An empty tool tip removes any warning left from an earlier ratio.
    exposureIndicator_->setToolTip(normal ? QString() : exposureWarning());
}

void ContentView::showPreview()
{
    pane_->setPreviewImage(controller_->currentRawPreview());
}

void ContentView::loadSettings(QSettings& store)
{
    scanView_->loadScanSettings(store);
    imageView_->loadImageSettings(store);
    // Last: its new-day rule reads the application options.
    outputView_->loadOutputSettings(store);
    // Started before the previews are loaded, so the removal is queued on the worker ahead of the
    // reads.
    controller_->removeTemporariesOfEndedRuns();
    controller_->loadPreviousPreviewImages();
}

void ContentView::showNote(const QString& text)
{
    // Beside a note that is still shown, so that two at the start are both read.
    const QString shown = statusBar()->currentMessage();
    // Two spaces separate the notes: "A" followed by "B" shows "A  B".
    statusBar()->showMessage(shown.isEmpty() ? text : shown + QStringLiteral("  ") + text);
}

void ContentView::saveSettings(QSettings& store)
{
    // First, while the previews are still held, then the settings.
    controller_->savePreviewImages();
    scanView_->saveScanSettings(store);
    imageView_->saveImageSettings(store);
    outputView_->saveOutputSettings(store);
}

void ContentView::closeEvent(QCloseEvent* event)
{
    // An empty note means no flow is running and the window may close now.
    const QString note = controller_->finishFlowForQuit();
    if (!note.isEmpty()) {
        // A quit of the application is refused with it, and comes back as this window's close.
        event->ignore();
        // Kept so closingNote can report it while the window waits.
        closingNote_ = note;
        statusBar()->showMessage(note);
        // Connected only once; repeated close requests during the same flow just refresh the note.
        if (!closeWaiting_) {
            closeWaiting_ = true;
            connect(controller_, &ContentController::flowBusyChanged, this, [this](bool busy) {
                if (!busy)
                    QMetaObject::invokeMethod(
                        this, [this] { close(); }, Qt::QueuedConnection);
            });
        }
        return;
    }
    event->accept();
    // Emitted only when the close is accepted, so listeners never see a close that was refused.
    Q_EMIT closing();
}

} // namespace lumenfield
