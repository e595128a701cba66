/*
 * Connects to a scanner through an SEHost, which loads a driver, then reads what the scanner can
 * do, sends the scan settings, and starts, reads and stops a scan. loadDriver loads the driver,
 * selects the first listed device, fills info_ and capabilities_, and records in a ConnectFailure
 * why a connection did not come about. Each public setter takes the host lock and calls an apply
 * method, which records the value in settings_ and sends one or more commands, giving back an
 * Outcome. startScan applies every setting in a fixed order, because the frame depends on the
 * source and resolution already stored and the tone tables depend on the source. The fields read
 * by the accessors are guarded by mutex_, which the shown code takes only briefly, inside the host
 * lock where both are held.
 */
#include "quorvane_scanner.h"

#include "console_lines.h"
#include "model_table.h"
#include "se_boundary.h"
#include "se_host.h"
#include "shared_support.h"
#include "usb_presence.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace lumenfield {

namespace {

// The conversion is modular, so a negative value reaches the driver as a very large unsigned one:
// -1 becomes 2^64 - 1.
uint64_t asValue(int64_t value)
{
    return static_cast<uint64_t>(value);
}

// The last far edge, in base-resolution pixels, that keeps a side starting at `first` within
// VARNOTH_MAX_SCAN_PIXELS at `resolution`, as the driver counts: each edge becomes whole
// thousandths of an inch (truncated), and the side is (far - near + 1) thousandths at the
// resolution (truncated).
int64_t lastEdgeWithinLimit(int64_t first, int64_t base, int64_t resolution)
{
    // The side stays within the limit when (far - near + 1) × resolution / 1000, truncated, is at
    // most the limit, so far is near plus the largest whole side that passes, minus one. The
    // return inverts the truncating pixel-to-thousandths step: with base 1200 and far 500 it gives
    // (501 × 1200 - 1) / 1000 = 601, and pixel 601 is 500 thousandths while pixel 602 would be
    // 501.
    const int64_t near = first * 1000 / base;
    // (far - near + 1) × resolution < (VARNOTH_MAX_SCAN_PIXELS + 1) × 1000
    const int64_t far = near + ((VARNOTH_MAX_SCAN_PIXELS + 1) * 1000 - 1) / resolution - 1;
    // The largest pixel whose thousandths do not pass `far`.
    return ((far + 1) * base - 1) / 1000;
}

EIMAGEINFO imageInfoFrom(const SEImageInfo& reply)
{
    return EIMAGEINFO{static_cast<int32_t>(reply.width), static_cast<int32_t>(reply.height),
                      static_cast<int32_t>(reply.bytesPerLine)};
}

// The optical resolution and largest frame of one source, selected first.
struct SourceFrame {
    uint32_t opticalResolution = 0;
    // Max holds the frame's edges in pixels at SampleRes; frameCapArea divides by SampleRes to get
    // the area in inches.
    ScannerFrameCap frameCap;
};

// The source is selected on the scanner first, because each source answers the optical resolution
// and frame questions for itself; this leaves that source selected. `out` may be partly written
// when this fails.
bool readSourceFrame(SEHost& host, uint16_t source, SourceFrame& out)
{
    if (!host.setValue(SE_CMD_SOURCE, source, 0).ok()) return false;
    SEOpticalResolution optical{};
    if (!host.getCapability(SE_CMD_OPTICAL_RESOLUTION, 0, &optical).ok()) return false;
    SEFrameCap frame{};
    if (!host.getCapability(SE_CMD_SCAN_FRAME, 0, &frame).ok()) return false;
    out.opticalResolution = optical.resolution;
    // SampleRes is a signed 32-bit divisor, so a zero or larger base resolution refuses the whole
    // source.
    if (frame.resolution == 0 || frame.resolution > uint32_t(std::numeric_limits<int32_t>::max())) return false;
    out.frameCap.SampleRes = static_cast<int32_t>(frame.resolution);
    out.frameCap.Max = ScannerFrameLimits{frame.left, frame.top, frame.right, frame.bottom};
    // An empty largest frame leaves nothing to scan.
    return frame.right > frame.left && frame.bottom > frame.top;
}

} // namespace

std::optional<uint16_t> boundarySource(VekScanSource source)
{
    switch (source) {
    case VekScanSource::reflective: return SE_SOURCE_REFLECTIVE;
    case VekScanSource::positiveFilm: return SE_SOURCE_POSITIVE_FILM;
    case VekScanSource::negativeFilm: return SE_SOURCE_NEGATIVE_FILM;
    }
    // Reached for a VekScanSource built from any other integer, as applyScanSource can do; the
    // caller then sends nothing.
    return std::nullopt;
}

QRectF frameCapArea(const ScannerFrameCap& cap)
{
    // A non-positive base resolution gives an empty rect rather than a division by zero.
    if (cap.SampleRes <= 0) return QRectF();
    const float sampleRes = static_cast<float>(cap.SampleRes);
    // Width and height in inches with the origin at 0,0: a frame 10200 pixels wide at 1200 gives
    // 8.5.
    return QRectF(0, 0, static_cast<float>(cap.Max.Right - cap.Max.Left) / sampleRes,
                  static_cast<float>(cap.Max.Bottom - cap.Max.Top) / sampleRes);
}

QRectF sourceScanArea(const ScannerCapabilities& capabilities, int64_t source)
{
    // Film sources use the film frame only when one was read with a positive base resolution;
    // otherwise they fall back to the main area.
    if (isFilm(VekScanSource(source)) && capabilities.filmFrameCap.SampleRes > 0)
        return frameCapArea(capabilities.filmFrameCap);
    return capabilities.fullScanRect;
}

QuorvaneScanner::QuorvaneScanner(std::optional<std::filesystem::path> driverFolder)
    : driverFolder_(std::move(driverFolder)), host_(std::make_unique<SEHost>())
{}

QuorvaneScanner::~QuorvaneScanner() = default;

std::filesystem::path QuorvaneScanner::driverURL() const
{
    // Without a folder given at construction, the platform's own driver folder is used.
    return driverFolder_ ? *driverFolder_ : platform::driverFolder();
}

// Always returns false so that a failing path can end with `return failConnect(...)`; an empty
// failure clears the previous one.
bool QuorvaneScanner::failConnect(ConnectFailure failure)
{
    std::lock_guard guard(mutex_);
    connectFailure_ = std::move(failure);
    return false;
}

bool QuorvaneScanner::loadDriver()
{
    auto lock = host_->lock();
    const std::filesystem::path folder = driverURL();
    // A driver that did not start is shut down again before the failure names the folder that was
    // tried.
    if (!host_->init(folder).ok()) {
        unloadDriver();
        printLine("Failed to load driver!");
        return failConnect(
            {ConnectFailure::Kind::driverNotLoaded, folder.string(), "no driver bundle was found there"});
    }
    uint16_t count = 0;
    host_->enumerateDevices(&count);
    // Read right after listing devices, so it describes this load and not an earlier one.
    const std::optional<SELoadFailure> loadFailure = host_->lastLoadFailure();
    // selectDevice is called only when at least one device was listed; otherwise `selected` keeps
    // this value.
    SEResult selected = SE_HOST_NO_DEVICE_FOUND;
    if (count >= 1 && (selected = host_->selectDevice(0)).ok()) {
        prepareScannerInfo();
        if (prepareScannerCapabilities()) {
            // The return value is ignored: this only clears any earlier failure.
            failConnect({});
            return true;
        }
        unloadDriver();
        return failConnect({ConnectFailure::Kind::scannerNotOpened, {}, "the scanner did not describe itself"});
    }
    unloadDriver();
    // Only a driver that did load can have listed the scanner.
    if (count == 0 && loadFailure)
        return failConnect({ConnectFailure::Kind::driverNotLoaded, loadFailure->bundle.string(), loadFailure->reason});
    // The driver leaves out a scanner it cannot open; the bus says whether one is there.
    const UsbPresence presence = probeScannersOnBus();
    // Checked first: a busy scanner is reported as busy even when the driver listed devices.
    if (presence.busy) return failConnect({ConnectFailure::Kind::scannerBusy, {}, {}});
    // No scanner is reported only when both the bus and the driver found none.
    if (presence.found == 0 && count == 0) return failConnect({ConnectFailure::Kind::noScanner, {}, {}});
    // The driver listed a scanner that selectDevice refused and the bus gives no reason, so
    // selectDevice's own answer is kept as the reason.
    if (!presence.denied && presence.detail.empty() && count != 0)
        return failConnect({ConnectFailure::Kind::scannerNotOpened, {}, {}, selected});
    // The reason is chosen in order: a denied permission, then the bus's own detail, then a
    // general text.
    std::string detail = presence.denied ? std::string("this user may not use it")
        : !presence.detail.empty()       ? presence.detail
                                         : std::string("the driver could not set it up");
    return failConnect({ConnectFailure::Kind::scannerNotOpened, {}, std::move(detail)});
}

ConnectFailure QuorvaneScanner::connectFailure() const
{
    std::lock_guard guard(mutex_);
    return connectFailure_;
}

void QuorvaneScanner::unloadDriver()
{
    host_->shutdown();
}

void QuorvaneScanner::prepareScannerInfo()
{
    auto lock = host_->lock();
    // Starts from the current info, so fields not set here keep their earlier values.
    SCANNERINFO next = info();
    next.masterModelCode = static_cast<uint16_t>(host_->currentDeviceId());
    SEScannerInfo reply{};
    // The answer is not checked; the zero-initialised reply leaves subModel 0 when nothing is
    // written into it.
    host_->getCapability(SE_CMD_SCANNER_INFO, 0, &reply);
    next.subModelCode = reply.subModel;
    if (const std::optional<SEDeviceEntry> entry = host_->deviceEntry(0)) {
        next.scannerName = entry->deviceName; // terminated by the device layer
        next.driverPrivilege = entry->version;
        // The firmware revision is taken from the device entry only when the scanner reports a
        // nonzero firmware value.
        if (reply.firmware != 0) next.firmwareRevision = entry->firmwareVersion;
    }
    std::lock_guard guard(mutex_);
    info_ = std::move(next);
}

bool QuorvaneScanner::prepareScannerCapabilities()
{
    auto lock = host_->lock();
    ScannerCapabilities caps;
    caps.depth = 8;
    // Stores caps on failure too, so capabilities_ then holds depth 8 and whatever was read before
    // the failing step.
    const auto finish = [&](bool succeeded) {
        std::lock_guard guard(mutex_);
        capabilities_ = caps;
        return succeeded;
    };
    uint16_t sources = 0;
    if (!host_->getCapability(SE_CMD_SOURCE, 0, &sources).ok()) return finish(false);
    caps.sources = sources;

    // Each source describes its own area: select it before asking. The main description is the
    // reflective source's, the largest area, when the scanner has one.
    const bool hasFilm = (sources & (SE_SOURCE_POSITIVE_FILM | SE_SOURCE_NEGATIVE_FILM)) != 0;
    const bool hasReflective = (sources & SE_SOURCE_REFLECTIVE) != 0;
    SourceFrame film;
    SourceFrame reflective;
    // Film is read before the reflective source, so a scanner that has both is left with the
    // reflective source selected.
    if (hasFilm && !readSourceFrame(*host_, SE_SOURCE_POSITIVE_FILM, film)) return finish(false);
    if (hasReflective && !readSourceFrame(*host_, SE_SOURCE_REFLECTIVE, reflective)) return finish(false);
    // A scanner that offers neither kind of source has nothing to describe.
    if (!hasFilm && !hasReflective) return finish(false);
    const SourceFrame& main = hasReflective ? reflective : film;
    // Clamped to fit the 16-bit field: an optical resolution of 70000 is stored as 65535.
    caps.opticalResolution = static_cast<uint16_t>(std::min<uint32_t>(main.opticalResolution, 0xFFFF));
    caps.frameCap = main.frameCap;
    // Without a film source this is the frame of the untouched default SourceFrame.
    caps.filmFrameCap = film.frameCap;
    caps.fullScanRect = frameCapArea(main.frameCap);

    SEImageType types{};
    if (!host_->getCapability(SE_CMD_IMAGE_TYPE, 0, &types).ok()) return finish(false);
    caps.imageTypes = static_cast<uint16_t>(types.type);

    // Support is probed with no argument; only an explicit SE_NOT_SUPPORTED leaves interpolation
    // unset, and the answer of getCurrent is not checked.
    if (host_->getCapability(SE_CMD_INTERPOLATION, 0, 0).code() != SE_NOT_SUPPORTED) {
        SEInterpolation interpolation{};
        host_->getCurrent(SE_CMD_INTERPOLATION, 0, &interpolation);
        caps.interpolation = ScannerInterpolation{static_cast<int16_t>(interpolation.enabled),
                                                  static_cast<int16_t>(interpolation.xResolution),
                                                  static_cast<int16_t>(interpolation.yResolution)};
    }
    SEResult status(SE_NOT_SUPPORTED);
    // These two flags come from the status word and not from the call's answer; the same status is
    // reused, so the second flag carries the first call's status unless the second call writes it.
    host_->getCapability(SE_CMD_WHOLE_CALIBRATION, 0, 0, &status);
    caps.isSupportWholeCalibration = status.ok() ? 1 : 0;
    host_->getCapability(SE_CMD_CALIBRATION, 0, 0, &status);
    caps.isSupportSmartCalibration = status.ok() ? 1 : 0;
    caps.isSupportEnhanceColorConsistency = host_->getCapability(SE_CMD_COLOR_CONSISTENCY, 0, 0).ok() ? 1 : 0;
    SERange resolutions{};
    // The answer is not checked: the range is whatever the zero-initialised reply holds
    // afterwards.
    host_->getCapability(SE_CMD_RESOLUTION, 0, &resolutions);
    caps.resolutionRange =
        ScannerRange{resolutions.minimum, resolutions.maximum, static_cast<int32_t>(resolutions.third)};
    uint8_t paperSensor = 0;
    const SEResult paperAnswer = host_->getCapability(SE_CMD_PAPER_SENSOR, 0, &paperSensor);
    // The paper sensor counts only when the call succeeds and the reported byte is exactly 1.
    caps.isSupportPaperSensor = paperAnswer.ok() && paperSensor == 1 ? 1 : 0;
    SERange exposure{};
    // The exposure range is stored even when the command is unsupported.
    caps.isSupportShrinkableExposureRatio = host_->getCapability(SE_CMD_EXPOSURE_RATIO, 0, &exposure).ok() ? 1 : 0;
    caps.shrinkableExposureRange =
        ScannerRange{exposure.minimum, exposure.maximum, static_cast<int32_t>(exposure.third)};
    return finish(true);
}

QuorvaneScanner::Outcome QuorvaneScanner::answered(int16_t code, SEResult answer)
{
    Outcome outcome;
    // answered marks every Outcome as sent; notSent is used where no command goes out, and
    // startScan lets those pass.
    outcome.sent = true;
    outcome.succeeded = answer.ok();
    outcome.code = code;
    outcome.answer = answer;
    return outcome;
}

template <typename Update> void QuorvaneScanner::updateSettings(Update update)
{
    std::lock_guard guard(mutex_);
    update(settings_);
}

QuorvaneScanner::Outcome QuorvaneScanner::applyScanSource(int64_t source)
{
    // The source is stored before it is mapped, so even a source that cannot be sent changes what
    // applyScanRect and applyColorType read next.
    updateSettings([&](ScannerSettings& s) { s.source = source; });
    const std::optional<uint16_t> value = boundarySource(VekScanSource(source));
    if (!value) return notSent();
    return answered(SE_CMD_SOURCE, host_->setValue(SE_CMD_SOURCE, *value, 0));
}

QuorvaneScanner::Outcome QuorvaneScanner::applyColorType(int64_t colorType)
{
    int64_t source = 0;
    // The source is read in the same locked step that stores the colour type, for the tone tables
    // built at the end.
    updateSettings([&](ScannerSettings& s) {
        s.colorType = colorType;
        s.depth = SE_DEPTH_8_BITS;
        source = s.source;
    });
    // The driver is always asked for 8-bit colour; the colour type is made from it afterwards.
    Outcome depth = answered(SE_CMD_DEPTH, host_->setValue(SE_CMD_DEPTH, SE_DEPTH_8_BITS, 0));
    // The commands run in order and stop at the first refusal, returning that command's Outcome.
    if (!depth.succeeded) return depth;
    SEImageType type{};
    type.type = SE_IMAGE_COLOR;
    Outcome image = answered(SE_CMD_IMAGE_TYPE, host_->setValue(SE_CMD_IMAGE_TYPE, 0, &type));
    if (!image.succeeded) return image;
    return applyLinearLUT(SE_DEPTH_8_BITS, source);
}

QuorvaneScanner::Outcome QuorvaneScanner::applyResolution(int64_t resolution)
{
    updateSettings([&](ScannerSettings& s) { s.resolution = resolution; });
    // A negative resolution reaches the driver through asValue's modular conversion.
    return answered(SE_CMD_RESOLUTION, host_->setValue(SE_CMD_RESOLUTION, asValue(resolution), 0));
}

QuorvaneScanner::Outcome QuorvaneScanner::applyScanRect(const QRectF& rect, int64_t unit)
{
    // The negated comparisons also reject a NaN width or height.
    if (!(rect.width() > 0) || !(rect.height() > 0)) return notSent();
    const ScannerSettings current = settings();
    const ScannerCapabilities caps = capabilities();
    // The frame of the stored source is used, so the source must be applied before the frame.
    const ScannerFrameCap& cap = isFilm(VekScanSource(current.source)) ? caps.filmFrameCap : caps.frameCap;
    // Inches cannot become pixels of a source without a base resolution (no such source).
    if (unit == 0 && cap.SampleRes <= 0) return notSent();
    // The base resolution as the single-precision number it always was; the products in double.
    const double scale = unit == 0 ? static_cast<double>(static_cast<float>(cap.SampleRes)) : 1.0;
    // In inches at base 1200, x 0.5 and width 8 give x0 = 600 and x1 = 8.5 × 1200 = 10200 pixels;
    // with unit nonzero the rect is taken as pixels already.
    const double x0 = std::trunc(rect.x() * scale);
    const double y0 = std::trunc(rect.y() * scale);
    const double x1 = std::trunc((rect.x() + rect.width()) * scale);
    const double y1 = std::trunc((rect.y() + rect.height()) * scale);
    // Scaling can overflow to infinity, and a NaN coordinate passes the size checks above.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return notSent();
    // The near edges must fit the 16-bit SEFrame fields.
    if (x0 < 0 || x0 > 65535 || y0 < 0 || y0 > 65535) return notSent();
    // The far edges are cut to the largest frame; x1 >= x0 >= 0, so these are unsigned compares.
    auto right = static_cast<int64_t>(std::min(x1, static_cast<double>(cap.Max.Right)));
    auto bottom = static_cast<int64_t>(std::min(y1, static_cast<double>(cap.Max.Bottom)));
    const auto left = static_cast<int64_t>(x0);
    const auto top = static_cast<int64_t>(y0);
    // A frame within the pixel limit in inches can still pass it by a few pixels once the driver
    // has made whole thousandths of its edges: the far edges are drawn in as far as that takes.
    if (current.resolution > 0 && cap.SampleRes > 0) {
        // Uses the stored resolution, which is why startScan applies the resolution before the
        // frame.
        right = std::min(right, lastEdgeWithinLimit(left, cap.SampleRes, current.resolution));
        bottom = std::min(bottom, lastEdgeWithinLimit(top, cap.SampleRes, current.resolution));
    }
    updateSettings([&](ScannerSettings& s) {
        // The stored rect is in base-resolution pixels, whatever unit the caller gave.
        s.scanRect = QRectF(double(left), double(top), double(right - left), double(bottom - top));
    });
    SEFrame frame{static_cast<uint16_t>(left), static_cast<uint16_t>(top), static_cast<uint16_t>(right),
                  static_cast<uint16_t>(bottom)};
    return answered(SE_CMD_SCAN_FRAME, host_->setValue(SE_CMD_SCAN_FRAME, 0, &frame));
}

QuorvaneScanner::Outcome QuorvaneScanner::applyExposureRatio(int64_t ratio)
{
    // Only sent when the connection found the ratio supported; it is not recorded in the settings.
    if (capabilities().isSupportShrinkableExposureRatio != 1) return notSent();
    return answered(SE_CMD_EXPOSURE_RATIO, host_->setValue(SE_CMD_EXPOSURE_RATIO, asValue(ratio), 0));
}

QuorvaneScanner::Outcome QuorvaneScanner::applyScanQuality(int64_t quality)
{
    updateSettings([&](ScannerSettings& s) { s.quality = quality; });
    return answered(SE_CMD_SCAN_QUALITY, host_->setValue(SE_CMD_SCAN_QUALITY, asValue(quality), 0));
}

QuorvaneScanner::Outcome QuorvaneScanner::applyCalibrationMode(int64_t mode)
{
    if (capabilities().isSupportSmartCalibration != 1) return notSent();
    // The mode travels as the third argument, after the calibration sub-command.
    return answered(SE_CMD_CALIBRATION, host_->setValue(SE_CMD_CALIBRATION, SE_CALIBRATION_SET_MODE, asValue(mode)));
}

QuorvaneScanner::Outcome QuorvaneScanner::applyLinearLUT(uint32_t depth, int64_t source)
{
    SEGammaDescriptor gamma{};
    // The default gamma descriptor gives the table size and entry width to fill.
    Outcome size = answered(SE_CMD_GAMMA, host_->getDefault(SE_CMD_GAMMA, SE_GAMMA_ALL_CHANNELS, &gamma));
    if (!size.succeeded) return size;
    const uint32_t entries = gamma.entries;
    const uint16_t entryBytes = gamma.bytesPerEntry;
    if (entries < 1 || entries > 65536 || (entryBytes != 1 && entryBytes != 2)) {
        printLineFormatted("Error: Tone tables of %u entries of %u bytes", entries, unsigned(entryBytes));
        size.succeeded = false;
        // Marked as reported so that startScan does not print a second message.
        size.reported = true;
        return size;
    }
    // The top output value follows the depth; `largest` is what one entry can hold.
    const uint64_t top = depth == SE_DEPTH_16_BITS ? 65535 : 255;
    const uint64_t largest = entryBytes == 1 ? 0xFF : 0xFFFF;
    // The three channel tables are filled identically.
    std::vector<uint8_t> tables[3];
    try {
        for (std::vector<uint8_t>& table : tables) table.assign(std::size_t{entries} * entryBytes, 0);
    } catch (const std::bad_alloc&) {
        printLine("Error: No memory for tone tables");
        size.succeeded = false;
        size.reported = true;
        return size;
    }
    // Entry i of a ramp over the whole table: i × (M + 1) / N, from 0 to at most M.
    for (uint32_t i = 0; i < entries; i++) {
        // With 1024 entries at depth 8 this is i × 256 / 1024, so entry 1023 is 255; at depth 16
        // with one-byte entries, entry 1 of 256 would be 256 and is clipped to 255.
        uint64_t value = uint64_t{i} * (top + 1) / entries;
        // Negative film gets the ramp reversed: entry 0 becomes the top value.
        if (VekScanSource(source) == VekScanSource::negativeFilm) value = top - value;
        value = std::min(value, largest);
        for (std::vector<uint8_t>& table : tables) {
            if (entryBytes == 1) {
                table[i] = static_cast<uint8_t>(value);
            } else {
                const auto word = static_cast<uint16_t>(value);
                // memcpy writes the word in host byte order without needing an aligned address.
                std::memcpy(&table[std::size_t{i} * 2], &word, 2);
            }
        }
    }
    // The descriptor holds pointers into the local vectors, which stay alive until setValue
    // returns.
    for (int channel = 0; channel < 3; channel++) gamma.table[channel] = SE_Address(tables[channel].data());
    return answered(SE_CMD_GAMMA, host_->setValue(SE_CMD_GAMMA, SE_GAMMA_ALL_CHANNELS, &gamma));
}

bool QuorvaneScanner::setScanSource(int64_t source)
{
    auto lock = host_->lock();
    // Each setter holds the host lock for a single apply call and reduces its Outcome to the
    // succeeded flag.
    return applyScanSource(source).succeeded;
}

bool QuorvaneScanner::setColorType(int64_t colorType)
{
    auto lock = host_->lock();
    return applyColorType(colorType).succeeded;
}

bool QuorvaneScanner::setResolution(int64_t resolution)
{
    auto lock = host_->lock();
    return applyResolution(resolution).succeeded;
}

bool QuorvaneScanner::setScanRect(const QRectF& rect, int64_t unit)
{
    auto lock = host_->lock();
    return applyScanRect(rect, unit).succeeded;
}

bool QuorvaneScanner::setShrinkableExposureRatio(int64_t ratio)
{
    auto lock = host_->lock();
    return applyExposureRatio(ratio).succeeded;
}

bool QuorvaneScanner::setScanQuality(int64_t quality)
{
    auto lock = host_->lock();
    return applyScanQuality(quality).succeeded;
}

bool QuorvaneScanner::setCalibrationMode(int64_t mode)
{
    auto lock = host_->lock();
    return applyCalibrationMode(mode).succeeded;
}

bool QuorvaneScanner::clearCalibrationData(int resolution)
{
    auto lock = host_->lock();
    SEResult status(SE_NOT_SUPPORTED);
    const SEResult answer = host_->setValue(SE_CMD_CALIBRATION, SE_CALIBRATION_ERASE, asValue(resolution), &status);
    // A command answered 1 whose status word says otherwise failed for the status word's reason.
    setLastError(SE_CMD_CALIBRATION, status.ok() ? SE_SUCCESS : answer.ok() ? status : answer);
    return status.ok();
}

bool QuorvaneScanner::clearAllCalibrationData()
{
    // Sends the same erase command with resolution 0.
    return clearCalibrationData(0);
}

bool QuorvaneScanner::setEnhanceColorConsistency(bool enable)
{
    auto lock = host_->lock();
    // Checked against the capabilities read at connection; nothing is stored in the settings or
    // the last error.
    if (capabilities().isSupportEnhanceColorConsistency != 1) return false;
    return host_->setValue(SE_CMD_COLOR_CONSISTENCY, enable ? 1 : 0, 0).ok();
}

bool QuorvaneScanner::setLinearLUT(uint32_t depth, int64_t source)
{
    auto lock = host_->lock();
    return applyLinearLUT(depth, source).succeeded;
}

bool QuorvaneScanner::startScan(const ScanRequest& request)
{
    auto lock = host_->lock();
    // One setting the driver refuses ends the start: scanning with the previous source or frame
    // would give the user a scan of something else. Settings refused here without a command (a
    // source or frame that cannot be, a capability the scanner lacks) are left out silently.
    setLastError(0, SE_SUCCESS);
    const auto refused = [this](const Outcome& outcome) {
        // A setting that was never sent, or was accepted, does not stop the start.
        if (!outcome.sent || outcome.succeeded) return false;
        if (!outcome.reported) printLineFormatted("Error: Scan setting %d: %d", outcome.code, outcome.answer.code());
        setLastError(outcome.code, outcome.answer);
        return true;
    };
    // Source comes first because the frame and the tone tables read it; resolution comes before
    // the frame because the edge limit reads it.
    if (refused(applyScanSource(request.scanSource))) return false;
    if (refused(applyColorType(request.colorType))) return false;
    if (refused(applyResolution(request.resolution))) return false;
    if (refused(applyScanRect(request.scanRect, 0))) return false;
    if (refused(applyExposureRatio(request.exposureRatio))) return false;
    if (refused(applyScanQuality(request.scanQuality))) return false;
    if (refused(applyCalibrationMode(request.calibrationMode))) return false;

    SEImageInfo geometry{};
    // The geometry is asked for only after every setting has been applied, so it describes this
    // scan.
    SEResult answer = host_->getCurrent(SE_CMD_IMAGE_INFO, 0, &geometry);
    if (!answer.ok()) {
        printLineFormatted("Error: Get Image Info: %d", answer.code());
        setLastError(SE_CMD_IMAGE_INFO, answer);
        return false;
    }
    {
        std::lock_guard guard(mutex_);
        // Stored before the start command too, which is given the geometry and may rewrite it.
        imageInfo_ = imageInfoFrom(geometry);
    }
    answer = host_->setValue(SE_CMD_START_SCAN, 0, &geometry);
    if (!answer.ok()) {
        printLineFormatted("Error: Start Scan: %d", answer.code());
        setLastError(SE_CMD_START_SCAN, answer);
        return false;
    }
    // The lines come in the started scan's geometry, so that is what buffers are sized from.
    std::lock_guard guard(mutex_);
    imageInfo_ = imageInfoFrom(geometry);
    return true;
}

void QuorvaneScanner::setLastError(int16_t command, SEResult answer)
{
    std::lock_guard guard(mutex_);
    lastError_ = ScannerCommandError{command, answer};
}

ScannerCommandError QuorvaneScanner::lastError() const
{
    std::lock_guard guard(mutex_);
    return lastError_;
}

EIMAGEINFO QuorvaneScanner::getImageInfo()
{
    SEImageInfo geometry{};
    // Neither checks the answer nor updates imageInfo_.
    host_->getCurrent(SE_CMD_IMAGE_INFO, 0, &geometry);
    return imageInfoFrom(geometry);
}

int16_t QuorvaneScanner::getImage(void* buffer, int16_t lines, SEResult* status)
{
    SELineTransfer transfer{};
    transfer.buffer = SE_Address(buffer);
    // A negative or zero line count asks for nothing.
    const uint32_t wanted = lines > 0 ? static_cast<uint32_t>(lines) : 0;
    transfer.wanted = wanted;
    SEResult result(SE_NOT_SUPPORTED);
    host_->setValue(SE_CMD_READ_LINES, 0, &transfer, &result);
    if (status != nullptr) *status = result;
    // This is also the status word's initial value, so a call that does not write it yields 0
    // lines.
    if (result.code() == SE_NOT_SUPPORTED) return 0;
    // More lines than the buffer holds cannot have been delivered into it: no count at all, so that
    // no caller reads past its buffer or takes the block as good.
    if (transfer.delivered > wanted) return -1;
    // For example 16 lines wanted and 20 reported gives -1 above; 12 reported gives 12.
    return static_cast<int16_t>(transfer.delivered);
}

bool QuorvaneScanner::stopScan()
{
    SEResult status(SE_NOT_SUPPORTED);
    host_->setValue(SE_CMD_STOP_SCAN, 0, 0, &status);
    // Success is judged by the status word alone, not by the call's answer.
    return status.ok();
}

int64_t QuorvaneScanner::status() const
{
    std::lock_guard guard(mutex_);
    return status_;
}

void QuorvaneScanner::setStatus(int64_t status)
{
    std::lock_guard guard(mutex_);
    status_ = status;
}

EIMAGEINFO QuorvaneScanner::imageInfo() const
{
    std::lock_guard guard(mutex_);
    return imageInfo_;
}

SCANNERINFO QuorvaneScanner::info() const
{
    std::lock_guard guard(mutex_);
    return info_;
}

ScannerSettings QuorvaneScanner::settings() const
{
    std::lock_guard guard(mutex_);
    return settings_;
}

ScannerCapabilities QuorvaneScanner::capabilities() const
{
    std::lock_guard guard(mutex_);
    return capabilities_;
}

// Both setters replace the whole value, and the next connection's prepare steps overwrite them
// again.
void QuorvaneScanner::setInfo(const SCANNERINFO& info)
{
    std::lock_guard guard(mutex_);
    info_ = info;
}

void QuorvaneScanner::setCapabilities(const ScannerCapabilities& capabilities)
{
    std::lock_guard guard(mutex_);
    capabilities_ = capabilities;
}

} // namespace lumenfield
