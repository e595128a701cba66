// Erasing the scanner's calibration data from the Scanner tab, on the fake driver: the question,
// the command and where it runs, the printed outcome, and the real question box.
#include "app_settings.h"
#include "app_settings_scanner_tab_view.h"
#include "clear_calibration_confirm.h"
#include "fake_driver.h"
#include "gui_test.h"
#include "scan_manager.h"
#include "stdout_capture.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

using namespace lumenfield;

namespace {

using fake::FakeDriver;
using namespace std::chrono_literals;

// Answers as scripted, after running `before` (while the question would be open).
class FakeConfirm : public ClearCalibrationConfirm {
public:
    // The scripted reply that confirmClear hands back to the tab; asked counts how many times the
    // question was put.
    bool answer = true;
    // Runs inside confirmClear before the answer is returned, so a test can change state while the
    // question is still open; an empty function is skipped.
    std::function<void()> before;
    int asked = 0;

    // Counts the call, runs before, then returns answer, so anything before changes is already in
    // effect when the tab acts on the answer.
    bool confirmClear(QWidget*) override
    {
        asked++;
        if (before) before();
        return answer;
    }
    // The outcomes told, in order.
    QStringList results;
    QList<bool> cleared;
    // Each outcome adds one entry to both lists, so cleared[i] and results[i] always describe the
    // same erase.
    void showClearResult(QWidget*, bool done, const QString& text) override
    {
        cleared << done;
        results << text;
    }
};

// The erase commands: code 168, verb 3, value 0.
std::vector<fake::Call> erases()
{
    // Keeps only the calibration calls that carry the set verb and the erase value, so other
    // calibration traffic does not count as an erase.
    std::vector<fake::Call> out;
    for (const fake::Call& call : FakeDriver::instance().calls(SE_CMD_CALIBRATION))
        if (call.verb == SE_VERB_SET && call.value == SE_CALIBRATION_ERASE) out.push_back(call);
    return out;
}

// The lines expected on stdout; output->lines counts how often each one appears.
const std::string cleared = "Calibration data cleared";
const std::string failed = "Failed to clear calibration data";

} // namespace

class ClearCalibrationTest : public QObject {
    Q_OBJECT

private:
    // The fake driver is one shared instance, so init resets it for every test.
    FakeDriver& driver = FakeDriver::instance();
    std::optional<fake::DriverFolder> folder;
    std::shared_ptr<QuorvaneScanner> scanner;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ScanManager> manager;
    FakeConfirm confirm;
    std::unique_ptr<AppSettingsScannerTabView> tab;
    // Emplaced last in init, after clearTrace, so only output produced by the test itself is
    // captured; cleanup resets it first.
    std::optional<StdoutCapture> output;

    // Looked up by object name on every call, so it always finds the button of the current tab.
    QToolButton* clearButton() const { return tab->findChild<QToolButton*>(QStringLiteral("clearCalibrationButton")); }
    // Clicks Clear and waits until the worker has run what it queued and its answer is handled.
    void clickClear()
    {
        clearButton()->click();
        // The worker is drained first, and only then are GUI events processed, so whatever the
        // worker posts back is already queued when processEvents runs.
        manager->waitForWorker();
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    // Builds a fresh setup for each test: an empty driver state, a folder with one fake driver
    // that must load, a ready status, a blank confirm, and a trace cleared so setup calls are not
    // counted as erases.
    void init()
    {
        driver.reset();
        folder.emplace();
        folder->add("FakeAlpha");
        scanner = std::make_shared<QuorvaneScanner>(folder->path());
        QVERIFY(scanner->loadDriver());
        settings = std::make_unique<AppSettings>();
        manager = std::make_unique<ScanManager>();
        manager->setScanner(scanner);
        manager->setScanStatus(rawValue(VekScanStatus::ready));
        // Assigning a new FakeConfirm drops the counters, the results and any before function left
        // by the previous test.
        confirm = FakeConfirm();
        tab = std::make_unique<AppSettingsScannerTabView>(*settings, *manager, confirm);
        driver.clearTrace();
        output.emplace();
    }
    // Tears down in reverse order, with the tab before the manager it refers to and the driver
    // unloaded before its folder goes; settings is only replaced by the next init.
    void cleanup()
    {
        output.reset();
        tab.reset();
        manager.reset();
        scanner->unloadDriver();
        scanner.reset();
        folder.reset();
    }

    void answersAndOutcomes()
    {
        // A refusal must ask once and then send nothing to the driver and print nothing.
        confirm.answer = false;
        clickClear();
        QVERIFY(confirm.asked == 1 && erases().empty() && output->text().empty());

        confirm.answer = true;
        clickClear();
        QCOMPARE(erases().size(), std::size_t(1));
        QCOMPARE(erases()[0].record, uint64_t(0));
        QCOMPARE(output->lines(cleared), 1);
        // After a successful erase the settings read back smart as the calibration mode.
        QCOMPARE(settings->calibrationMode(), VekCalibrationMode::smart);
        // Only the driver's 1 is success.
        for (int16_t answer : {int16_t(SE_ERR_CALIBRATION_FILE), int16_t(0)}) {
            // Scripts the driver's next answer to the erase. The file error and 0 both count as
            // failures, so after this loop there are 3 erases, 1 cleared line and 2 failed lines;
            // a 0 is reported with the text for SE_NOT_SUPPORTED.
            driver.reply(SE_CMD_CALIBRATION, SE_VERB_SET, answer);
            clickClear();
        }
        QCOMPARE(erases().size(), std::size_t(3));
        QCOMPARE((std::pair{output->lines(cleared), output->lines(failed)}), (std::pair{1, 2}));
        // Each erase ends with words for the user, a refusal with the words of the driver's answer.
        QCOMPARE(confirm.cleared, (QList<bool>{true, false, false}));
        QCOMPARE(confirm.results,
                 (QStringList{QStringLiteral("The calibration data were cleared."),
                              QStringLiteral("The calibration data could not be cleared. ") +
                                  QString::fromStdString(resultText(SEResult(SE_ERR_CALIBRATION_FILE))),
                              QStringLiteral("The calibration data could not be cleared. ") +
                                  QString::fromStdString(resultText(SEResult(SE_NOT_SUPPORTED)))}));
    }

    void scannerGoneBeforeTheAnswer()
    {
        // Removes the scanner while the question is open: nothing may reach the driver, nothing is
        // printed, but the user is still told why the erase did not happen.
        confirm.before = [this] { manager->setScanner(nullptr); };
        clickClear();
        QVERIFY(confirm.asked == 1 && driver.traceSize() == 0 && output->text().empty());
        QCOMPARE(confirm.results,
                 QStringList{QStringLiteral("The calibration data could not be cleared: no scanner is connected.")});
    }

    void eraseDuringAScanWaitsBehindIt()
    {
        // None of these statuses disables the button.
        for (qint64 status : {0, 1, 2, 3, 4, 5, 7}) {
            manager->setScanStatus(status);
            QVERIFY(clearButton()->isEnabled());
        }
        // The scan is held in its last read until the test lets it go, so it is certainly running
        // while the erase is asked for, however slowly either thread runs.
        driver.scan.geometry = SEImageInfo{8, 400, 24};
        driver.scan.linesPerRead = 40;
        driver.scan.silentAtLine = 360;
        std::promise<std::thread::id> worker;
        std::future<std::thread::id> workerId = worker.get_future();
        std::promise<bool> scanned;
        std::future<bool> scanDone = scanned.get_future();
        // Runs the scan on the worker, records that thread's id, and reports through scanned
        // whether the scan returned a value.
        manager->runOnWorker([&] {
            worker.set_value(std::this_thread::get_id());
            scanned.set_value(manager
                                  ->scan(ScanSettings().values(), ScanMode::preview, 100, VekScanQuality::quality,
                                         VekCalibrationMode::smart)
                                  .has_value());
        });
        // Waits, for up to 60 seconds, until the driver is held and so the scan is known to be
        // running.
        QTRY_VERIFY_WITH_TIMEOUT(driver.silent(), 60000);

        // The timer only ticks while the GUI event loop keeps running, so three ticks show that
        // the click did not block.
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ticks++; });
        timer.start(5);
        clearButton()->click(); // returns at once: the erase waits on the worker
        // The window goes on while the erase waits behind the scan.
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, 60000);
        // The scan is still unfinished, so the erase is still queued behind it.
        QVERIFY(scanDone.wait_for(0s) != std::future_status::ready);
        // Releases the held read so the scan can end, after which the queued erase runs.
        driver.passOneRead();
        QTRY_VERIFY_WITH_TIMEOUT(output->lines(cleared) == 1, 60000);
        QVERIFY(scanDone.get());

        const std::vector<std::string> trace = driver.compactTrace();
        // In the trace, the entry the test calls stop must come before the erase, and both run on
        // the worker thread rather than the test thread.
        const auto stop = std::find(trace.begin(), trace.end(), "33/3:0");
        const auto erase = std::find(trace.begin(), trace.end(), "168/3:0");
        QVERIFY(stop != trace.end() && erase != trace.end());
        QVERIFY(stop < erase);
        const std::thread::id scanThread = workerId.get();
        QVERIFY(scanThread != std::this_thread::get_id());
        QCOMPARE(driver.calls(SE_CMD_STOP_SCAN).at(0).thread, scanThread);
        QCOMPARE(erases().at(0).thread, scanThread);
    }

    void theQuestionBox()
    {
        // Uses the real message box, so the box is opened modally by the click itself.
        ClearCalibrationMessageBox question;
        AppSettingsScannerTabView asking(*settings, *manager, question);
        // Read while the box is open (buttons left to right), then answered with Cancel.
        QStringList seen;
        // A zero-delay timer fires inside the modal box's own event loop; if no modal widget is
        // found, seen stays empty and the comparison below fails.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            saveSnapshot(box, QStringLiteral("clear-confirm"));
            QList<QAbstractButton*> buttons = box->buttons();
            // Sorts the buttons by their x position inside the box so they are read left to right,
            // whatever order buttons() gives them in.
            std::sort(buttons.begin(), buttons.end(), [box](QAbstractButton* a, QAbstractButton* b) {
                return a->mapTo(box, QPoint()).x() < b->mapTo(box, QPoint()).x();
            });
            const auto textOf = [](QAbstractButton* button) { return button ? button->text() : QString(); };
            seen << box->text() << box->informativeText() << QString::number(box->icon())
                 << QString::number(box->windowModality()) << textOf(box->defaultButton())
                 << textOf(box->escapeButton());
            for (QAbstractButton* button : buttons) seen << button->text();
            // Clicking the escape button answers Cancel, which must lead to no erase and no
            // printed outcome.
            box->escapeButton()->click();
        });
        asking.findChild<QToolButton*>(QStringLiteral("clearCalibrationButton"))->click();
        manager->waitForWorker();
        QCoreApplication::processEvents();
        // The expected order is the text, the informative text, the icon, the modality, the
        // default button, the escape button, and then each button from left to right.
        QCOMPARE(seen,
                 (QStringList{"The action will delete the sets of calibration data, are you sure to preform it?",
                              "Calibration data is essential for Smart Mode scanning. It will be recreated with "
                              "new scans if not available.",
                              QString::number(QMessageBox::Warning), QString::number(Qt::ApplicationModal), "Perform",
                              "Cancel", "Perform", "Cancel"}));
        QVERIFY(erases().empty());
        QCOMPARE(output->lines(cleared) + output->lines(failed), 0);
    }
};

LF_GUI_TEST_MAIN(ClearCalibrationTest)
#include "test_clear_calibration.moc"
