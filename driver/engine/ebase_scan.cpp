/*
 * Runs the scan side of EBase: checking the stored settings, turning them into a scanner attribute
 * record, starting the front or back side and moving image data into host buffers. StartScan and
 * StartScanBack each fill a default attribute record from the scanner object, complete it through
 * PrepareStartScan, check the gamma buffer against it, call the scanner and then empty the gamma
 * buffer, so tables set through the gamma handler serve only the next start. DoGetScanImageInfo
 * repeats the same completion on a copy of frontAttri_ to report the output size without starting.
 * The four image handlers share readLines, whose front plain-image path keeps imageEnded_ until
 * StopScan or the next StartScan clears it. Failing statuses go through keepStatus into
 * lastStatus_, which the last-error handler reports.
 */
#include "ebase.h"

#include "cali_file.h"
#include "driver_result.h"
#include "driver_utils.h"
#include "ebase_internal.h"
#include "scan_sources.h"
#include "frame_convert.h"
#include "scan_start.h"

#include <algorithm>
#include <cstring>

using namespace ebase_internal;

// ---------------------------------------------------------------------------------------------
// Scan handlers

DrvResult EBase::PrepareStartScan(stScannerAttri* a)
{
    // For image type 64 each channel takes its own contrast, offset and exposure. Any other type
    // copies the master values into all three slots, so the per-channel arrays only matter for
    // type 64.
    if (imageType_ == 64) {
        for (int i = 0; i < 3; ++i) {
            a->nChannelValuesA[i] = static_cast<int32_t>(contrast_[i]);
            a->nChannelValuesB[i] = static_cast<int32_t>(offset_[i]);
            a->Exposure[i] = static_cast<int32_t>(exposure_[i]);
        }
    } else {
        for (int i = 0; i < 3; ++i) {
            a->nChannelValuesA[i] = static_cast<int32_t>(contrastMaster_);
            a->nChannelValuesB[i] = static_cast<int32_t>(offsetMaster_);
            a->Exposure[i] = static_cast<int32_t>(exposureMaster_);
        }
    }
    // Maps the host image type to a ColorPlanes value. Types not listed, such as 1, 2 and 4, fall
    // to 1.
    switch (imageType_) {
    case 8: a->ColorPlanes = 8; break;
    case 16: a->ColorPlanes = 4; break;
    case 32: a->ColorPlanes = 2; break;
    case 64: a->ColorPlanes = 14; break;
    default: a->ColorPlanes = 1; break;
    }
    a->ScanSource = kzd_source_of_host(currentSource_);
    a->TransparentType = 0;
    // Turns the host depth code into bits per pixel, e.g. 128 gives 8 and 32768 gives 16. An
    // unlisted depth keeps whatever the default attribute record held.
    switch (depth_) {
    case 1: a->BitsPerPixel = 1; break;
    case 8: a->BitsPerPixel = 4; break;
    case 128: a->BitsPerPixel = 8; break;
    case 512: a->BitsPerPixel = 10; break;
    case 2048: a->BitsPerPixel = 12; break;
    case 8192:
    case 32768: a->BitsPerPixel = 16; break;
    default: break;
    }
    a->HalftoneType = 1;
    a->HalftonePattern = 5;
    a->UserPatternSize = 0;
    a->UserPattern = nullptr;
    // clamp16 caps at 0xFFFF instead of wrapping, though checkScanSettings already limits
    // resolution_ to 9600 before any start.
    a->Resolution = clamp16(resolution_);
    a->wResolutionCopy[0] = a->wResolutionCopy[1] = clamp16(resolution_);
    // The frame is converted by PixeltoInchIn1000 against the current source's optical resolution.
    // The 16-bit Frame gets clamped copies, while ExtFrame keeps the full 32-bit values.
    const uint32_t optical = getOpticalResolutionCap(currentSource_);
    const uint32_t l = PixeltoInchIn1000(frame_.left, optical), t = PixeltoInchIn1000(frame_.top, optical);
    const uint32_t r = PixeltoInchIn1000(frame_.right, optical), b = PixeltoInchIn1000(frame_.bottom, optical);
    a->Frame = stFrame16{clamp16(l), clamp16(t), clamp16(r), clamp16(b)};
    a->ExtFrame = stExtFrame{l, t, r, b};
    a->wUnusedA = 0;
    a->pUnusedA = nullptr;
    a->wUnusedB[0] = 8;
    a->wUnusedB[1] = 1;
    a->wUnusedB[2] = 2;
    // Bit 1 of scanQuality_ sets the 0x80 enhancement bit and wins over bit 8, which clears it.
    // With neither bit set, the default record's bit stays as it was.
    if (scanQuality_ & 1)
        a->ImageEnhanced |= 0x80;
    else if (scanQuality_ & 8)
        a->ImageEnhanced &= static_cast<uint16_t>(~0x80);
    // Only bit 2 of byForceCalibration is driven by calibrationReuse_; its other bits come from
    // the default record.
    if (calibrationReuse_)
        a->byForceCalibration |= 2;
    else
        a->byForceCalibration &= static_cast<uint8_t>(~2);
    a->NumofGammaEntry = gammaEntryCode_;
    // GammaTable points into gammaBuffer_, so the vector must not be resized before the start call
    // reads it.
    a->GammaTable = gammaBuffer_.empty() ? nullptr : gammaBuffer_.data();
    a->ShrinkableExposureRatio = clamp16(exposureRatio_);
    return DRV_SUCCESS;
}

// The order of checks decides which error the host sees: a source with no optical resolution, then
// a resolution outside 15..9600, then a type and depth pair that deliverable() rejects. For
// example, type 64 with depth 1 gives SE_ERR_IMAGE_TYPE.
int16_t EBase::checkScanSettings() const
{
    if (getOpticalResolutionCap(currentSource_) == 0) return SE_ERR_RANGE;
    if (resolution_ < kLowestResolution || resolution_ > kHighestResolution) return SE_ERR_RANGE;
    if (!deliverable(imageType_, depth_)) return SE_ERR_IMAGE_TYPE;
    return SE_OK;
}

// Stops at the default step's failure status; otherwise it completes the record exactly as the
// starts do.
DrvResult EBase::buildAttributes(stScannerAttri& a)
{
    a.header.wFunctionCode = KZD_DEFAULT_ATTRIBUTE;
    scanner_->vDefaultAttribute(&a);
    if (!a.header.status().ok()) return a.header.status();
    return PrepareStartScan(&a);
}

// Verb 0 only answers that the request is known. Verb 1 needs a host record and valid settings,
// and then writes width, lines and row bytes computed from a completed copy, leaving frontAttri_
// itself as it was.
HandlerResult EBase::DoGetScanImageInfo(ECDB* block)
{
    mark_effective_code(block);
    if (block->verb == 0) return SE_OK;
    if (block->verb != 1) return SE_NOT_SUPPORTED;
    if (block->record == 0) return SE_NOT_SUPPORTED;
    if (const int16_t check = checkScanSettings(); check != SE_OK) return check;
    // A scratch record completed exactly as the start completes its own, so that this answer and
    // the start's always agree.
    stScannerAttri scratch = frontAttri_;
    if (const DrvResult r = buildAttributes(scratch); !r.ok()) return r;
    scan_output_geometry_t g{};
    if (const DrvResult r = get_scan_output_geometry(scanner_->scanner(), &scratch, &g); !r.ok()) return r;
    put(block, SEImageInfo{g.width, g.lines, g.row_bytes});
    return SE_OK;
}

// Returns its argument unchanged after storing it, so that DoScannerLastError can report its code
// later.
DrvResult EBase::keepStatus(DrvResult status)
{
    lastStatus_ = status;
    return status;
}

void EBase::releaseGammaBuffer(stScannerAttri& a)
{
    // The driver object has taken its copy of the tables.
    gammaBuffer_.clear();
    gammaBuffer_.shrink_to_fit();
    gammaSet_ = 0;
    a.GammaTable = nullptr;
}

// Passes when the bytes the start would read through GammaTable fit in gammaBuffer_. With an empty
// buffer, any nonzero reach fails.
DrvResult EBase::checkGammaBuffer(const stScannerAttri& a) const
{
    // The tables were set for another image type or depth than the scan's: the start would read
    // past what the host gave.
    if (get_gamma_table_reach(&a) <= gammaBuffer_.size()) return DRV_SUCCESS;
    return DRV_NOT_SUPPORTED;
}

HandlerResult EBase::StartScan(ECDB* block)
{
    if (block->record == 0) return SE_NOT_SUPPORTED;
    if (const int16_t check = checkScanSettings(); check != SE_OK) return lastStatus_ = check;

    stScannerAttri& a = frontAttri_;
    a.header.wFunctionCode = KZD_DEFAULT_ATTRIBUTE;
    scanner_->vDefaultAttribute(&a);
    if (!a.header.status().ok()) return keepStatus(a.header.status());

    stSetScannerScanMode mode{};
    mode.header.wFunctionCode = KZD_SET_SCAN_MODE;
    // Scan mode bits: 1 for a preview or 2 for a normal scan, plus 4 for auto crop and 64 for
    // hardware JPEG. For example, a normal scan with auto crop gives 6.
    mode.ScanMode = static_cast<uint8_t>((preview_ ? 1 : 2) | (autoCrop_ ? 4 : 0) | (hwJpeg_ ? 64 : 0));
    if (hwCropSwitch_) {
        // The crop block names the controller and enables the front side, and the back side for a
        // two-sided source. Nothing in this driver reads it; it lives as long as the handler does.
        hwCrop_ = HWCropDeskewBlock{};
        std::memcpy(hwCrop_.bytes, "GL3466", 6);
        hwCrop_.bytes[16] = 1;
        if (currentSource_ & SE_SOURCE_OTHER_BACK) hwCrop_.bytes[17] = 1;
    }
    mode.cEnableUltraSound = ultraSound_ != 0 ? 1 : 0;
    mode.dwScanPaperType = 1;
    mode.cLightCount = 3;
    scanner_->vSetScannerScanMode(&mode);
    if (!mode.header.status().ok()) return keepStatus(mode.header.status());

    if (const DrvResult prepared = PrepareStartScan(&a); !prepared.ok()) return prepared;
    // Refuses the start before the scanner is asked to move, when the stored tables are shorter
    // than the completed record needs.
    if (const DrvResult gamma = checkGammaBuffer(a); !gamma.ok()) return keepStatus(gamma);
    scan_output_geometry_t g{};
    // Geometry is computed before the start, but its failure is only applied afterwards, so a
    // start that reports success still returns the geometry error.
    const DrvResult geometry = get_scan_output_geometry(scanner_->scanner(), &a, &g);

    imageEnded_ = false;
    a.header.wFunctionCode = KZD_START_SCAN;
    scanner_->vScannerStartScan(&a);
    DrvResult status = a.header.status();
    // The buffer is released whether or not the start succeeded, so after a failed start the host
    // must set its gamma tables again.
    releaseGammaBuffer(a);

    if (status.ok() && !geometry.ok()) status = geometry;
    // A failure must reach the host as one: a code that is not negative becomes a stage failure.
    if (!status.ok() && status.code() >= 0) status = DRV_STAGE_FAILURE;
    // On failure the host record gets a zeroed SEImageInfo, not stale sizes.
    put(block, status.ok() ? SEImageInfo{g.width, g.lines, g.row_bytes} : SEImageInfo{});
    return keepStatus(status);
}

// Back side: it uses backAttri_, sends no scan mode, runs no settings check and calls the CIS info
// function instead of a start. Geometry is only taken after that call succeeds.
HandlerResult EBase::StartScanBack(ECDB* block)
{
    if (block->record == 0) return SE_NOT_SUPPORTED;
    stScannerAttri& a = backAttri_;
    a.header.wFunctionCode = KZD_DEFAULT_ATTRIBUTE;
    scanner_->vDefaultAttribute(&a);
    if (!a.header.status().ok()) return keepStatus(a.header.status());
    if (const DrvResult prepared = PrepareStartScan(&a); !prepared.ok()) return prepared;
    if (const DrvResult gamma = checkGammaBuffer(a); !gamma.ok()) return keepStatus(gamma);
    a.header.wFunctionCode = KZD_RETURN_CIS_INFO;
    scanner_->vScannerReturnCISInfo(&a);
    DrvResult status = a.header.status();
    releaseGammaBuffer(a);
    scan_output_geometry_t g{};
    if (status.ok()) status = get_scan_output_geometry(scanner_->scanner(), &a, &g);
    if (!status.ok() && status.code() >= 0) status = DRV_STAGE_FAILURE;
    put(block, status.ok() ? SEImageInfo{g.width, g.lines, g.row_bytes} : SEImageInfo{});
    return keepStatus(status);
}

// Shared body of the four image handlers. The host record is an SELineTransfer carrying the wanted
// count and buffer in, and the delivered count out. The JPEG path passes wanted as a byte limit,
// while the line path passes it as a line count and reports the lines done.
HandlerResult EBase::readLines(ECDB* block, uint16_t function, bool jpeg, bool back)
{
    SELineTransfer t{};
    if (!get(block, t)) return SE_NOT_SUPPORTED;
    auto deliver = [&](uint32_t n) {
        t.delivered = n;
        put(block, t);
    };
    // wanted is read as signed, so 0, or a value with its top bit set, returns success without
    // writing a delivered count.
    if (static_cast<int32_t>(t.wanted) <= 0) return SE_OK;
    if (t.buffer == 0) {
        deliver(0);
        return SE_ERR_RANGE;
    }
    // Only the front plain-image path remembers the end. Each later call returns SE_END_OF_IMAGE
    // with nothing delivered, without asking the scanner.
    if (!jpeg && !back && imageEnded_) {
        deliver(0);
        return SE_END_OF_IMAGE;
    }
    DrvResult status = DRV_SUCCESS;
    uint32_t delivered = 0;
    uint32_t left = 0;
    bool end = false;
    if (jpeg) {
        stGetJpegImage r{};
        r.header.wFunctionCode = function;
        r.pBuffer = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(t.buffer));
        r.nMaxLength = t.wanted;
        if (back)
            scanner_->vScannerGetJpegImageB(&r);
        else
            scanner_->vScannerGetJpegImageA(&r);
        status = r.header.status();
    } else {
        stGetImage r{};
        r.header.wFunctionCode = function;
        r.pBuffer = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(t.buffer));
        r.ScanLineNo = t.wanted;
        if (back)
            scanner_->vScannerGetCISImage(&r);
        else
            scanner_->vScannerGetImage(&r);
        status = r.header.status();
        delivered = r.dwLinesDone;
        left = r.dwLinesLeft;
        end = r.dwEndOfImage == 1;
    }
    deliver(delivered);
    // A no-more-lines status with no lines left counts as success and is not stored in
    // lastStatus_.
    if (status == DRV_NO_MORE_LINES && left == 0) return SE_OK;
    // A successful read that flags the end still leaves its delivered lines in the record before
    // SE_END_OF_IMAGE is returned.
    if (status.ok() && end) {
        if (!back) imageEnded_ = true;
        return SE_END_OF_IMAGE;
    }
    return keepStatus(status);
}

HandlerResult EBase::ScanImage(ECDB* block)
{
    return readLines(block, KZD_GET_IMAGE, false, false);
}

HandlerResult EBase::ScanImageBack(ECDB* block)
{
    return readLines(block, KZD_GET_CIS_IMAGE, false, true);
}

HandlerResult EBase::ScanJpegImage(ECDB* block)
{
    return readLines(block, KZD_GET_JPEG_IMAGE_A, true, false);
}

HandlerResult EBase::ScanJpegImageBack(ECDB* block)
{
    return readLines(block, KZD_GET_JPEG_IMAGE_B, true, true);
}

// imageEnded_ is cleared whatever the abort status, so the next front read asks the scanner again.
HandlerResult EBase::StopScan(ECDB*)
{
    stAbort r{};
    r.header.wFunctionCode = KZD_ABORT_SCAN;
    scanner_->vScannerAbortScan(&r);
    imageEnded_ = false;
    return keepStatus(r.header.status());
}
