/*
 * Turns scan, save and connect failures into the text the windows show. The scan and save messages
 * carry a title and a detail, and the connect and lost-scanner texts are single strings. Each
 * failure's kind picks a fixed sentence, which is filled with the setting a command carried, the
 * image size, the system error text or the driver's own words. File paths pass through
 * breakablePath so that a label can wrap them at each folder. The driver bundle's path on the
 * connect screen is also shortened by shownPath, and loadReason moves the loader's file path after
 * its reason.
 */
#include "failure_messages.h"

#include "se_boundary.h"

#include <QDir>
#include <QStringList>

#include <cstring>

namespace lumenfield {

namespace {

// Added after "No scanner was found." in connectFailureText for the none and noScanner kinds and
// any kind its switch does not handle.
const char* const kCheckConnection = "Please make sure the scanner is turned on, and connected to this computer.";

// What the user set that a command carries.
QString commandName(int command)
{
    // Commands not listed here, the start command among them, fall back to "scan settings";
    // scanFailureMessage words the start command itself before calling this.
    switch (command) {
    case SE_CMD_SOURCE: return QStringLiteral("scan source");
    case SE_CMD_DEPTH: return QStringLiteral("colour depth");
    case SE_CMD_IMAGE_TYPE: return QStringLiteral("colour type");
    case SE_CMD_GAMMA: return QStringLiteral("tone tables");
    case SE_CMD_RESOLUTION: return QStringLiteral("resolution");
    case SE_CMD_SCAN_FRAME: return QStringLiteral("scan frame");
    case SE_CMD_EXPOSURE_RATIO: return QStringLiteral("exposure ratio");
    case SE_CMD_SCAN_QUALITY: return QStringLiteral("scan quality");
    case SE_CMD_CALIBRATION: return QStringLiteral("calibration mode");
    case SE_CMD_IMAGE_INFO: return QStringLiteral("image size");
    default: return QStringLiteral("scan settings");
    }
}

// The words of a driver's answer.
QString words(SEResult code)
{
    // The driver's text for the code comes from resultText as a std::string and is converted for
    // the labels.
    return QString::fromStdString(resultText(code));
}

// A path the label may break after each folder.
QString breakablePath(const QString& path)
{
    // A zero-width space follows each slash, so "/a/b" looks the same but a word-wrapping label
    // may break after either slash.
    QString out = path;
    return out.replace(u'/', QStringLiteral("/\u200B"));
}

// Paths longer than this lose folders from their middle on the connect screen, which has room for a
// few lines only.
constexpr qsizetype kShownPathChars = 120;

// `path` as the connect screen names it: the home folder as "~", and at most kShownPathChars
// characters, the first folder and as many of the last ones as fit, the bundle's name always.
QString shownPath(const QString& path)
{
    QString shown = path;
    const QString home = QDir::homePath();
    // A home of "/" is left alone, as every absolute path would start with it. The trailing slash
    // in the test keeps home "/home/ann" from matching "/home/anna/x".
    if (home != QStringLiteral("/") && (shown == home || shown.startsWith(home + u'/')))
        shown.replace(0, home.size(), QStringLiteral("~"));
    if (shown.size() <= kShownPathChars) return shown;
    const QStringList parts = shown.split(u'/');
    // With fewer than four parts there is no middle folder to drop, so the long path is returned
    // whole.
    if (parts.size() < 4) return shown;
    // For "~/a/b/c/d" the parts are "~", "a", "b", "c", "d" and head is "~/a/…". For an absolute
    // path parts[0] is empty and head is "/first/…".
    const QString head = parts[0] + u'/' + parts[1] + QStringLiteral("/\u2026");
    QString tail = u'/' + parts.last();
    // Folders are added from the one before the last back toward parts[2], stopping at the first
    // that would pass the limit. The last part is kept even when head and it alone exceed the
    // limit.
    for (qsizetype i = parts.size() - 2; i > 1; i--) {
        const QString longer = u'/' + parts[i] + tail;
        if (head.size() + longer.size() > kShownPathChars) break;
        tail = longer;
    }
    return head + tail;
}

// Why the bundle at `bundle` did not load, as the window says it. The loader puts the code file's
// full path before its reason; that file lies in the bundle just named, so its place in the bundle
// follows the reason instead.
QString loadReason(const QString& bundle, const QString& reason)
{
    // A reason that does not begin with the bundle path and a slash is shown unchanged, as is any
    // reason when the bundle is empty.
    if (bundle.isEmpty() || !reason.startsWith(bundle + u'/')) return reason;
    // The search starts at the bundle's length, so a ": " inside the bundle path itself is not
    // taken as the end of the file path.
    const qsizetype colon = reason.indexOf(QStringLiteral(": "), bundle.size());
    if (colon < 0) return reason;
    const QString inBundle = reason.mid(bundle.size() + 1, colon - bundle.size() - 1);
    // Example: bundle "/b" and reason "/b/lib/x.so: not found" give colon 11, inBundle "lib/x.so",
    // and "not found (lib/x.so)" with a break point after the slash.
    return QStringLiteral("%1 (%2)").arg(reason.mid(colon + 2), breakablePath(inBundle));
}

} // namespace

FailureMessage scanFailureMessage(const ScanFailure& failure, ScanMode mode)
{
    using Kind = ScanFailure::Kind;
    // A stopped scan gets an empty message, with no title, so the stopped case in the switch below
    // is never reached.
    if (failure.kind == Kind::stopped) return {};
    FailureMessage message;
    message.title =
        mode == ScanMode::preview ? QStringLiteral("The preview failed.") : QStringLiteral("The scan failed.");
    switch (failure.kind) {
    case Kind::none:
    case Kind::stopped: message.detail = QStringLiteral("The scan gave no image."); break;
    case Kind::alreadyRunning: message.detail = QStringLiteral("Another scan is still running."); break;
    case Kind::noScanner: message.detail = QStringLiteral("No scanner is connected."); break;
    case Kind::unusableSettings:
        message.detail = QStringLiteral("The scan settings cannot be used: check the scan source, the resolution and "
                                        "the scan frame.");
        break;
    case Kind::frameOffArea:
        message.detail = QStringLiteral("No part of the scan frame lies on the area that this scan source scans. Draw "
                                        "the frame on the preview of this source, then scan again.");
        break;
    case Kind::refused:
        // A refused start gets its own sentence; any other refused command names the setting it
        // carried. Both are followed by the driver's words for the code.
        message.detail = (failure.command == SE_CMD_START_SCAN
                              ? QStringLiteral("The scanner did not start the scan. ")
                              : QStringLiteral("Setting the %1 failed. ").arg(commandName(failure.command))) +
            words(failure.code);
        break;
    // A lost device shows only the driver's words, with no sentence of its own.
    case Kind::deviceLost: message.detail = words(failure.code); break;
    case Kind::badImageInfo:
        message.detail = QStringLiteral("The scanner reported an image size that cannot be read (%1 × %2 pixels, %3 "
                                        "bytes a line).")
                             .arg(failure.width)
                             .arg(failure.height)
                             .arg(failure.rowBytes);
        break;
    case Kind::noMemory: message.detail = QStringLiteral("There is not enough memory for the scanned image."); break;
    case Kind::readFailed:
        message.detail = QStringLiteral("Reading the image from the scanner failed. ") + words(failure.code);
        break;
    case Kind::noDataFolder:
        message.detail = QStringLiteral("The application's data folder could not be made, so the scanned image has "
                                        "nowhere to go.");
        break;
    case Kind::writeFailed:
        message.detail =
            QStringLiteral("The scanned image could not be written to %1.").arg(breakablePath(failure.path));
        break;
    }
    return message;
}

// Both notices may apply. The early end sets the title first, and a lost copy sets the title only
// when it is still empty. The sentences are joined by a line break. With neither, title and detail
// stay empty, and copy kinds other than writeFailed and noDataFolder add nothing.
FailureMessage keptImageMessage(ScanMode mode, const ScanLines& lines, const ScanFailure& copy)
{
    using Kind = ScanFailure::Kind;
    const bool preview = mode == ScanMode::preview;
    const bool copyLost = copy.kind == Kind::writeFailed || copy.kind == Kind::noDataFolder;
    FailureMessage message;
    QStringList sentences;
    if (lines.endedEarly()) {
        message.title = preview ? QStringLiteral("The preview ended early.") : QStringLiteral("The scan ended early.");
        sentences << QStringLiteral("The scanner ended the %1 after %2 of %3 lines; below them the image is white.")
                         .arg(preview ? QStringLiteral("preview") : QStringLiteral("scan"))
                         .arg(lines.read)
                         .arg(lines.expected);
    }
    if (copyLost) {
        if (message.title.isEmpty())
            message.title = preview ? QStringLiteral("The preview could not be stored.")
                                    : QStringLiteral("The raw copy of the scan could not be kept.");
        const QString where = copy.kind == Kind::noDataFolder
            ? QStringLiteral("The application's data folder could not be made.")
            : QStringLiteral("Writing %1 failed: %2.")
                  .arg(breakablePath(copy.path),
                       copy.error != 0 ? QString::fromLocal8Bit(std::strerror(copy.error))
                                       : QStringLiteral("the file could not be written"));
        sentences << where +
                (preview ? QStringLiteral(" The preview is shown all the same.")
                         : QStringLiteral(" The scan is processed and saved all the same."));
    }
    message.detail = sentences.join(u'\n');
    return message;
}

FailureMessage saveFailureMessage(const QString& path, int error)
{
    FailureMessage message;
    message.title = QStringLiteral("The scan could not be saved.");
    // An error of 0 is worded as a failure to encode the image rather than a system error.
    const QString reason =
        error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("the image could not be encoded");
    message.detail = QStringLiteral("Writing %1 failed: %2.\nChoose another folder to save the scan in, or discard "
                                    "the scan.")
                         .arg(breakablePath(path), reason);
    return message;
}

QString connectFailureText(const ConnectFailure& failure)
{
    using Kind = ConnectFailure::Kind;
    switch (failure.kind) {
    case Kind::driverNotLoaded: {
        // The full bundle path goes to loadReason, which must match it against the start of the
        // reason. Only the shown copy is shortened by shownPath.
        const QString bundle = QString::fromStdString(failure.path);
        return QStringLiteral("The scanner driver could not be loaded from %1: %2.")
            .arg(breakablePath(shownPath(bundle)), loadReason(bundle, QString::fromStdString(failure.detail)));
    }
    case Kind::scannerBusy:
        return QStringLiteral("The scanner is in use by another program. Close that program, then press Connect.");
    case Kind::scannerNotOpened:
        // When the driver gave an answer, its words replace the whole sentence, including the
        // advice to turn the scanner off and on.
        if (failure.answer) return words(*failure.answer);
        return QStringLiteral("The scanner was found but could not be opened: %1. Turn it off and on again, then "
                              "press Connect.")
            .arg(QString::fromStdString(failure.detail));
    case Kind::none:
    case Kind::noScanner: break;
    }
    return QStringLiteral("No scanner was found. ") + QLatin1String(kCheckConnection);
}

QString lostScannerText(const ScanFailure& failure)
{
    // Only the driver's words for the failure's code are used; the failure's kind is not read.
    return words(failure.code);
}

} // namespace lumenfield
