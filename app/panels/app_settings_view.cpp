/*
 * Builds the preferences window: a fixed-size tab widget holding the General and Scanner tab views
 * inside a padded layout, with the window title kept in step with the chosen tab.
 * openAppSettingsWindow turns each new view into a self-deleting top-level window with close
 * shortcuts, places it and shows it. A selection made in code goes through setSelectedSettingsTab
 * into the tab widget and comes back through currentChanged to followTab, which alone updates
 * selected_ and emits the change.
 */
#include "app_settings_view.h"

#include "app_settings_general_tab_view.h"
#include "app_settings_scanner_tab_view.h"
#include "panel_style.h"
#include "symbol_icon.h"

#include <QFontInfo>
#include <QScreen>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace lumenfield {

namespace {

constexpr QSize tabSize(500, 300);

QString tabTitle(SettingsTab tab)
{
    // Every tab other than scanner, image included, is titled "General".
    return tab == SettingsTab::scanner ? QStringLiteral("Scanner") : QStringLiteral("General");
}

// Places `window` over the middle of `over`'s window (or of the screen, without one), wholly on that
// screen when it fits.
void centreOver(QWidget* window, const QWidget* over)
{
    // Lays the window out first, so that frameGeometry below has its real fixed size before it is
    // centred.
    window->adjustSize();
    const QWidget* under = over ? over->window() : nullptr;
    // Uses the parent window's screen, so the window opens on the same monitor as its parent.
    const QScreen* screen = under ? under->screen() : window->screen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    frame.moveCenter(under ? under->frameGeometry().center() : available.center());
    // The upper bound is the last left edge at which the whole frame fits, and std::max keeps it
    // at or above the lower bound when the frame is wider than the screen, so clamp always has a
    // valid range. Example: available 0..1919, frame 600 wide, centred at left 1500: bound 1320,
    // so left becomes 1320.
    frame.moveLeft(
        std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() + 1 - frame.width())));
    frame.moveTop(
        std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() + 1 - frame.height())));
    window->move(frame.topLeft());
}

} // namespace

AppSettingsView::AppSettingsView(AppSettings& settings, ScanManager& manager, ClearCalibrationConfirm& confirm,
                                 QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("appSettingsView"));
    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("settingsTabs"));
    tabs_->setFixedSize(tabSize);
    // Icons are two pixels taller than the body font, e.g. 13 px text gives 15 px icons.
    const int iconSize = QFontInfo(ui::bodyFont()).pixelSize() + 2;
    tabs_->setIconSize(QSize(iconSize, iconSize));
    const QColor iconColour = ui::primaryColor(palette());

    auto* general = new AppSettingsGeneralTabView(settings);
    auto* scanner = new AppSettingsScannerTabView(settings, manager, confirm);
    // The tab index is the raw value of its SettingsTab.
    tabs_->addTab(general, symbolIcon(QStringLiteral("gear"), iconColour, iconSize), tabTitle(SettingsTab::general));
    tabs_->addTab(scanner, symbolIcon(QStringLiteral("scanner"), iconColour, iconSize), tabTitle(SettingsTab::scanner));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(ui::defaultPadding, ui::defaultPadding, ui::defaultPadding, ui::defaultPadding);
    layout->addWidget(tabs_);
    // The tab widget's fixed size fixes the view's, whichever tab is shown.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setWindowTitle(tabTitle(selected_));
    // Connected only after both tabs are added, so index changes made while building do not reach
    // followTab.
    connect(tabs_, &QTabWidget::currentChanged, this, &AppSettingsView::followTab);
}

void AppSettingsView::setSelectedSettingsTab(SettingsTab tab)
{
    if (tab == SettingsTab::image) return;
    // Relies on the tab index being the raw SettingsTab value; choosing the tab already shown
    // changes nothing and emits nothing.
    tabs_->setCurrentIndex(static_cast<int>(tab));
}

void AppSettingsView::followTab(int index)
{
    const std::optional<SettingsTab> tab = fromRaw<SettingsTab>(index);
    // An index that maps to no SettingsTab, such as -1, is ignored, and a repeat of the current
    // tab does not signal again.
    if (!tab || *tab == selected_) return;
    selected_ = *tab;
    setWindowTitle(tabTitle(selected_));
    Q_EMIT selectedSettingsTabChanged(selected_);
}

AppSettingsView* openAppSettingsWindow(AppSettings& settings, ScanManager& manager, ClearCalibrationConfirm& confirm,
                                       QWidget* parent)
{
    auto* view = new AppSettingsView(settings, manager, confirm, parent);
    view->setWindowFlag(Qt::Window);
    // The window deletes itself when closed, so the returned pointer is valid only until then.
    view->setAttribute(Qt::WA_DeleteOnClose);
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(key, view);
        QObject::connect(shortcut, &QShortcut::activated, view, &QWidget::close);
    }
    // Placed before show, so the window first appears already in position.
    centreOver(view, parent);
    view->show();
    return view;
}

} // namespace lumenfield
