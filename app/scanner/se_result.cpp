/*
 * Turns a result code from the scanner driver or the host layers into a sentence for the user,
 * with advice on what to do next. A few shared advice phrases are joined onto the messages that
 * need them. resultText adds the number itself after the words, so a report still carries the
 * exact code even when several codes share one message.
 */
#include "se_result.h"

#include "se_host.h"
#include "se_host_session.h"

namespace lumenfield {

namespace {

// Advice shared by several results.
constexpr char kCheckPower[] = "Check that it is switched on and its cable is plugged in";
constexpr char kTryAgainOrRestart[] =
    "Try again; if it keeps happening, switch the scanner off and on again before the next try.";
constexpr char kStartAgain[] = "Quit the program and start it again.";
constexpr char kInstallAgain[] = "Install the program again.";

// A single switch on the 16-bit code covers the driver's codes and the host layers' codes alike.
// Case labels must all be different, so two constants with the same number cannot both be listed
// here. Any code without a case falls to the generic message at the end.
std::string words(int16_t code)
{
    using std::string;
    switch (code) {
    case SE_OK: return "The scanner driver did what was asked.";
    // Also the host library's "no device found" and "no further driver", which never reach a window
    // as numbers: a connect tells those in words of its own.
    case SE_NOT_SUPPORTED:
    // Both codes give the same advice, so they share one message.
    case SE_ERR_UNSUPPORTED:
        return "The scanner driver does not support this request. Choose other settings and try again.";
    case SE_ERR_BUSY:
        return "The scanner driver is busy with another request. Wait a moment and try again; if another program is "
               "using the scanner, close it first.";
    case SE_ERR_NO_ROOT: return string("The scanner driver has not been set up. ") + kStartAgain;
    case SE_ERR_NO_DEVICE:
        // kCheckPower has no final stop, so each message that uses it adds its own ", then …"
        // ending. Here the result is "… its cable is plugged in, then press Connect."
        return string("The scanner is no longer connected: it was unplugged or switched off. ") + kCheckPower +
            ", then press Connect.";
    case SE_ERR_DITHER_INDEX:
    case SE_ERR_DITHER_NAME:
        return "The scanner driver does not know the halftone pattern asked for. Choose another colour type and try "
               "again.";
    case SE_ERR_IMAGE_TYPE:
        return "The scanner cannot scan in the colour type asked for. Choose another colour type and try again.";
    // Also the host session's "no memory" when it opens, which a connect tells as a missing driver.
    case SE_ERR_RANGE:
        // SE_HOST_NO_MEMORY has the same number as this case, as the static_assert in the session
        // header requires. Listing it as its own case would repeat a case label, and the code
        // would not compile.
        return "A setting is outside what the scanner can do: a value out of its range, or a scan source it lacks. "
               "Check the scan source, the resolution and the scan frame, then try again.";
    case SE_ERR_NO_MEMORY:
        return "The scanner driver ran out of memory. Close other programs, or choose a smaller scan frame or a "
               "lower resolution, then try again.";
    case SE_ERR_NO_TABLE: return string("The scanner driver has no tone table for this scan. ") + kTryAgainOrRestart;
    case SE_ERR_DEVICE_REFUSED:
        return "The scanner refused the request. Switch it off and on again, wait until it is ready, then try again.";
    case SE_ERR_TRANSFER:
        return string("The scanner did not answer in time, or the transfer over USB failed. ") + kCheckPower +
            ", then try again.";
    case SE_ERR_DEVICE_STATUS:
        return "The scanner reported a fault. Switch it off and on again, wait until it is ready, then try again.";
    case SE_ERR_NO_MORE_LINES: return "The scanner had no more image lines to send. Start the scan again.";
    case SE_ERR_DRIVER_2000:
    case SE_ERR_DRIVER_704:
    case SE_ERR_DRIVER_3:
        // These three driver codes have no known meaning, so they get general advice to retry or
        // restart the scanner.
        return string("The scanner driver reported a failure it does not explain. ") + kTryAgainOrRestart;
    case SE_END_OF_IMAGE: return "The scanner has sent the last lines of the image.";
    case SE_ERR_NOT_ANSWERING:
        return string("The scanner is not answering. ") + kCheckPower +
            ", then unplug it and plug it in again (or switch it off and on) and press Connect.";
    case SE_ERR_STAGE: return "The scanner driver was asked for a step out of order. Start the scan again.";
    case SE_ERR_CALIBRATION_FILE:
        return "The scanner's calibration data could not be read, written or confirmed. Check that the disk has free "
               "space and that the driver's folder can be written to, then try again.";
    case SE_ERR_NO_DRIVER_OBJECT: return string("The scanner driver has no scanner open. ") + kStartAgain;
    // The host library's own results.
    case SE_HOST_BAD_INDEX.code():
        return string("The scanner is no longer in the driver's list. ") + kCheckPower + ", then press Connect.";
    case SE_HOST_NO_DEVICE_INFO.code():
        return "The scanner driver did not describe the scanner. Switch the scanner off and on again, then press "
               "Connect.";
    case SE_HOST_OPEN_FAILED.code():
        return "The scanner could not be opened. Switch it off and on again, then press Connect.";
    case SE_HOST_SESSION_NOT_OPEN.code():
    case SE_HOST_NO_DRIVER_OPEN.code(): return string("The scanner driver is not loaded. ") + kStartAgain;
    case SE_HOST_NO_DRIVER_LIST.code():
        return string("No usable scanner driver was found in the program's folder. ") + kInstallAgain;
    case SE_HOST_LOAD_FAILED.code(): return string("The scanner driver could not be loaded. ") + kInstallAgain;
    }
    // This is reached for any code that has no case above, including positive codes other than
    // SE_OK.
    return string("The scanner driver gave an answer this program does not know. ") + kTryAgainOrRestart;
}

} // namespace

std::string resultText(SEResult result)
{
    // The text is the words followed by the number. For example, SE_HOST_LOAD_FAILED gives "The
    // scanner driver could not be loaded. Install the program again. (Result -10000.)"
    return words(result.code()) + " (Result " + std::to_string(result.code()) + ".)";
}

} // namespace lumenfield
