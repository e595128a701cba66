/*
 * Answers the host's setting requests for EBase, with one handler per setting, each switching on
 * the block's verb. As used here, verb 0 reports a capability or range, 1 the current value, 2 the
 * default and 3 stores a new value, while 4 and 5 convert between index and value for the tone
 * settings or look up a dither by name. Values pass to and from the host record through get and
 * put, which fail when the block has none. Most stored values are only checked at the scan start,
 * which reads the depth, resolution, image type, frame, tone values, gamma buffer and mode
 * switches kept here.
 */
#include "ebase.h"

#include "cali_file.h"
#include "driver_result.h"
#include "driver_utils.h"
#include "ebase_internal.h"
#include "frame_convert.h"
#include "scan_start.h"

#include <algorithm>
#include <cstring>

using namespace ebase_internal;

// ---------------------------------------------------------------------------------------------
// Setting handlers

HandlerResult EBase::DoScannerInfo(ECDB* block)
{
    // Only verb 0 is answered, with the capability record filled for the scanner information.
    if (block->verb != 0) return SE_NOT_SUPPORTED;
    return put(block, getScannerInformationCap()) ? SE_OK : SE_NOT_SUPPORTED;
}

HandlerResult EBase::DoDepth(ECDB* block)
{
    switch (block->verb) {
    case 0: return put(block, getDepthCap(currentSource_)) ? SE_OK : SE_NOT_SUPPORTED;
    case 1: return put(block, depth_) ? SE_OK : SE_NOT_SUPPORTED;
    // The default depth 128 is one of the depths deliverable() pairs with the default image type
    // 64.
    case 2: return put(block, uint16_t{128}) ? SE_OK : SE_NOT_SUPPORTED;
    case 3:
        // Kept as it comes: whether the driver can deliver it with the image type is decided at
        // the scan start (-106).
        depth_ = static_cast<uint16_t>(block->value);
        return SE_OK;
    default: return SE_NOT_SUPPORTED;
    }
}

HandlerResult EBase::DoAttached(ECDB* block)
{
    mark_effective_code(block);
    switch (block->verb) {
    case 0:
    // Verbs 0 and 2 return the attached-source mask; verb 1 returns it twice as a pair of words.
    case 2: return put(block, availableSources_) ? SE_OK : SE_NOT_SUPPORTED;
    case 1: {
        const uint16_t both[2] = {availableSources_, availableSources_};
        return put(block, both) ? SE_OK : SE_NOT_SUPPORTED;
    }
    case 3: {
        const uint16_t v = static_cast<uint16_t>(block->value);
        // The alias code is stored as SE_SOURCE_OTHER. A mask with several bits is kept whole and
        // accepted if any of its bits is attached; otherwise currentSource_ is reset to 0.
        currentSource_ = (v & SE_SOURCE_OTHER_ALIAS) ? SE_SOURCE_OTHER : v;
        if (currentSource_ & availableSources_) return SE_OK;
        currentSource_ = 0;
        return SE_ERR_RANGE;
    }
    default: return SE_NOT_SUPPORTED;
    }
}

HandlerResult EBase::DoResolution(ECDB* block)
{
    switch (block->verb) {
    case 0:
        // The range is 15..9600 with a count of 9586, that is 9600 - 15 + 1, one for each whole
        // value in between.
        return put(block, SERange{kLowestResolution, kHighestResolution, kHighestResolution - kLowestResolution + 1})
            ? SE_OK
            : SE_NOT_SUPPORTED;
    case 1: return put(block, resolution_) ? SE_OK : SE_NOT_SUPPORTED;
    case 2: return put(block, uint32_t{75}) ? SE_OK : SE_NOT_SUPPORTED;
    case 3:
        // Kept as it comes; the scan start refuses one outside the reported range (-108).
        resolution_ = low32(block->value);
        return SE_OK;
    default: return SE_NOT_SUPPORTED;
    }
}

HandlerResult EBase::DoPageLength(ECDB* block)
{
    switch (block->verb) {
    case 0: return put(block, getPageLengthCap(currentSource_)) ? SE_OK : SE_NOT_SUPPORTED;
    case 1: return put(block, pageLength_) ? SE_OK : SE_NOT_SUPPORTED;
    // The default page length is the capability's maximum for the current source.
    case 2: return put(block, getPageLengthCap(currentSource_).maximumLength) ? SE_OK : SE_NOT_SUPPORTED;
    case 3: pageLength_ = low32(block->value); return SE_OK;
    default: return SE_NOT_SUPPORTED;
    }
}

HandlerResult EBase::DoScanFrame(ECDB* block)
{
    // The capability follows whichever source DoAttached selected last, so frame limits change
    // with the source.
    const SEFrameCap cap = getMaxScanFrameCap(currentSource_);
    switch (block->verb) {
    case 0: return put(block, cap) ? SE_OK : SE_NOT_SUPPORTED;
    case 1: return put(block, frame_) ? SE_OK : SE_NOT_SUPPORTED;
    case 2: return put(block, SEFrame{cap.left, cap.top, cap.right, cap.bottom}) ? SE_OK : SE_NOT_SUPPORTED;
    case 3: {
        SEFrame f{};
        if (!get(block, f)) return SE_NOT_SUPPORTED;
        // Setting a frame clamps rather than refuses. A top or left past the cap's bottom or right
        // resets to 0, and bottom and right are cut to the cap's edges. For example, with a cap
        // right of 8500, a frame of left 9000 and right 10000 becomes left 0 and right 8500.
        if (f.top > cap.bottom) f.top = 0;
        if (f.left > cap.right) f.left = 0;
        f.bottom = std::min(f.bottom, cap.bottom);
        f.right = std::min(f.right, cap.right);
        frame_ = f;
        return SE_OK;
    }
    default: return SE_NOT_SUPPORTED;
    }
}

// PlaneToIndex turns the host's plane code into a channel index or 3 for the master value. An
// unknown plane gives SE_ERR_RANGE.
int16_t EBase::toneChannelValue(uint32_t plane, const uint32_t* values, uint32_t master, uint32_t* out) const
{
    int index = 0;
    if (PlaneToIndex(static_cast<int>(plane), &index) != SE_OK) return SE_ERR_RANGE;
    *out = index == 3 ? master : values[index];
    return SE_OK;
}

// Verb 4 converts an index to a value and any other verb a value to an index, both through the
// given range table. The result is written to the host record as a 32-bit integer.
int16_t EBase::convertIndex(ECDB* block, const ERangeEntry* table) const
{
    const auto v = static_cast<int32_t>(low32(block->value));
    int32_t out = 0;
    const int16_t r = block->verb == 4 ? Index2Value(v, &out, table) : Value2Index(v, &out, table);
    if (r != SE_OK) return r;
    put(block, out);
    return SE_OK;
}

HandlerResult EBase::DoContrast(ECDB* block)
{
    const uint16_t verb = block->verb;
    // Contrast answers only verbs 1, 3, 4 and 5; there is no range or default reply.
    if (verb == 0 || verb == 2 || verb > 5) return SE_NOT_SUPPORTED;
    if (block->record == 0) return SE_NOT_SUPPORTED;
    const uint32_t v = low32(block->value);
    if (verb == 1) {
        uint32_t out = 0;
        const int16_t r = toneChannelValue(v, contrast_, contrastMaster_, &out);
        if (r != SE_OK) return r;
        put(block, out);
        return SE_OK;
    }
    // The wanted value comes from the host record, and the conformed value is written back, so the
    // host sees any adjustment DoConverSetting made.
    if (verb == 3) {
        int index = 0;
        if (PlaneToIndex(static_cast<int>(v), &index) != SE_OK) return SE_ERR_RANGE;
        int32_t wanted = 0;
        get(block, wanted);
        int32_t conformed = 0;
        const int16_t r = DoConverSetting(wanted, &conformed, contrastRange_);
        if (r != SE_OK) return r;
        put(block, conformed);
        // Every set stores the master value, even when a single channel was named, and a channel
        // index also updates that channel.
        contrastMaster_ = static_cast<uint32_t>(conformed);
        if (index < 3) contrast_[index] = static_cast<uint32_t>(conformed);
        return SE_OK;
    }
    return convertIndex(block, contrastRange_);
}

// Accepts every request and stores nothing.
HandlerResult EBase::DoThreshold(ECDB*)
{
    return SE_OK;
}

HandlerResult EBase::DoExposure(ECDB* block)
{
    const uint16_t verb = block->verb;
    if (verb > 5) return SE_NOT_SUPPORTED;
    if (block->record == 0) return SE_NOT_SUPPORTED;
    const uint32_t v = low32(block->value);
    if (verb == 0) {
        ERangeCap cap{};
        // When GetCapab gives 0 the reply is all zeros, not leftover fields.
        if (GetCapab(cap, exposureRange_) == 0) cap = ERangeCap{};
        put(block, SERange{cap.minimum, cap.maximum, cap.count});
        return SE_OK;
    }
    if (verb == 1 || verb == 2) {
        // Verb 1 reads the current exposure and verb 2 exposureRecord_. Plane code 56 returns all
        // three channel values as an array; any other plane returns one value.
        const uint32_t* channels = verb == 1 ? exposure_ : exposureRecord_.channel;
        const uint32_t master = verb == 1 ? exposureMaster_ : exposureRecord_.master;
        if (v == 56) {
            const uint32_t three[3] = {channels[0], channels[1], channels[2]};
            put(block, three);
            return SE_OK;
        }
        uint32_t out = 0;
        const int16_t r = toneChannelValue(v, channels, master, &out);
        if (r != SE_OK) return r;
        put(block, out);
        return SE_OK;
    }
    if (verb == 3) {
        // All three values are conformed before any is stored, so one bad value leaves every
        // channel as it was. The master value is not touched.
        if (v == 56) {
            int32_t wanted[3] = {};
            get(block, wanted);
            int32_t conformed[3] = {};
            for (int i = 0; i < 3; ++i) {
                const int16_t r = DoConverSetting(wanted[i], &conformed[i], exposureRange_);
                if (r != SE_OK) return r;
            }
            for (int i = 0; i < 3; ++i) exposure_[i] = static_cast<uint32_t>(conformed[i]);
            return SE_OK;
        }
        int index = 0;
        if (PlaneToIndex(static_cast<int>(v), &index) != SE_OK) return SE_ERR_RANGE;
        int32_t wanted = 0;
        get(block, wanted);
        int32_t conformed = 0;
        const int16_t r = DoConverSetting(wanted, &conformed, exposureRange_);
        if (r != SE_OK) return r;
        // Unlike contrast, a single set changes either one channel or the master, never both.
        if (index == 3)
            exposureMaster_ = static_cast<uint32_t>(conformed);
        else
            exposure_[index] = static_cast<uint32_t>(conformed);
        return SE_OK;
    }
    return convertIndex(block, exposureRange_);
}

// Entry i becomes i * maxValue / entries, computed in 64 bits. For example, 256 entries with
// maxValue 256 give 0, 1, ..., 255, while with one-byte entries any value above 255 is truncated.
bool EBase::SetLinearLUT(uint32_t entries, uint16_t bytesPerEntry, void* table, uint32_t maxValue)
{
    if (table == nullptr) return false;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint64_t value = static_cast<uint64_t>(i) * maxValue / entries;
        if (bytesPerEntry == 2)
            static_cast<uint16_t*>(table)[i] = static_cast<uint16_t>(value);
        else
            static_cast<uint8_t*>(table)[i] = static_cast<uint8_t>(value);
    }
    return true;
}

HandlerResult EBase::DoGamma(ECDB* block)
{
    // Bits 16..18 of the value select which of the three channel tables verb 2 fills.
    const uint32_t mask = static_cast<uint32_t>(block->value >> 16) & 7;
    // 65536 for depth 32768 and 256 otherwise; this serves as both the reported entry count and
    // the ramp's top value.
    const uint32_t deviceEntries = depth_ == 32768 ? 65536 : 256;
    switch (block->verb) {
    case 0: return put(block, getGammaCap(currentSource_)) ? SE_OK : SE_NOT_SUPPORTED;
    case 2: {
        SEGammaDescriptor d{};
        if (!get(block, d)) return SE_NOT_SUPPORTED;
        // With all three table pointers zero, verb 2 only reports what the device expects: the
        // entry count, and 1 byte per entry up to depth 128 or 2 above it.
        if (d.table[0] == 0 && d.table[1] == 0 && d.table[2] == 0) {
            d.entries = deviceEntries;
            d.bytesPerEntry = depth_ <= 128 ? 1 : 2;
            put(block, d);
            return SE_OK;
        }
        // Each selected channel's host table is overwritten with a linear ramp. A selected null
        // pointer stops with SE_ERR_NO_TABLE after earlier channels were already written.
        if ((d.bytesPerEntry != 1 && d.bytesPerEntry != 2) || d.entries == 0 || d.entries > 65536) return SE_ERR_RANGE;
        for (int c = 0; c < 3; ++c) {
            if (!(mask & (1u << c))) continue;
            if (d.table[c] == 0) return SE_ERR_NO_TABLE;
            SetLinearLUT(d.entries, d.bytesPerEntry, reinterpret_cast<void*>(static_cast<uintptr_t>(d.table[c])),
                         deviceEntries);
        }
        return SE_OK;
    }
    case 3: {
        SEGammaDescriptor d{};
        if (!get(block, d)) return SE_NOT_SUPPORTED;
        if ((d.bytesPerEntry != 1 && d.bytesPerEntry != 2) || d.entries == 0 || d.entries > 65536) return SE_ERR_RANGE;
        // Type 64 copies three tables; any other type copies only the first.
        const int channels = imageType_ == 64 ? 3 : 1;
        for (int c = 0; c < channels; ++c)
            if (d.table[c] == 0) return SE_ERR_NO_TABLE;
        // This becomes NumofGammaEntry at the start: 128 for 65536 entries and 1 for any other
        // count.
        gammaEntryCode_ = d.entries == 65536 ? 128 : 1;
        // The old buffer is freed first, so a failed allocation returns SE_ERR_NO_MEMORY with the
        // buffer empty. For example, 256 one-byte entries for type 64 need 768 bytes.
        gammaBuffer_.clear();
        gammaBuffer_.shrink_to_fit();
        const uint64_t perTable = static_cast<uint64_t>(d.entries) * d.bytesPerEntry;
        try {
            gammaBuffer_.resize(perTable * static_cast<uint64_t>(channels));
        } catch (const std::bad_alloc&) {
            return SE_ERR_NO_MEMORY;
        }
        for (int c = 0; c < channels; ++c)
            std::memcpy(gammaBuffer_.data() + perTable * c,
                        reinterpret_cast<const void*>(static_cast<uintptr_t>(d.table[c])), perTable);
        // releaseGammaBuffer sets this back to 0 after the next start.
        gammaSet_ = 1;
        return SE_OK;
    }
    default: return SE_NOT_SUPPORTED;
    }
}

// Accepts every request and stores nothing.
HandlerResult EBase::DoSmhInput(ECDB*)
{
    return SE_OK;
}

HandlerResult EBase::DoSmhOutput(ECDB*)
{
    return SE_OK;
}

HandlerResult EBase::DoErrString(ECDB*)
{
    return SE_OK;
}

HandlerResult EBase::DoDither(ECDB* block)
{
    const uint32_t v = low32(block->value);
    switch (block->verb) {
    // The count and the default are narrowed to 16-bit words for the reply.
    case 0: return put(block, static_cast<uint16_t>(ditherCount_)) ? SE_OK : SE_NOT_SUPPORTED;
    case 1: return put(block, ditherIndex_) ? SE_OK : SE_NOT_SUPPORTED;
    case 2: return put(block, static_cast<uint16_t>(ditherDefault_)) ? SE_OK : SE_NOT_SUPPORTED;
    case 3:
        // Index 0 is refused, so valid selections run from 1 to count - 1. A negative count is
        // taken as 0, which refuses every index.
        if (v < 1 || v >= static_cast<uint32_t>(std::max<short>(ditherCount_, 0))) return SE_ERR_RANGE;
        ditherIndex_ = static_cast<uint16_t>(v);
        return SE_OK;
    case 4: {
        if (block->record == 0) return SE_NOT_SUPPORTED;
        if (dithers_ == nullptr || v >= static_cast<uint32_t>(std::max<short>(ditherCount_, 0)))
            return SE_ERR_DITHER_INDEX;
        get(block, dithers_[v]);
        return SE_OK;
    }
    case 5: {
        const auto* wanted = reinterpret_cast<const EDITHER*>(static_cast<uintptr_t>(block->value));
        if (wanted == nullptr || block->record == 0) return SE_NOT_SUPPORTED;
        for (short i = 0; dithers_ != nullptr && i < ditherCount_; ++i) {
            // Compares 32 bytes, starting after the first two bytes of each entry, and writes the
            // index of the first entry for which StrCmp gives 1.
            if (StrCmp(dithers_[i].bytes + 2, wanted->bytes + 2, 32) == 1) {
                put(block, static_cast<uint16_t>(i));
                return SE_OK;
            }
        }
        return SE_ERR_DITHER_NAME;
    }
    default: return SE_NOT_SUPPORTED;
    }
}

HandlerResult EBase::DoImage(ECDB* block)
{
    switch (block->verb) {
    case 0: return put(block, SEImageType{kImageTypesOffered, 0, {}}) ? SE_OK : SE_NOT_SUPPORTED;
    case 1: return put(block, SEImageType{imageType_, imageTypeSecond_, {}}) ? SE_OK : SE_NOT_SUPPORTED;
    case 2: return put(block, SEImageType{64, 0, {}}) ? SE_OK : SE_NOT_SUPPORTED;
    case 3: {
        SEImageType t{};
        if (!get(block, t)) return SE_NOT_SUPPORTED;
        // Any type of the offered ones (71) is kept; a pair of type and depth the driver cannot
        // deliver is refused at the scan start (-106).
        if ((t.type & 0xFFFF & kImageTypesOffered) == 0) return SE_ERR_IMAGE_TYPE;
        imageType_ = t.type;
        imageTypeSecond_ = t.second;
        return SE_OK;
    }
    default: return SE_NOT_SUPPORTED;
    }
}

HandlerResult EBase::DoCallback(ECDB* block)
{
    // Only verb 3 is accepted, and nothing is stored.
    return block->verb == 3 ? SE_OK : SE_NOT_SUPPORTED;
}

HandlerResult EBase::DoInternalLUT(ECDB* block)
{
    switch (block->verb) {
    case 0: return SE_OK;
    case 1: return put(block, internalLut_) ? SE_OK : SE_NOT_SUPPORTED;
    case 2: return put(block, uint16_t{0}) ? SE_OK : SE_NOT_SUPPORTED;
    case 3: internalLut_ = static_cast<uint16_t>(block->value); return SE_OK;
    default: return SE_NOT_SUPPORTED;
    }
}

HandlerResult EBase::DoOpticalRes(ECDB* block)
{
    if (block->verb != 0) return SE_NOT_SUPPORTED;
    return put(block, getOpticalResolutionCap(currentSource_)) ? SE_OK : SE_NOT_SUPPORTED;
}

HandlerResult EBase::DoTestReady(ECDB* block)
{
    mark_effective_code(block);
    return block->verb == 0 ? SE_OK : SE_NOT_SUPPORTED;
}

HandlerResult EBase::ScanQualitySetting(ECDB* block)
{
    switch (block->verb) {
    // The reported capability 9 covers the two bits PrepareStartScan reads from the stored value,
    // 1 and 8.
    case 0: return put(block, uint16_t{9}) ? SE_OK : SE_NOT_SUPPORTED;
    case 1: return put(block, scanQuality_) ? SE_OK : SE_NOT_SUPPORTED;
    case 2: return put(block, uint16_t{1}) ? SE_OK : SE_NOT_SUPPORTED;
    case 3: scanQuality_ = static_cast<uint16_t>(block->value); return SE_OK;
    default: return SE_NOT_SUPPORTED;
    }
}

HandlerResult EBase::DoExpMode(ECDB* block)
{
    switch (block->verb) {
    case 0: return SE_OK;
    case 1: return put(block, exposureMode_) ? SE_OK : SE_NOT_SUPPORTED;
    case 2: return put(block, static_cast<uint16_t>(exposureModeDefault_)) ? SE_OK : SE_NOT_SUPPORTED;
    case 3: {
        const uint32_t v = low32(block->value);
        // Only modes 0 and 1 can be stored.
        if (v > 1) return SE_ERR_RANGE;
        exposureMode_ = static_cast<uint16_t>(v);
        return SE_OK;
    }
    default: return SE_NOT_SUPPORTED;
    }
}

HandlerResult EBase::DoAPD(ECDB* block)
{
    // Verb 1 reinitialises the scanner and replaces init_ only on success. Bit 0x80 of the model
    // word is then written as a 16-bit flag at byte offset 4 of the host record.
    if (block->verb == 0) return SE_OK;
    if (block->verb != 1 || block->record == 0) return SE_NOT_SUPPORTED;
    stScannerInit fresh{};
    fresh.header.wFunctionCode = KZD_INITIALIZE_SCANNER;
    scanner_->vInitializeScanner(&fresh);
    if (!fresh.header.status().ok()) return fresh.header.status();
    init_ = fresh;
    const uint16_t loaded = (fresh.ScannerModel & 0x80) ? 1 : 0;
    std::memcpy(record_of<uint8_t>(block) + 4, &loaded, sizeof loaded);
    return SE_OK;
}

HandlerResult EBase::DoAutoLamp(ECDB*)
{
    return SE_NOT_SUPPORTED;
}

HandlerResult EBase::DoNewLampControl(ECDB*)
{
    return SE_NOT_SUPPORTED;
}

HandlerResult EBase::DoButtonStatus(ECDB* block)
{
    switch (block->verb) {
    case 0: {
        if (block->record == 0) return SE_NOT_SUPPORTED;
        GET_SUPPORTED_BUTTONS r{};
        r.header.wFunctionCode = KZD_GET_SUPPORTED_BUTTONS;
        scanner_->vScannerGetSupportedButtons(&r);
        if (!r.header.status().ok()) return SE_NOT_SUPPORTED;
        // The device mask is translated through kSupportedButtons; for example, device bits 0x22
        // give 0x4 | 0x1 = 0x5. A failed scanner call returns SE_NOT_SUPPORTED and is not stored
        // in lastStatus_.
        put(block, map_bits(r.dwButtonMask, kSupportedButtons));
        return SE_OK;
    }
    case 1: {
        if (block->record == 0) return SE_NOT_SUPPORTED;
        const int32_t state = scanner_->vPaperReady();
        if (state == KZD_PAPER_STATE_UNREAD) {
            // A failed status read is not "every button pressed".
            put(block, uint16_t{0});
            return SE_ERR_TRANSFER;
        }
        // Any value other than the unread marker is taken as a device button-state word and
        // translated through kButtonState.
        put(block, map_bits(static_cast<uint32_t>(state), kButtonState));
        return SE_OK;
    }
    case 3: return SE_OK;
    default: return SE_NOT_SUPPORTED;
    }
}

HandlerResult EBase::DoTMABacktracking(ECDB*)
{
    return SE_OK;
}

HandlerResult EBase::DoScannerInfo2(ECDB* block)
{
    return block->verb == 0 ? SE_OK : SE_NOT_SUPPORTED;
}

// Fills a 10-byte block whose byte 0 is 0x2A and whose bytes 6..8 hold the low 24 bits of length,
// high byte first; for example, 0x012345 gives 0x01, 0x23, 0x45. The buffer must hold at least 10
// bytes.
bool EBase::Prepare2Ah(uint8_t* buffer, uint32_t length)
{
    if (buffer == nullptr) return false;
    std::memset(buffer, 0, 10);
    buffer[0] = 0x2A;
    buffer[6] = static_cast<uint8_t>(length >> 16);
    buffer[7] = static_cast<uint8_t>(length >> 8);
    buffer[8] = static_cast<uint8_t>(length);
    return true;
}

HandlerResult EBase::DoSmartCalibration(ECDB* block)
{
    switch (block->verb) {
    case 0: return isScannerSupportSmartCalibration(currentSource_) != 0 ? SE_OK : SE_NOT_SUPPORTED;
    // The reply is the inverse of the stored flag: 0 when reuse is on and 1 when it is off.
    case 1: return put(block, uint32_t{calibrationReuse_ ? 0u : 1u}) ? SE_OK : SE_NOT_SUPPORTED;
    case 3: {
        const uint64_t what = block->value;
        if (what == 1) {
            // For value 1 the record field is read as a number, not a pointer: zero turns reuse on
            // and anything else turns it off. Value 0 erases calibration data for the resolution
            // carried in that field, and other values are accepted and ignored.
            calibrationReuse_ = low32(block->record) == 0 ? 1 : 0;
            return SE_OK;
        }
        if (what == 0) {
            stEraseCaliData r{};
            r.resolution = static_cast<uint16_t>(block->record);
            scanner_->vEraseCaliData(&r);
            return r.result().ok() ? SE_OK : SE_ERR_CALIBRATION_FILE;
        }
        return SE_OK;
    }
    default: return SE_NOT_SUPPORTED;
    }
}

HandlerResult EBase::DoUltraSound(ECDB* block)
{
    // Here the value field carries a pointer to a 32-bit word, not the setting itself. Verb 0
    // clears that word and answers from the ultrasonic support flag.
    auto* word = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(block->value));
    switch (block->verb) {
    case 0:
        if (word == nullptr) return SE_NOT_SUPPORTED;
        *word = 0;
        return extParams_.bIsSupportUltrasonic ? SE_OK : SE_NOT_SUPPORTED;
    case 3:
        if (word == nullptr) return SE_NOT_SUPPORTED;
        // ultraSound_ later becomes cEnableUltraSound in the scan mode StartScan sends.
        ultraSound_ = *word != 0 ? 1 : 0;
        return SE_NOT_SUPPORTED;
    default: return SE_NOT_SUPPORTED;
    }
}

HandlerResult EBase::DoPaperType(ECDB* block)
{
    switch (block->verb) {
    case 0: return extParams_.bIsSupportUltrasonic ? SE_OK : SE_NOT_SUPPORTED;
    case 3: return SE_OK;
    default: return SE_NOT_SUPPORTED;
    }
}

HandlerResult EBase::DoAutoCrop(ECDB* block)
{
    switch (block->verb) {
    case 0: return SE_OK;
    case 1: {
        // The reply is three words, with the auto-crop switch first and two zeros after it.
        const uint16_t reply[3] = {autoCrop_, 0, 0};
        return put(block, reply) ? SE_OK : SE_NOT_SUPPORTED;
    }
    case 3: autoCrop_ = static_cast<uint16_t>(block->value); return SE_OK;
    default: return SE_NOT_SUPPORTED;
    }
}

HandlerResult EBase::DoPreviewScanMode(ECDB* block)
{
    switch (block->verb) {
    case 0: return SE_OK;
    case 1: return put(block, preview_) ? SE_OK : SE_NOT_SUPPORTED;
    case 3: {
        // The new preview word is read through a pointer in the value field. A nonzero word makes
        // StartScan send mode bit 1 instead of 2.
        const auto* from = reinterpret_cast<const uint16_t*>(static_cast<uintptr_t>(block->value));
        if (from == nullptr) return SE_NOT_SUPPORTED;
        std::memcpy(&preview_, from, sizeof preview_);
        return SE_OK;
    }
    default: return SE_NOT_SUPPORTED;
    }
}

HandlerResult EBase::DoInterPolation(ECDB* block)
{
    if (block->verb != 1) return SE_NOT_SUPPORTED;
    // Reports 0 followed by the 16-bit clamped resolution twice.
    const uint16_t r = clamp16(resolution_);
    return put(block, SEInterpolation{0, r, r}) ? SE_OK : SE_NOT_SUPPORTED;
}

HandlerResult EBase::DoHWJpeg(ECDB* block)
{
    switch (block->verb) {
    case 0: return getHWJpegCap() != 0 ? SE_OK : SE_NOT_SUPPORTED;
    case 1: return put(block, hwJpeg_) ? SE_OK : SE_NOT_SUPPORTED;
    case 3: hwJpeg_ = static_cast<uint16_t>(block->value); return SE_OK;
    default: return SE_NOT_SUPPORTED;
    }
}

HandlerResult EBase::DoHWCropDeskew(ECDB* block)
{
    switch (block->verb) {
    case 0: return getHWCropDeskewCap() != 0 ? SE_OK : SE_NOT_SUPPORTED;
    case 1: return put(block, hwCropSwitch_) ? SE_OK : SE_NOT_SUPPORTED;
    case 3: hwCropSwitch_ = static_cast<uint16_t>(block->value); return SE_OK;
    default: return SE_NOT_SUPPORTED;
    }
}

HandlerResult EBase::DoScannerLastError(ECDB* block)
{
    switch (block->verb) {
    case 0: return SE_OK;
    // The signed status code is cast to 32 bits unsigned, so negative codes keep their bit
    // pattern.
    case 1: return put(block, static_cast<uint32_t>(lastStatus_.code())) ? SE_OK : SE_NOT_SUPPORTED;
    default: return SE_NOT_SUPPORTED;
    }
}

HandlerResult EBase::DoShrinkableExposureRatio(ECDB* block)
{
    // The transparency capability is used only after initialisation, and only when the model word
    // carries the transparency flag; otherwise the reflective one is used.
    const bool transparency = initialised_ && (init_.ScannerModel & kFlagTransparency);
    const stScannerCapab& cap = transparency ? transparencyCap_ : reflectiveCap_;
    switch (block->verb) {
    case 0: {
        if (!cap.cIsSupportShrinkableExposureRatio) return SE_NOT_SUPPORTED;
        const int32_t lo = cap.stShrinkableExposureRange.nMin, hi = cap.stShrinkableExposureRange.nMax;
        // The step is a fiftieth of the span in integer division; for example, 50..150 gives 2. An
        // empty or reversed range gives 0.
        const uint32_t step = hi > lo ? static_cast<uint32_t>((hi - lo) / 50) : 0;
        return put(block, SERange{lo, hi, step}) ? SE_OK : SE_NOT_SUPPORTED;
    }
    case 1: return put(block, exposureRatio_) ? SE_OK : SE_NOT_SUPPORTED;
    case 2: return put(block, uint32_t{100}) ? SE_OK : SE_NOT_SUPPORTED;
    case 3: {
        // The value is read as signed 32-bit and clamped to 0..65535, so -5 stores 0 and 70000
        // stores 65535.
        const int64_t v = static_cast<int32_t>(low32(block->value));
        exposureRatio_ = static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 65535));
        return SE_OK;
    }
    default: return SE_NOT_SUPPORTED;
    }
}
