/*
 * Builds and runs the command handler of one opened device. The constructor keeps the host's
 * ranges and defaults, seeds each of the three channel values from its master value, creates the
 * driver object and calls InitVariable. InitVariable initialises the device, fills one capability
 * record per unit the device reports, reads the serial record and extended parameters, and picks
 * the default source, frame and page length. The capability getters read those records through
 * capabilityFor. Entry finds the block's code in a static handler table, runs that member handler,
 * and turns its result into the host's 16-bit code through hostAnswer and TransferErrCodePC2Mac.
 */
#include "ebase.h"

#include "cali_file.h"
#include "driver_result.h"
#include "frame_convert.h"
#include "driver_utils.h"
#include "ebase_internal.h"
#include "scan_sources.h"
#include "scan_start.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <span>

namespace {

// The one mapping of driver codes to the host's at the plug-in boundary. Driver codes not listed
// pass as their low 16 bits (SE_ERR_STAGE and the other codes the two vocabularies share).
struct CodeMapping {
    DrvResult driver;
    int16_t host;
};
// Several driver codes share one host code (both busy codes, both transfer codes), so this table
// cannot be read backwards. TransferErrCodePC2Mac takes the first entry whose driver code matches.
constexpr CodeMapping kDriverToHost[] = {
    {DRV_DEVICE_STATUS_FAILURE, SE_ERR_DEVICE_STATUS},
    {DRV_UNASSIGNED_2000, SE_ERR_DRIVER_2000},
    {DRV_NO_MEMORY, SE_ERR_NO_MEMORY},
    {DRV_OTHER_TRANSFER_FAILURE, SE_ERR_TRANSFER},
    {DRV_NO_MORE_LINES, SE_ERR_NO_MORE_LINES},
    {DRV_DEVICE_BUSY, SE_ERR_BUSY},
    {DRV_BUSY, SE_ERR_BUSY},
    {DRV_TRANSFER_FAILURE, SE_ERR_TRANSFER},
    {DRV_DEVICE_GONE, SE_ERR_NO_DEVICE},
    {DRV_UNASSIGNED_704, SE_ERR_DRIVER_704},
    {DRV_UNASSIGNED_3, SE_ERR_DRIVER_3},
};

} // namespace

using namespace ebase_internal;

// Example: a width of 100 gives 600 bytes for colour deeper than 8 bits, 300 for 8-bit colour and
// 13 for line art ((100 + 7) / 8). Colour below 8 bits returns 0 at once. Grey below 8 bits falls
// through to the line-art test.
uint32_t calculateRowBytes(uint32_t width, uint32_t type, uint16_t depth)
{
    if (type == SE_IMAGE_COLOR) return depth > SE_DEPTH_8_BITS ? width * 6 : depth == SE_DEPTH_8_BITS ? width * 3 : 0;
    if (type == SE_IMAGE_GRAY) {
        if (depth > SE_DEPTH_8_BITS) return width * 2;
        if (depth == SE_DEPTH_8_BITS) return width;
    }
    if (type & (SE_IMAGE_LINE_ART | SE_IMAGE_HALFTONE)) return (width + 7) / 8;
    return 0;
}

// deviceIndex is accepted but not kept.
EBase::EBase(ERangeEntry* contrast, short ditherCount, EDITHER* dithers, ERangeEntry* exposure, ERangeEntry* offset,
             short /*deviceIndex*/, int brightness, int contrastDefault, short ditherDefault, int exposureDefault,
             int offsetDefault, stEXPOSURETIME* exposureRecord, short exposureMode, CInterface* iface)
    : interface_(iface)
    , contrastRange_(contrast)
    , ditherCount_(ditherCount)
    , dithers_(dithers)
    , exposureRange_(exposure)
    , offsetRange_(offset)
    , brightnessDefault_(brightness)
    , contrastDefault_(contrastDefault)
    , ditherDefault_(ditherDefault)
    , exposureDefault_(exposureDefault)
    , offsetDefault_(offsetDefault)
    , exposureDefaultRecord_(exposureRecord)
    , exposureModeDefault_(exposureMode)
{
    brightnessMaster_ = static_cast<uint32_t>(brightness);
    contrastMaster_ = static_cast<uint32_t>(contrastDefault);
    exposureMaster_ = static_cast<uint32_t>(exposureDefault);
    offsetMaster_ = static_cast<uint32_t>(offsetDefault);
    // Every channel starts equal to its master, so a channel no command has touched reads back as
    // the default.
    for (int i = 0; i < 3; ++i) {
        brightness_[i] = brightnessMaster_;
        contrast_[i] = contrastMaster_;
        exposure_[i] = exposureMaster_;
        offset_[i] = offsetMaster_;
    }
    ditherIndex_ = static_cast<uint16_t>(ditherDefault);
    // Without a record, exposureRecord_ keeps its zero initial value.
    if (exposureRecord != nullptr) exposureRecord_ = *exposureRecord;
    exposureMode_ = static_cast<uint16_t>(exposureMode);
    gammaEntryCode_ = 1;

    // Must come before InitVariable, which sends its first commands through this object.
    scanner_ = std::make_unique<CKzdScanner>(iface);
    InitVariable();
}

EBase::~EBase() = default;

DrvResult EBase::queryCapability(stScannerCapab& record, uint16_t source, CapabilityLists& lists)
{
    // The record is reset first, so a failed query never leaves fields from an earlier answer.
    record = stScannerCapab{};
    for (int i = 0; i < 3; ++i) record.pValueList[i] = lists.values[i].data();
    record.pResolutionList = lists.resolutions.data();
    record.pHalftoneList = lists.halftones.data();
    record.header.wFunctionCode = KZD_SCANNER_CAPABILITY;
    record.ScanSource = source;
    record.ImageEnhanced |= 0x8000;
    // The record's list pointers refer to the caller's vectors, which are freed once InitVariable
    // returns.
    scanner_->vScannerCapability(&record);
    // The lists live only for the queries: the kept record must not point at them.
    for (auto& p : record.pValueList) p = nullptr;
    record.pResolutionList = nullptr;
    record.pHalftoneList = nullptr;
    return record.header.status();
}

void EBase::InitVariable()
{
    init_ = stScannerInit{};
    init_.header.wFunctionCode = KZD_INITIALIZE_SCANNER;
    scanner_->vInitializeScanner(&init_);
    initialised_ = init_.header.status().ok() ? 1 : 0;
    // When initialisation fails, flags is 0, so no source becomes available and no capability
    // record is filled.
    const uint16_t flags = initialised_ ? init_.ScannerModel : 0;

    bool ok = initialised_ != 0;
    if (ok) {
        // One set of lists serves every query, sized for what the device reports and at least for
        // what the driver object writes.
        CapabilityLists lists;
        // Each list takes the size the device reports, but never fewer entries than these minimums
        // (256, 150, 16).
        for (int i = 0; i < 3; ++i) lists.values[i].assign(std::max<size_t>(init_.wValueListSize[i], 256), 0);
        lists.resolutions.assign(std::max<size_t>(init_.wResolutionListSize, 150), 0);
        lists.halftones.assign(std::max<size_t>(init_.wHalftoneListSize, 16), 0);
        // The queries form a chain: once one fails, the remaining queries, the serial read and the
        // extended parameters are all skipped.
        if (ok && (flags & kFlagReflective)) {
            ok = queryCapability(reflectiveCap_, KZD_CAPABILITY_FLATBED, lists).ok();
            haveReflective_ = ok;
        }
        if (ok && (flags & kFlagTransparency)) {
            ok = queryCapability(transparencyCap_, KZD_CAPABILITY_TRANSPARENCY, lists).ok();
            haveTransparency_ = ok;
        }
        // The other unit is queried with the flatbed capability code as well.
        if (ok && (flags & (kFlagOther | kFlagOtherBoth))) {
            ok = queryCapability(otherCap_, KZD_CAPABILITY_FLATBED, lists).ok();
            haveOther_ = ok;
        }
    }
    if (ok) {
        serial_ = DEVICESN{};
        serial_.header.wFunctionCode = KZD_DEVICE_SERIES_NUMBER;
        scanner_->vDeviceSeriesNumber(&serial_);
        ok = serial_.header.status().ok();
    }
    if (ok) {
        extParams_ = stScannerExtParams{};
        extParams_.header.wFunctionCode = KZD_GET_EXT_PARAMS;
        // The status of this read is not checked, so it has no effect on ok.
        scanner_->vGetExtParams(&extParams_);
    }

    // Available sources come from the flags alone, even when that source's query failed. In that
    // case capabilityFor answers nullptr and the getters answer zero.
    availableSources_ = 0;
    if (flags & kFlagReflective) availableSources_ |= SE_SOURCE_REFLECTIVE;
    if (flags & kFlagTransparency) availableSources_ |= SE_SOURCE_POSITIVE_FILM | SE_SOURCE_NEGATIVE_FILM;
    if (flags & kFlagOther) availableSources_ |= SE_SOURCE_OTHER;
    if (flags & kFlagOtherBoth) availableSources_ |= SE_SOURCE_OTHER | SE_SOURCE_OTHER_BACK;

    // Each later test overrides the earlier ones. Flags with both reflective and transparency bits
    // select SE_SOURCE_NEGATIVE_FILM.
    currentSource_ = 0;
    if (flags & kFlagOther) currentSource_ = SE_SOURCE_OTHER;
    if (flags & kFlagOtherBoth) currentSource_ = SE_SOURCE_OTHER;
    if (flags & kFlagReflective) currentSource_ = SE_SOURCE_REFLECTIVE;
    if (flags & kFlagTransparency) currentSource_ = SE_SOURCE_NEGATIVE_FILM;

    ultraSound_ = 0;
    calibrationReuse_ = 0;
    scanQuality_ = 1;
    resolution_ = 75;
    imageType_ = SE_IMAGE_COLOR;
    imageTypeSecond_ = 0;
    gammaSet_ = 0;
    gammaBuffer_.clear();
    autoCrop_ = preview_ = hwJpeg_ = hwCropSwitch_ = 0;
    lastStatus_ = DRV_SUCCESS;

    // Each available source overwrites frame_ and pageLength_, so the last available one in the
    // order other, reflective, positive film decides them. depth_ is set only when at least one
    // source is available.
    for (uint16_t source : {SE_SOURCE_OTHER, SE_SOURCE_REFLECTIVE, SE_SOURCE_POSITIVE_FILM}) {
        if (!(availableSources_ & source)) continue;
        depth_ = SE_DEPTH_8_BITS;
        const SEFrameCap cap = getMaxScanFrameCap(source);
        frame_ = SEFrame{cap.left, cap.top, cap.right, cap.bottom};
        pageLength_ = getPageLengthCap(source).maximumLength;
    }
}

const stScannerCapab* EBase::capabilityFor(uint16_t source) const
{
    // Tests run in order: the other unit's bits, then reflective, then positive film. A source
    // that matches none of them gets nullptr.
    if (source & kSourcesOfOtherUnit) return haveOther_ ? &otherCap_ : nullptr;
    if (source & SE_SOURCE_REFLECTIVE) return haveReflective_ ? &reflectiveCap_ : nullptr;
    if (source & SE_SOURCE_POSITIVE_FILM) return haveTransparency_ ? &transparencyCap_ : nullptr;
    return nullptr;
}

uint16_t EBase::getDepthCap(uint16_t source) const
{
    const stScannerCapab* c = capabilityFor(source);
    // Only the three depth bits of the record survive.
    return c ? static_cast<uint16_t>(c->BitsPerPixel & (SE_DEPTH_1_BIT | SE_DEPTH_8_BITS | SE_DEPTH_16_BITS)) : 0;
}

uint32_t EBase::getOpticalResolutionCap(uint16_t source) const
{
    const stScannerCapab* c = capabilityFor(source);
    return c ? c->MaxResolution : 0;
}

namespace {

void max_extent(const stScannerCapab& c, uint64_t& width, uint64_t& length)
{
    // cExtMember selects the 32-bit extent fields over the older ones.
    width = c.cExtMember ? c.dwMaxScanWidth : c.MaxScanWidth;
    length = c.cExtMember ? c.dwMaxScanLength : c.MaxScanLength;
}

} // namespace

SEFrameCap EBase::getMaxScanFrameCap(uint16_t source) const
{
    SEFrameCap out{};
    const stScannerCapab* c = capabilityFor(source);
    if (c == nullptr) return out;
    uint64_t w = 0, l = 0;
    max_extent(*c, w, l);
    // A source without extent has no frame; a large one is clamped rather than wrapped.
    if (w == 0 || l == 0) return out;
    const uint64_t r = c->MaxResolution;
    out.resolution = c->MaxResolution;
    // The values are the last pixel coordinate at the maximum resolution. Example: w = 8500 and r
    // = 600 give (8499 * 600) / 1000 = 5099, which clamp16 then bounds.
    out.right = clamp16((w - 1) * r / 1000);
    out.bottom = clamp16((l - 1) * r / 1000);
    return out;
}

SEPageLengthCap EBase::getPageLengthCap(uint16_t source) const
{
    SEPageLengthCap out{};
    const stScannerCapab* c = capabilityFor(source);
    if (c == nullptr) return out;
    uint64_t w = 0, l = 0;
    max_extent(*c, w, l);
    out.resolution = c->MaxResolution;
    out.tripleResolution = c->MaxResolution * 3u;
    // The 64-bit length is cut to 32 bits without clamping.
    out.maximumLength = static_cast<uint32_t>(l);
    return out;
}

uint32_t EBase::getImageTypeCap(uint16_t) const
{
    return kImageTypesOffered;
}

uint32_t EBase::getGammaCap(uint16_t source) const
{
    const stScannerCapab* c = capabilityFor(source);
    if (c == nullptr) return 0;
    // Bit 0x80 of the gamma entry field chooses between the two capability masks.
    return (c->NumofGammaEntry & 0x80) ? 0x80BC : 0x3C;
}

uint16_t EBase::getHWJpegCap() const
{
    // The extended parameters carry no hardware-processing word here: the driver object leaves it 0.
    return 0;
}

uint16_t EBase::getHWCropDeskewCap() const
{
    return 0;
}

uint16_t EBase::isScannerSupportSmartCalibration(uint16_t source) const
{
    const stScannerCapab* c = capabilityFor(source);
    return c != nullptr && (c->MiscCaps & kMiscSmartCalibration) ? 1 : 0;
}

SEScannerInfo EBase::getScannerInformationCap() const
{
    SEScannerInfo out{};
    out.firmware = firmware_version_x100(init_.FirmwareVersion);
    out.second = 2;
    out.third = 0;
    out.subModel = static_cast<uint8_t>(serial_.wSubModelCode & 0xFF);
    return out;
}

int16_t EBase::hostAnswer(HandlerResult answer)
{
    // Host codes are passed on unchanged. Only driver results are translated.
    if (answer.isDriverResult()) return TransferErrCodePC2Mac(answer.code());
    return static_cast<int16_t>(answer.code());
}

int16_t EBase::TransferErrCodePC2Mac(int32_t code)
{
    const DrvResult result{code};
    // A refusal is tested before the table, so it maps to SE_ERR_DEVICE_REFUSED even when its code
    // also appears in the table.
    if (result.refused()) return SE_ERR_DEVICE_REFUSED;
    for (const CodeMapping& m : kDriverToHost)
        if (m.driver == result) return m.host;
    // Other device refusals below the 16-bit range must stay errors, never wrap to success.
    if (code < INT16_MIN) return SE_ERR_DEVICE_REFUSED;
    return static_cast<int16_t>(static_cast<uint32_t>(code) & 0xFFFF);
}

const std::span<const EBase::CommandHandler> EBase::commandHandlers()
{
    // Every command code a device's handler answers, with its handler; any other code is not
    // supported. Sorted by code.
    static constexpr CommandHandler kHandlers[] = {
        {SE_CMD_START_SCAN, &EBase::StartScan},
        {SE_CMD_STOP_SCAN, &EBase::StopScan},
        {SE_CMD_READ_LINES, &EBase::ScanImage},
        {SE_CMD_START_SCAN_BACK, &EBase::StartScanBack},
        {SE_CMD_READ_LINES_BACK, &EBase::ScanImageBack},
        {SE_CMD_READ_JPEG, &EBase::ScanJpegImage},
        {SE_CMD_READ_JPEG_BACK, &EBase::ScanJpegImageBack},
        {SE_CMD_SCANNER_INFO, &EBase::DoScannerInfo},
        {SE_CMD_DEPTH, &EBase::DoDepth},
        {SE_CMD_SOURCE, &EBase::DoAttached},
        {SE_CMD_RESOLUTION, &EBase::DoResolution},
        {SE_CMD_PAGE_LENGTH, &EBase::DoPageLength},
        {SE_CMD_SCAN_FRAME, &EBase::DoScanFrame},
        {SE_CMD_CONTRAST, &EBase::DoContrast},
        {SE_CMD_THRESHOLD, &EBase::DoThreshold},
        {SE_CMD_EXPOSURE, &EBase::DoExposure},
        {SE_CMD_GAMMA, &EBase::DoGamma},
        {SE_CMD_SMH_INPUT, &EBase::DoSmhInput},
        {SE_CMD_SMH_OUTPUT, &EBase::DoSmhOutput},
        {SE_CMD_DITHER, &EBase::DoDither},
        {SE_CMD_IMAGE_TYPE, &EBase::DoImage},
        {SE_CMD_ERROR_STRING, &EBase::DoErrString},
        {SE_CMD_INTERNAL_LUT, &EBase::DoInternalLUT},
        {SE_CMD_OPTICAL_RESOLUTION, &EBase::DoOpticalRes},
        {SE_CMD_TEST_READY, &EBase::DoTestReady},
        {SE_CMD_SCAN_QUALITY, &EBase::ScanQualitySetting},
        {SE_CMD_EXPOSURE_MODE, &EBase::DoExpMode},
        {SE_CMD_PAPER_PRESENT, &EBase::DoAPD},
        {SE_CMD_IMAGE_INFO, &EBase::DoGetScanImageInfo},
        {SE_CMD_AUTO_LAMP, &EBase::DoAutoLamp},
        {SE_CMD_BUTTONS, &EBase::DoButtonStatus},
        {SE_CMD_INTERPOLATION, &EBase::DoInterPolation},
        {SE_CMD_LAMP_CONTROL, &EBase::DoNewLampControl},
        {SE_CMD_CALIBRATION, &EBase::DoSmartCalibration},
        {SE_CMD_ULTRASOUND, &EBase::DoUltraSound},
        {SE_CMD_AUTO_CROP, &EBase::DoAutoCrop},
        {SE_CMD_PREVIEW_MODE, &EBase::DoPreviewScanMode},
        {SE_CMD_PAPER_TYPE, &EBase::DoPaperType},
        {SE_CMD_HW_JPEG, &EBase::DoHWJpeg},
        {SE_CMD_HW_CROP_DESKEW, &EBase::DoHWCropDeskew},
        {SE_CMD_LAST_ERROR, &EBase::DoScannerLastError},
        {SE_CMD_EXPOSURE_RATIO, &EBase::DoShrinkableExposureRatio},
    };
    return kHandlers;
}

bool EBase::deviceNotAnswering() const
{
    // Without an interface, the device always counts as answering.
    return interface_ != nullptr && device_NotAnswering(interface_->device());
}

int16_t EBase::Entry(ECDB* block)
{
    // The stop never fails: it ends the scan here even when the device can no longer be told.
    const bool stop = block->code == SE_CMD_STOP_SCAN;
    // This check runs before any handler, so a silent device receives nothing more.
    if (!stop && deviceNotAnswering()) return hostAnswer(DRV_NOT_ANSWERING);
    HandlerResult r = SE_NOT_SUPPORTED;
    for (const CommandHandler& h : commandHandlers()) {
        if (h.code == block->code) {
            r = (this->*h.handler)(block);
            break;
        }
    }
    // This second check catches a device that stopped answering during the handler. The result is
    // replaced and also kept as the last status.
    if (!stop && deviceNotAnswering()) r = keepStatus(DRV_NOT_ANSWERING);
    return hostAnswer(r);
}
