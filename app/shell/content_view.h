// The main window ("main-window"): the scan and image panels on the left, the preview pane on a dark
// fill in the middle, the output panel on the right, and a toolbar that names the scanner, opens the
// preferences, shows the exposure ratio, starts a preview or a scan and opens the output folder, and
// a menu bar with the preferences, quit and stop commands.
//
// Its working half is the ContentController it owns; the window shows the raw preview of the current
// scan source in the pane and enables the toolbar by the controller's rules. The panels disable
// themselves while the scanner is busy. The shared objects outlive the window.
#pragma once

#include "content_controller.h"
#include "folder_chooser.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QToolButton;

namespace lumenfield {

class AppSettings;
class ImageSettings;
class ImageSettingsView;
class OutputSettings;
class OutputSettingsView;
class PreviewImageView;
class ScanManager;
class ScanSettings;
class ScanSettingsView;

class ContentView : public QMainWindow {
    Q_OBJECT

public:
    // `openSettings` is the Settings button's action.
    ContentView(ScanManager& scanManager, AppSettings& appSettings, ScanSettings& scanSettings,
                ImageSettings& imageSettings, ScanFrameCrop& frameCrop, OutputSettings& outputSettings,
                std::function<void()> openSettings, QWidget* parent = nullptr);

    ContentController& controller() { return *controller_; }
    PreviewImageView* previewPane() const { return pane_; }

    // The text of the exposure indicator: "%.1f" of the ratio in hundredths.
    static QString exposureRatioText(qint64 exposureRatio);
    static const QString& exposureWarning();

    // When the window first appears (after the application options): the three panels' settings in
    // order, the output panel last, then the cached previews.
    void loadSettings(QSettings& store);
    // When it goes: the cached previews, then the three panels' settings.
    void saveSettings(QSettings& store);

    // What the window says while it waits for a flow to end before it closes (empty otherwise).
    QString closingNote() const { return closingNote_; }

Q_SIGNALS:
    // The window is being closed; closing it ends the program. A close asked for during a preview
    // or scan (the window's own, the quit command, a quit of the application) waits for the flow
    // to end as ContentController::finishFlowForQuit says, with its note in the status bar; then
    // the window closes.
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Tab, and the focus leaving a control that is disabled or hidden, go the way the controls are
    // laid out: the toolbar, the left column from top to bottom, the preview, the right column.
    bool focusNextPrevChild(bool next) override;
    // The toolbar stays: no menu to hide it.
    QMenu* createPopupMenu() override { return nullptr; }

private:
    // The panels make some of their controls afresh (rows that come and go), which Qt puts at the end
    // of the focus chain: the chain is laid out again before it is walked.
    std::vector<QWidget*> followLayoutWithFocus();
    // The Preview and Scan buttons: the flow, and where the focus goes when it has ended.
    void startFlow(QWidget* button, bool (ContentController::*start)());
    // Back to the control that had the focus when the flow was started, or else to the button that
    // started it: the panels are disabled during the flow, and the focus would otherwise be left
    // wherever Qt moved it then.
    void restoreFocusAfterFlow();
    void buildToolbar();
    void buildMenus();
    void showActions();
    void showExposureRatio();
    void showPreview();
    // Shows `text` in the status bar, after what it shows already.
    void showNote(const QString& text);

    ScanManager& scanManager_;
    AppSettings& appSettings_;
    ScanSettings& scanSettings_;
    std::function<void()> openSettings_;
    DialogFolderChooser folderChooser_;
    ContentController* controller_;
    ScanSettingsView* scanView_;
    ImageSettingsView* imageView_;
    OutputSettingsView* outputView_;
    PreviewImageView* pane_;
    QLabel* badge_ = nullptr;
    QToolButton* settingsButton_ = nullptr;
    QWidget* exposureIndicator_ = nullptr;
    QLabel* exposureSymbol_ = nullptr;
    QLabel* exposureText_ = nullptr;
    QToolButton* previewButton_ = nullptr;
    QToolButton* scanButton_ = nullptr;
    QToolButton* directoryButton_ = nullptr;
    // The menu bar's commands: the preferences ("Settings...", the platform's preferences shortcut
    // or Ctrl+,), quit (Ctrl+Q: the window closes, which ends the program) and, while a preview or
    // scan is starting or reading and its last line has not come yet, stop (Escape).
    QAction* settingsAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    QAction* stopAction_ = nullptr;
    bool closeWaiting_ = false;
    QString closingNote_;
    QPointer<QWidget> focusBeforeFlow_;
    QPointer<QWidget> flowButton_;
};

} // namespace lumenfield
