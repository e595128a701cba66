// The application's one scan session, shared by every window: it owns the scanner object,
// publishes whether there is one, the state of the scan and the fraction of lines read, and runs a
// preview or a final scan from the settings to the raw image file "raw_image.tiff" in the
// application's data folder.
//
// Threads. The object lives on the GUI thread, and every change of a published property is made
// there: the scan posts its changes in order and never waits for them. scan() runs on the one scan
// worker thread the object owns (runOnWorker), and every driver call of a scan is made on it; the
// host device layer's lock keeps other driver calls from interleaving. stopScan() only raises a
// flag: the worker sends the stop command itself, after the read in flight has returned.
//
// While a scan runs, the session counts the seconds since the scanner last gave something (the
// start of the scan, then each block of lines), so that the window can say when it has fallen
// silent. Only a scanner silent that long is given up on when the user stops: the driver takes a
// scanner whose transfer the host gave up for one that no longer answers, and talks to it again
// only once it is connected anew.
#pragma once

#include "enumerations.h"
#include "quorvane_scanner.h"
#include "scan_settings.h"
#include "scanner_enumerations.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <vips/vips8>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lumenfield {

// The raw image file of the last scan, in the application's data folder.
inline constexpr char kRawImageFileName[] = "raw_image.tiff";

// Whether a scan status (a VekScanStatus raw value) keeps the scan controls and the settings panels
// disabled: a scan starting or reading, or its image being processed or written.
inline bool isScannerBusy(qint64 status)
{
    return isBusy(VekScanStatus(status));
}

// Whole seconds without data from the scanner from which the window says so while the lines are
// read, and from which a stop gives up what the driver waits on the scanner for.
inline constexpr qint64 kNoDataNoticeSeconds = 10;

// The time on a clock that only goes forward; the session counts the seconds without data on it.
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// Why a scan gave no raw image, for the window's message (the printed lines stay as they were).
struct ScanFailure {
    enum class Kind {
        none,             // the scan gave its image
        stopped,          // the user stopped it, whatever the driver answered meanwhile: nothing to report
        alreadyRunning,   // another scan was running
        noScanner,        // no scanner object
        unusableSettings, // settings that no command could carry (unknown source, empty frame...)
        frameOffArea,     // nothing of the frame lies on the area that the source scans
        refused,          // the driver refused `command` with `code`
        deviceLost,       // the scanner is gone (`code`, `command` as for refused or 34 for a read)
        badImageInfo,     // the driver's image size (`width` × `height`, `rowBytes`) cannot be read into
        noMemory,         // no memory for the image
        readFailed,       // a read of lines failed with `code`
        noDataFolder,     // the application's data folder could not be made
        writeFailed,      // the raw image file at `path` could not be written (errno `error`, 0 unknown)
    };
    Kind kind = Kind::none;
    int command = 0;
    SEResult code{SE_NOT_SUPPORTED};
    qint64 width = 0, height = 0, rowBytes = 0;
    QString path;
    int error = 0;
};

// How much of its image a scan that read one got: the scanner may end a page before its last line,
// and the image is white below the lines it delivered.
struct ScanLines {
    qint64 read = 0;
    qint64 expected = 0;
    bool endedEarly() const { return read < expected; }
};

// Whether a driver answer means the scanner cannot be used until it is connected anew: it has gone
// (unplugged, switched off), or it stopped answering earlier and the driver no longer talks to it.
// A failed transfer (a time-out, a stall) is not: the scanner may still be there, and the next try
// may work.
bool isDeviceLostCode(int code);
// The failure of a scan whose `command` the driver answered with `answer`: the scanner gone, or
// `otherwise`. The one place where a host library result becomes a scan's failure.
ScanFailure commandFailure(int command, SEResult answer, ScanFailure::Kind otherwise);

class ScanManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::shared_ptr<QuorvaneScanner> scanner READ scanner WRITE setScanner NOTIFY scannerChanged)
    Q_PROPERTY(double scanProgress READ scanProgress WRITE setScanProgress NOTIFY scanProgressChanged)
    Q_PROPERTY(qint64 scanStatus READ scanStatus WRITE setScanStatus NOTIFY scanStatusChanged)
    Q_PROPERTY(qint64 secondsWithoutData READ secondsWithoutData NOTIFY secondsWithoutDataChanged)
    Q_PROPERTY(bool readingDone READ isReadingDone NOTIFY readingDoneChanged)

public:
    // No scanner object, progress 0, status 7 (not connected).
    explicit ScanManager(QObject* parent = nullptr);
    // Stops a running scan and waits for the worker, as shutDown does without unloading.
    ~ScanManager() override;

    // Any thread may read the scanner; it is set on the GUI thread.
    std::shared_ptr<QuorvaneScanner> scanner() const;
    void setScanner(std::shared_ptr<QuorvaneScanner> scanner);
    // Fraction of the image's lines read, 0 to 1. Read and set on the GUI thread.
    double scanProgress() const { return scanProgress_; }
    void setScanProgress(double progress);
    // A VekScanStatus raw value. Read and set on the GUI thread; the windows set 0, 3 and 4.
    qint64 scanStatus() const { return scanStatus_; }
    void setScanStatus(qint64 status);
    // The geometry of the current or last started scan.
    // Kept though nothing calls it yet.
    EIMAGEINFO imageInfo() const;
    // While the status is 2 (reading): the whole seconds since image data last came (or since
    // reading began) once they reach kNoDataNoticeSeconds, counted on each second; else 0. GUI
    // thread.
    qint64 secondsWithoutData() const { return secondsWithoutData_; }
    // The clock the seconds without data are counted on (the steady clock by default); for tests.
    // GUI thread.
    void setClock(SteadyClock clock);
    // The running scan has read its last line: a stop no longer ends it, and what it read goes on
    // to be written (and, in a final scan, processed and saved). False again when the next scan
    // starts. GUI thread.
    bool isReadingDone() const { return readingDone_; }

    // Declared for the windows; the session never changes it.
    ScanMode scanMode = ScanMode::preview;

    // Runs one scan and answers the path of the raw image it wrote, or none when the scan failed,
    // was stopped or could not be written (with a printed line). Call it on the worker thread;
    // `settings` is a snapshot taken on the GUI thread. A preview scans the scanner's whole area at
    // the preview resolution; a final scan the frame drawn on the preview at the set resolution.
    // A scan ends with status 5 and progress 0 however it ends. While one runs, another answers none
    // at once with "Scan already running" and changes nothing. With `image`, a scan that wrote its
    // file also hands over the image it wrote, in memory (the 8-bit image reading the file back
    // gives), so that it need not be read back; the scan keeps no copy. The raw file is only a copy
    // of that image: when it cannot be written (the data folder read-only or full) the image is
    // handed over all the same, the answer is none and lastFailure says why the file is missing.
    std::optional<QString> scan(const ScanSettings::Values& settings, ScanMode mode, qint64 exposureRatio,
                                VekScanQuality scanQuality, VekCalibrationMode calibrationMode,
                                std::optional<vips::VImage>* image = nullptr);
    // Why the last scan gave no raw file; kind none after a success. Read it on the worker right
    // after scan() returned.
    ScanFailure lastFailure() const;
    // The lines the last scan read of its image (both 0 when it read none). Read it on the worker
    // right after scan() returned.
    ScanLines lastLines() const;
    // Asks a running scan to stop at its next test, then posts progress 0 and status 5; gives
    // whether a running scan was asked to stop. The scan ends once the driver's call in flight
    // returns: at once from a scanner that answers, which stays usable; from one that has sent
    // nothing for kNoDataNoticeSeconds (counted on the session's clock) the driver is asked to give
    // its wait up, at once when it has been silent that long already. A scan that has read its last
    // line is not stopped: nothing changes, and it gives false. Without a scan it posts progress 0
    // and status 5 all the same. Any thread; returns at once and never calls the driver.
    bool stopScan();
    // As stopScan, but the driver is asked to give up its wait at once, whatever the scanner does
    // (also for a scan whose stop waits for that), and without a running scan it changes nothing:
    // for the end of the program, after which the scanner is connected anew anyway.
    bool abandonScan();

    // Queues `work` on the scan worker thread; it runs after every task queued before it. Every
    // driver call the windows cause (connecting, previews and scans, clearing calibration data,
    // unloading at quit) goes through here, so the GUI thread never waits on the driver.
    void runOnWorker(std::function<void()> work);
    // Returns once every task queued so far has run.
    void waitForWorker();
    // For the end of the program, within a few seconds whatever the scanner does: stops a running
    // scan as abandonScan does, lets every task queued so far run while the driver gives up
    // whatever it waits on the scanner for (a connect or an erase as well), then unloads the
    // scanner object's driver on the worker. GUI thread.
    void shutDown();

Q_SIGNALS:
    void scannerChanged(const std::shared_ptr<QuorvaneScanner>& scanner);
    void scanProgressChanged(double progress);
    void scanStatusChanged(qint64 status);
    void secondsWithoutDataChanged(qint64 seconds);
    void readingDoneChanged(bool done);
    // After any property's own signal.
    void changed();

private:
    struct Run;
    std::optional<QString> runScan(Run& run, const ScanSettings::Values& settings, ScanMode mode, qint64 exposureRatio,
                                   VekScanQuality scanQuality, VekCalibrationMode calibrationMode);
    bool readBlocks(Run& run);
    // The worker's mark that the last line has been read; false when a stop came first.
    bool markImageComplete();
    bool stop(bool letGoNow);
    // While on, the driver gives up every wait on the scanner, whatever the worker runs.
    void setLettingGo(bool on);
    // The driver gives up what it waits on the scanner for, while a stop of the running scan is
    // pending.
    void giveUp();
    // A pending stop gives up once the scanner has been silent for kNoDataNoticeSeconds.
    void checkGiveUp();
    void updateSilenceTimer();
    void postProgress(double progress);
    void postStopped();
    void setSecondsWithoutData(qint64 seconds);
    void setReadingDone(bool done);
    // The scanner gave something (a scan started, reading began, a block of lines came) now.
    void noteData();
    void countSilence();
    template <typename Change> void post(Change change);

    mutable std::mutex mutex_; // guards scanner_, imageInfo_, lastFailure_ and lastLines_
    std::shared_ptr<QuorvaneScanner> scanner_;
    EIMAGEINFO imageInfo_;
    ScanFailure lastFailure_;
    ScanLines lastLines_;
    double scanProgress_ = 0.0;
    qint64 scanStatus_ = rawValue(VekScanStatus::notConnected);
    qint64 secondsWithoutData_ = 0;
    bool readingDone_ = false;
    SteadyClock clock_ = [] { return std::chrono::steady_clock::now(); };
    std::chrono::steady_clock::time_point lastData_;
    QTimer silenceTimer_;        // once a second while a scan is starting or reading, or its stop is pending
    bool giveUpPending_ = false; // a stop waits for the scanner to fall silent before giving up
    std::atomic<bool> running_{false};
    // Between a stop and the mark of the last line: whichever comes first decides.
    std::mutex stopMutex_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> imageComplete_{false};
    bool lettingGo_ = false; // guarded by stopMutex_
    QThreadPool worker_;
};

} // namespace lumenfield
