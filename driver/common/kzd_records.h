// Request records of the driver object. Every record begins with the same header; result and
// argument fields follow it. The records are C++ structs with natural alignment. The driver's
// exported functions take them from callers that lay them out for themselves, so the end of this
// file pins each record's size and each field's offset and width; the fields the driver never reads
// carry neutral names.
#pragma once

#include "driver_result.h"
#include "ext_frame.h"

#include <record_layout.h>

#include <cstddef>
#include <cstdint>

struct stKzdHeader {
    uint16_t wFunctionCode; // the operation's entry code; callers also set it for direct calls
    int32_t FUNC_STATUS;    // written by every operation: the code of its DrvResult
    uint32_t dwReserved;    // not used by the driver object

    DrvResult status() const { return DrvResult{FUNC_STATUS}; }
    void set_status(DrvResult result) { FUNC_STATUS = result.code(); }
};

// Entry codes of the operations that KzdEntry can reach.
enum : uint16_t {
    KZD_INITIALIZE_SCANNER = 0,
    KZD_SCANNER_CAPABILITY = 1,
    KZD_DEFAULT_ATTRIBUTE = 2,
    KZD_START_SCAN = 3,
    KZD_GET_IMAGE = 4,
    KZD_ABORT_SCAN = 5,
    KZD_MULTI_LENS = 6,
    KZD_GET_LAMP_STATUS = 8,
    KZD_SET_LAMP_STATUS = 9,
    KZD_GET_SUPPORTED_BUTTONS = 18,
    KZD_GET_SAMPLE_LINES = 20,
    KZD_SET_SAMPLE_LINES = 21,
    KZD_GET_MULTI_LAMP_STATUS = 22,
    KZD_SET_MULTI_LAMP_STATUS = 23,
    KZD_GET_DRIVER_VERSION = 33,
    KZD_GET_ALL_FIRMWARE_FULL_VERSION = 137,
};

// Codes the command handler writes into the records of operations it calls directly; KzdEntry
// does not route them.
enum : uint16_t {
    KZD_GET_CIS_IMAGE = 19,
    KZD_RETURN_CIS_INFO = 34,
    KZD_SET_SCAN_MODE = 35,
    KZD_GET_EXT_PARAMS = 103,
    KZD_DEVICE_SERIES_NUMBER = 111,
    KZD_GET_JPEG_IMAGE_A = 128,
    KZD_GET_JPEG_IMAGE_B = 129,
};

// The scan mode of the next scan. Only ScanMode, cEnableUltraSound, dwScanPaperType, the light
// count, cEnableColorConsistency and cEnableBQMScan have an effect.
struct stSetScannerScanMode {
    stKzdHeader header;
    uint8_t ScanMode; // bit 0 preview, bit 1 final scan, bits 2, 3 and 5 for the device, bit 6 JPEG
    uint8_t cStopStealScan;
    uint8_t cEnableUltraSound;
    uint32_t dwScanPaperType; // bit 3 goes to the device
    uint8_t cDisableAutoPaperEject;
    uint8_t cLightCount; // 0 means 3
    void* pJpegParams;   // required when ScanMode bit 6 is set
    uint8_t cEnableColorConsistency;
    uint8_t cEnableBQMScan;
    uint8_t cReserved[16]; // copied with the record, never read
};

// Frame of the host in thousandths of an inch; right and bottom inclusive.
struct stFrame16 {
    uint16_t left;
    uint16_t top;
    uint16_t right;
    uint16_t bottom;
};

// The scan attributes of a scan: defaults from vDefaultAttribute, read by the scan start, results
// written by vScannerStartScan and vScannerReturnCISInfo. GammaTable holds what NumofGammaEntry
// implies.
struct stScannerAttri {
    stKzdHeader header;
    uint16_t LineWidth;         // out: low 16 bits of dwLineWidth
    uint16_t LineHeight;        // out: low 16 bits of dwLineHeight
    int32_t nChannelValuesA[3]; // one value per channel each; not read by the driver object
    int32_t nChannelValuesB[3];
    int32_t Exposure[3];  // per channel, in the channel order of the gamma table
    uint16_t ColorPlanes; // 14 colour, 1 grey, 2/4/8 or 0x100/0x200/0x400 one channel
    uint16_t ScanSource;  // source bits (KZD_SOURCE_...)
    uint16_t BitsPerPixel;
    uint16_t HalftoneType;            // 1 line art, bit 1 built-in pattern, bit 2 the caller's pattern
    uint16_t HalftonePattern;         // built-in pattern 0-11
    uint16_t UserPatternSize;         // side of the caller's square pattern, at most 16
    uint8_t* UserPattern;             // side x side thresholds, row by row
    uint16_t Resolution;              // dpi
    stFrame16 Frame;                  // thousandths of an inch
    uint16_t wUnusedA;                // not read
    void* pUnusedA;                   // not read
    uint16_t wUnusedB[3];             // not read; defaults 8, 1, 2
    uint16_t ImageEnhanced;           // 0x08 threshold map from the gamma table, 0x80 draft, 0x100 high
    void* pUnusedB;                   // not read
    uint16_t NumofGammaEntry;         // 128: 65536 entries per channel, anything else 256
    const uint8_t* GammaTable;        // channels one after the other; null for none
    uint16_t wResolutionCopy[2];      // not read (the dispatcher puts the resolution in both)
    uint16_t Threshold;               // logged only
    uint8_t TransparentType;          // logged only
    uint8_t byForceCalibration;       // bit 1: a stored calibration may be reused
    uint8_t cExtMember;               // out: 1 when the 32-bit results are valid
    uint32_t dwLineWidth;             // out: output line width in pixels
    uint32_t dwLineHeight;            // out: lines the scan delivers
    stExtFrame ExtFrame;              // thousandths of an inch; all four 0: use Frame
    uint16_t ShrinkableExposureRatio; // percent; 0 means 100
};

// Filled by vInitializeScanner.
struct stScannerInit {
    stKzdHeader header;
    uint16_t ScannerModel;      // in: logged; out: media flags
    uint16_t FirmwareVersion;   // high byte major, low byte minor
    uint16_t wOne;              // always 1
    uint16_t wValueListSize[3]; // sizes of the three value lists of stScannerCapab
    uint16_t wResolutionListSize;
    uint16_t wHalftoneListSize;
};

// The firmware version as the host is told it, major x 100 + minor: 0x0105 gives 105.
constexpr uint16_t firmware_version_x100(uint16_t version)
{
    return static_cast<uint16_t>((version >> 8) * 100 + (version & 0xFF));
}

// Media flags of stScannerInit::ScannerModel.
enum : uint16_t {
    MEDIA_FLAG_FLATBED = 0x01,
    MEDIA_FLAG_FEEDER_BOTH_SIDES = 0x10,
    MEDIA_FLAG_TRANSPARENCY = 0x20,
    MEDIA_FLAG_FEEDER = 0x40,
};

struct stScanPositionOffset {
    uint32_t nResolution;
    int32_t nOffsetX;
    int32_t nOffsetY;
};

struct stExposureRange {
    uint16_t nMax;
    uint16_t nMin;
};

// Filled by vScannerCapability. The list pointers are the caller's; null lists are skipped.
struct stScannerCapab {
    stKzdHeader header;
    uint16_t UnitForLength;
    uint16_t UnitForResolution;
    int32_t* pValueList[3];    // 256 values each
    uint16_t* pResolutionList; // 150 values
    uint16_t MaxResolution;
    uint16_t ColorPlanes;
    uint16_t ScanSource; // in: the unit asked about (KZD_CAPABILITY_...); out: its source bits
    uint16_t BitsPerPixel;
    uint16_t wPatternKinds;  // always 7
    uint16_t* pHalftoneList; // 12 pattern descriptors
    uint16_t wLimitsA[3];    // 8, 0, 1000
    uint16_t MaxScanLength;  // thousandths of an inch
    uint16_t MaxScanWidth;
    uint16_t wLimitsB[3]; // 8, 0, 2
    uint16_t ImageEnhanced;
    uint16_t NumofGammaEntry;
    uint16_t XTrueResolution;
    uint16_t YTrueResolution;
    uint16_t wUnusedA[2]; // 0 and 1
    uint16_t MiscCaps;
    uint8_t cExtMember;
    uint32_t dwMaxScanLength;
    uint32_t dwMaxScanWidth;
    uint16_t FWIRSensorVersion;
    uint16_t FWUltraSoundVersion;
    uint8_t cSupportColorConsistency;
    uint8_t bGetImageFunctionType;
    uint8_t FWMultilight;
    uint8_t cIsSupportScanPositionOffsetInfo;
    stScanPositionOffset stScanPositionOffsetInfo;
    uint8_t cIsSupportShrinkableExposureRatio;
    stExposureRange stShrinkableExposureRange;
    uint8_t cIsSupportBQMScanMode;
};

struct stScannerExtParams {
    stKzdHeader header;
    uint16_t ScanSource; // in, logged
    uint16_t bIsSupportForceCalibration;
    uint16_t bIsSupportMoveMotorByAP;
    uint8_t bIsScannerHasDoCalibration;
    uint8_t bIsSupportEjectPaperAfterScan;
    uint8_t bIsEjectPaperAfterScan;
    uint8_t bIsFWSupportAutoCropScan;
    uint8_t bIsSupportUltrasonic;
    uint16_t wAutoCropExtLength;
    uint8_t cIsNotSupportBW;
    uint8_t cIsDIADFSimScanThreadNotActivedByAP;
    uint8_t cIsSupportAutoSensorScan;
    uint8_t cIsSupportCalibrationAll;
    uint8_t cIsCaliDataFromFlash;
    uint8_t cIsSupportFlashRW;
    uint8_t cIsSupportGoToFlatbedHome;
    uint8_t cIsSupportA3EnvelopeScanningMode;
    uint32_t dwSupportPaperTypes;
    uint32_t dwUltraSonicSupportPaperTypes;
    uint8_t cIsSupportDisableAutoPaperEject;
    uint8_t cIsSupportLampSelection;
    uint32_t dwScannerChipType;
    uint8_t cIsSupportPowerSetting;
    uint8_t cUnused;
    uint8_t cIsSupportHallSensor;
    uint8_t cIsSupportGetAllFirmwareFullVersion;
};

struct DRIVER_VERSION {
    stKzdHeader header;
    uint16_t wVersion;
};

constexpr unsigned FULL_VERSION_TEXT_SIZE = 32;

struct stFirmwareFullVersionNumber {
    stKzdHeader header;
    uint8_t cIsSupportFWFullVersionNumber;
    char szFWFullVersionNumber[FULL_VERSION_TEXT_SIZE];
    uint8_t cIsSupportFPGAFullVersionNumber;
    char szFPGAFullVersionNumber[FULL_VERSION_TEXT_SIZE];
    uint8_t cIsSupportMCUFullVersionNumber;
    char szMCUFullVersionNumber[FULL_VERSION_TEXT_SIZE];
};

constexpr unsigned DEVICE_SERIAL_SIZE = 26;
constexpr unsigned DEVICE_NAME_SIZE = 48;

struct DEVICESN {
    stKzdHeader header;
    char szSerialNumber[DEVICE_SERIAL_SIZE];
    uint16_t wModelCode;
    uint16_t wSubModelCode;
};

struct DEVICENAME {
    stKzdHeader header;
    char szModelName[DEVICE_NAME_SIZE];
};

struct stCounterInfo {
    stKzdHeader header;
    uint16_t wMonth;
    uint16_t wDay;
    uint16_t wYear;
    uint32_t dwCounter[6];
};

struct stPowerSetting {
    stKzdHeader header;
    uint16_t wPowerSavingTime;
    uint16_t wMaxPowerSavingTime;
    uint16_t wPowerOffTime;
    uint16_t wMaxPowerOffTime;
};

struct GET_SUPPORTED_BUTTONS {
    stKzdHeader header;
    uint32_t dwButtonMask;
};

// 140 bytes: the infrared enable at the first result byte, the hall enable eight bytes later and
// its level right behind; the rest is kept with the copy but not read.
struct stPaperSensorParams {
    stKzdHeader header;
    uint8_t cIRSensorEnable;
    uint8_t cReservedA[7];
    uint8_t cHallSensorEnable;
    uint8_t cHallSensorLevel;
    uint8_t cReservedB[118];
};

struct stPaperSensorStatus {
    stKzdHeader header;
    uint8_t cIRSensorStatus;
    uint8_t cReservedA[7];
    uint8_t cHallSensorStatus;
};

// Flash areas of stFlashRWParams::wArea.
enum : uint16_t {
    FLASH_AREA_USER_SETTING = 0,
    FLASH_AREA_COMPUTER_NAME = 3,
    FLASH_AREA_PARTITION_FLAG = 0x1000,
};

struct stFlashRWParams {
    stKzdHeader header;
    char szComputerName[32];
    uint16_t wArea;
    const uint8_t* pWriteData;
    uint8_t* pReadData;
    uint32_t dwWriteLength;
    uint32_t* pReadLength; // in: the read buffer's capacity; out: the bytes read
    uint32_t* pPartitionFlag;
};

struct DUPLEX_GETIMG_METHOD {
    stKzdHeader header;
    uint32_t nDuplexGetImgMethod;
};

// The lines the host pulls: the buffer must hold ScanLineNo rows of the output row bytes.
struct stGetImage {
    stKzdHeader header;
    uint8_t* pBuffer;      // caller-owned
    uint32_t ScanLineNo;   // lines wanted
    uint32_t dwLinesDone;  // lines delivered
    uint32_t dwLinesLeft;  // lines still to come
    uint16_t wZero;        // set to 0
    uint32_t dwEndOfImage; // 1 when the image is complete
};

// Compressed-image transfer, not supported: only the header is written.
struct stGetJpegImage {
    stKzdHeader header;
    uint8_t* pBuffer;
    uint32_t nMaxLength; // logged
};

struct IMAGE_SAMPLE_LINES {
    stKzdHeader header;
    uint16_t SampleLines;
    uint16_t MaxSampleLines;
};

// Records of operations that only answer a status: the header is all they hold.
struct stAbort {
    stKzdHeader header;
};
struct stSetLens {
    stKzdHeader header;
};
struct stLampStatus {
    stKzdHeader header;
};
struct stCompParam {
    stKzdHeader header;
};
struct st35TACalibrate {
    stKzdHeader header;
};
struct stCalibrateALLParams {
    stKzdHeader header;
};
struct stMotorControlByAP {
    stKzdHeader header;
};

// ---------------------------------------------------------------------------------------------
// The layout callers of the exported functions rely on

static_assert(sizeof(stExtFrame) == 16);
RECORD_FIELD_AT(stExtFrame, left, 0, 4);
RECORD_FIELD_AT(stExtFrame, top, 4, 4);
RECORD_FIELD_AT(stExtFrame, right, 8, 4);
RECORD_FIELD_AT(stExtFrame, bottom, 12, 4);

static_assert(sizeof(stKzdHeader) == 12);
RECORD_FIELD_AT(stKzdHeader, wFunctionCode, 0, 2);
RECORD_FIELD_AT(stKzdHeader, FUNC_STATUS, 4, 4);
RECORD_FIELD_AT(stKzdHeader, dwReserved, 8, 4);

static_assert(sizeof(stSetScannerScanMode) == 56);
RECORD_FIELD_AT(stSetScannerScanMode, header, 0, 12);
RECORD_FIELD_AT(stSetScannerScanMode, ScanMode, 12, 1);
RECORD_FIELD_AT(stSetScannerScanMode, cStopStealScan, 13, 1);
RECORD_FIELD_AT(stSetScannerScanMode, cEnableUltraSound, 14, 1);
RECORD_FIELD_AT(stSetScannerScanMode, dwScanPaperType, 16, 4);
RECORD_FIELD_AT(stSetScannerScanMode, cDisableAutoPaperEject, 20, 1);
RECORD_FIELD_AT(stSetScannerScanMode, cLightCount, 21, 1);
RECORD_FIELD_AT(stSetScannerScanMode, pJpegParams, 24, 8);
RECORD_FIELD_AT(stSetScannerScanMode, cEnableColorConsistency, 32, 1);
RECORD_FIELD_AT(stSetScannerScanMode, cEnableBQMScan, 33, 1);
RECORD_FIELD_AT(stSetScannerScanMode, cReserved, 34, 16);

static_assert(sizeof(stFrame16) == 8);
RECORD_FIELD_AT(stFrame16, left, 0, 2);
RECORD_FIELD_AT(stFrame16, top, 2, 2);
RECORD_FIELD_AT(stFrame16, right, 4, 2);
RECORD_FIELD_AT(stFrame16, bottom, 6, 2);

static_assert(sizeof(stScannerAttri) == 168);
RECORD_FIELD_AT(stScannerAttri, header, 0, 12);
RECORD_FIELD_AT(stScannerAttri, LineWidth, 12, 2);
RECORD_FIELD_AT(stScannerAttri, LineHeight, 14, 2);
RECORD_FIELD_AT(stScannerAttri, nChannelValuesA, 16, 12);
RECORD_FIELD_AT(stScannerAttri, nChannelValuesB, 28, 12);
RECORD_FIELD_AT(stScannerAttri, Exposure, 40, 12);
RECORD_FIELD_AT(stScannerAttri, ColorPlanes, 52, 2);
RECORD_FIELD_AT(stScannerAttri, ScanSource, 54, 2);
RECORD_FIELD_AT(stScannerAttri, BitsPerPixel, 56, 2);
RECORD_FIELD_AT(stScannerAttri, HalftoneType, 58, 2);
RECORD_FIELD_AT(stScannerAttri, HalftonePattern, 60, 2);
RECORD_FIELD_AT(stScannerAttri, UserPatternSize, 62, 2);
RECORD_FIELD_AT(stScannerAttri, UserPattern, 64, 8);
RECORD_FIELD_AT(stScannerAttri, Resolution, 72, 2);
RECORD_FIELD_AT(stScannerAttri, Frame, 74, 8);
RECORD_FIELD_AT(stScannerAttri, wUnusedA, 82, 2);
RECORD_FIELD_AT(stScannerAttri, pUnusedA, 88, 8);
RECORD_FIELD_AT(stScannerAttri, wUnusedB, 96, 6);
RECORD_FIELD_AT(stScannerAttri, ImageEnhanced, 102, 2);
RECORD_FIELD_AT(stScannerAttri, pUnusedB, 104, 8);
RECORD_FIELD_AT(stScannerAttri, NumofGammaEntry, 112, 2);
RECORD_FIELD_AT(stScannerAttri, GammaTable, 120, 8);
RECORD_FIELD_AT(stScannerAttri, wResolutionCopy, 128, 4);
RECORD_FIELD_AT(stScannerAttri, Threshold, 132, 2);
RECORD_FIELD_AT(stScannerAttri, TransparentType, 134, 1);
RECORD_FIELD_AT(stScannerAttri, byForceCalibration, 135, 1);
RECORD_FIELD_AT(stScannerAttri, cExtMember, 136, 1);
RECORD_FIELD_AT(stScannerAttri, dwLineWidth, 140, 4);
RECORD_FIELD_AT(stScannerAttri, dwLineHeight, 144, 4);
RECORD_FIELD_AT(stScannerAttri, ExtFrame, 148, 16);
RECORD_FIELD_AT(stScannerAttri, ShrinkableExposureRatio, 164, 2);

static_assert(sizeof(stScannerInit) == 28);
RECORD_FIELD_AT(stScannerInit, header, 0, 12);
RECORD_FIELD_AT(stScannerInit, ScannerModel, 12, 2);
RECORD_FIELD_AT(stScannerInit, FirmwareVersion, 14, 2);
RECORD_FIELD_AT(stScannerInit, wOne, 16, 2);
RECORD_FIELD_AT(stScannerInit, wValueListSize, 18, 6);
RECORD_FIELD_AT(stScannerInit, wResolutionListSize, 24, 2);
RECORD_FIELD_AT(stScannerInit, wHalftoneListSize, 26, 2);

static_assert(sizeof(stScanPositionOffset) == 12);
RECORD_FIELD_AT(stScanPositionOffset, nResolution, 0, 4);
RECORD_FIELD_AT(stScanPositionOffset, nOffsetX, 4, 4);
RECORD_FIELD_AT(stScanPositionOffset, nOffsetY, 8, 4);

static_assert(sizeof(stExposureRange) == 4);
RECORD_FIELD_AT(stExposureRange, nMax, 0, 2);
RECORD_FIELD_AT(stExposureRange, nMin, 2, 2);

static_assert(sizeof(stScannerCapab) == 144);
RECORD_FIELD_AT(stScannerCapab, header, 0, 12);
RECORD_FIELD_AT(stScannerCapab, UnitForLength, 12, 2);
RECORD_FIELD_AT(stScannerCapab, UnitForResolution, 14, 2);
RECORD_FIELD_AT(stScannerCapab, pValueList, 16, 24);
RECORD_FIELD_AT(stScannerCapab, pResolutionList, 40, 8);
RECORD_FIELD_AT(stScannerCapab, MaxResolution, 48, 2);
RECORD_FIELD_AT(stScannerCapab, ColorPlanes, 50, 2);
RECORD_FIELD_AT(stScannerCapab, ScanSource, 52, 2);
RECORD_FIELD_AT(stScannerCapab, BitsPerPixel, 54, 2);
RECORD_FIELD_AT(stScannerCapab, wPatternKinds, 56, 2);
RECORD_FIELD_AT(stScannerCapab, pHalftoneList, 64, 8);
RECORD_FIELD_AT(stScannerCapab, wLimitsA, 72, 6);
RECORD_FIELD_AT(stScannerCapab, MaxScanLength, 78, 2);
RECORD_FIELD_AT(stScannerCapab, MaxScanWidth, 80, 2);
RECORD_FIELD_AT(stScannerCapab, wLimitsB, 82, 6);
RECORD_FIELD_AT(stScannerCapab, ImageEnhanced, 88, 2);
RECORD_FIELD_AT(stScannerCapab, NumofGammaEntry, 90, 2);
RECORD_FIELD_AT(stScannerCapab, XTrueResolution, 92, 2);
RECORD_FIELD_AT(stScannerCapab, YTrueResolution, 94, 2);
RECORD_FIELD_AT(stScannerCapab, wUnusedA, 96, 4);
RECORD_FIELD_AT(stScannerCapab, MiscCaps, 100, 2);
RECORD_FIELD_AT(stScannerCapab, cExtMember, 102, 1);
RECORD_FIELD_AT(stScannerCapab, dwMaxScanLength, 104, 4);
RECORD_FIELD_AT(stScannerCapab, dwMaxScanWidth, 108, 4);
RECORD_FIELD_AT(stScannerCapab, FWIRSensorVersion, 112, 2);
RECORD_FIELD_AT(stScannerCapab, FWUltraSoundVersion, 114, 2);
RECORD_FIELD_AT(stScannerCapab, cSupportColorConsistency, 116, 1);
RECORD_FIELD_AT(stScannerCapab, bGetImageFunctionType, 117, 1);
RECORD_FIELD_AT(stScannerCapab, FWMultilight, 118, 1);
RECORD_FIELD_AT(stScannerCapab, cIsSupportScanPositionOffsetInfo, 119, 1);
RECORD_FIELD_AT(stScannerCapab, stScanPositionOffsetInfo, 120, 12);
RECORD_FIELD_AT(stScannerCapab, cIsSupportShrinkableExposureRatio, 132, 1);
RECORD_FIELD_AT(stScannerCapab, stShrinkableExposureRange, 134, 4);
RECORD_FIELD_AT(stScannerCapab, cIsSupportBQMScanMode, 138, 1);

static_assert(sizeof(stScannerExtParams) == 56);
RECORD_FIELD_AT(stScannerExtParams, header, 0, 12);
RECORD_FIELD_AT(stScannerExtParams, ScanSource, 12, 2);
RECORD_FIELD_AT(stScannerExtParams, bIsSupportForceCalibration, 14, 2);
RECORD_FIELD_AT(stScannerExtParams, bIsSupportMoveMotorByAP, 16, 2);
RECORD_FIELD_AT(stScannerExtParams, bIsScannerHasDoCalibration, 18, 1);
RECORD_FIELD_AT(stScannerExtParams, bIsSupportEjectPaperAfterScan, 19, 1);
RECORD_FIELD_AT(stScannerExtParams, bIsEjectPaperAfterScan, 20, 1);
RECORD_FIELD_AT(stScannerExtParams, bIsFWSupportAutoCropScan, 21, 1);
RECORD_FIELD_AT(stScannerExtParams, bIsSupportUltrasonic, 22, 1);
RECORD_FIELD_AT(stScannerExtParams, wAutoCropExtLength, 24, 2);
RECORD_FIELD_AT(stScannerExtParams, cIsNotSupportBW, 26, 1);
RECORD_FIELD_AT(stScannerExtParams, cIsDIADFSimScanThreadNotActivedByAP, 27, 1);
RECORD_FIELD_AT(stScannerExtParams, cIsSupportAutoSensorScan, 28, 1);
RECORD_FIELD_AT(stScannerExtParams, cIsSupportCalibrationAll, 29, 1);
RECORD_FIELD_AT(stScannerExtParams, cIsCaliDataFromFlash, 30, 1);
RECORD_FIELD_AT(stScannerExtParams, cIsSupportFlashRW, 31, 1);
RECORD_FIELD_AT(stScannerExtParams, cIsSupportGoToFlatbedHome, 32, 1);
RECORD_FIELD_AT(stScannerExtParams, cIsSupportA3EnvelopeScanningMode, 33, 1);
RECORD_FIELD_AT(stScannerExtParams, dwSupportPaperTypes, 36, 4);
RECORD_FIELD_AT(stScannerExtParams, dwUltraSonicSupportPaperTypes, 40, 4);
RECORD_FIELD_AT(stScannerExtParams, cIsSupportDisableAutoPaperEject, 44, 1);
RECORD_FIELD_AT(stScannerExtParams, cIsSupportLampSelection, 45, 1);
RECORD_FIELD_AT(stScannerExtParams, dwScannerChipType, 48, 4);
RECORD_FIELD_AT(stScannerExtParams, cIsSupportPowerSetting, 52, 1);
RECORD_FIELD_AT(stScannerExtParams, cUnused, 53, 1);
RECORD_FIELD_AT(stScannerExtParams, cIsSupportHallSensor, 54, 1);
RECORD_FIELD_AT(stScannerExtParams, cIsSupportGetAllFirmwareFullVersion, 55, 1);

static_assert(sizeof(DRIVER_VERSION) == 16);
RECORD_FIELD_AT(DRIVER_VERSION, header, 0, 12);
RECORD_FIELD_AT(DRIVER_VERSION, wVersion, 12, 2);

static_assert(sizeof(stFirmwareFullVersionNumber) == 112);
RECORD_FIELD_AT(stFirmwareFullVersionNumber, header, 0, 12);
RECORD_FIELD_AT(stFirmwareFullVersionNumber, cIsSupportFWFullVersionNumber, 12, 1);
RECORD_FIELD_AT(stFirmwareFullVersionNumber, szFWFullVersionNumber, 13, 32);
RECORD_FIELD_AT(stFirmwareFullVersionNumber, cIsSupportFPGAFullVersionNumber, 45, 1);
RECORD_FIELD_AT(stFirmwareFullVersionNumber, szFPGAFullVersionNumber, 46, 32);
RECORD_FIELD_AT(stFirmwareFullVersionNumber, cIsSupportMCUFullVersionNumber, 78, 1);
RECORD_FIELD_AT(stFirmwareFullVersionNumber, szMCUFullVersionNumber, 79, 32);

static_assert(sizeof(DEVICESN) == 44);
RECORD_FIELD_AT(DEVICESN, header, 0, 12);
RECORD_FIELD_AT(DEVICESN, szSerialNumber, 12, 26);
RECORD_FIELD_AT(DEVICESN, wModelCode, 38, 2);
RECORD_FIELD_AT(DEVICESN, wSubModelCode, 40, 2);

static_assert(sizeof(DEVICENAME) == 60);
RECORD_FIELD_AT(DEVICENAME, header, 0, 12);
RECORD_FIELD_AT(DEVICENAME, szModelName, 12, 48);

static_assert(sizeof(stCounterInfo) == 44);
RECORD_FIELD_AT(stCounterInfo, header, 0, 12);
RECORD_FIELD_AT(stCounterInfo, wMonth, 12, 2);
RECORD_FIELD_AT(stCounterInfo, wDay, 14, 2);
RECORD_FIELD_AT(stCounterInfo, wYear, 16, 2);
RECORD_FIELD_AT(stCounterInfo, dwCounter, 20, 24);

static_assert(sizeof(stPowerSetting) == 20);
RECORD_FIELD_AT(stPowerSetting, header, 0, 12);
RECORD_FIELD_AT(stPowerSetting, wPowerSavingTime, 12, 2);
RECORD_FIELD_AT(stPowerSetting, wMaxPowerSavingTime, 14, 2);
RECORD_FIELD_AT(stPowerSetting, wPowerOffTime, 16, 2);
RECORD_FIELD_AT(stPowerSetting, wMaxPowerOffTime, 18, 2);

static_assert(sizeof(GET_SUPPORTED_BUTTONS) == 16);
RECORD_FIELD_AT(GET_SUPPORTED_BUTTONS, header, 0, 12);
RECORD_FIELD_AT(GET_SUPPORTED_BUTTONS, dwButtonMask, 12, 4);

static_assert(sizeof(stPaperSensorParams) == 140);
RECORD_FIELD_AT(stPaperSensorParams, header, 0, 12);
RECORD_FIELD_AT(stPaperSensorParams, cIRSensorEnable, 12, 1);
RECORD_FIELD_AT(stPaperSensorParams, cReservedA, 13, 7);
RECORD_FIELD_AT(stPaperSensorParams, cHallSensorEnable, 20, 1);
RECORD_FIELD_AT(stPaperSensorParams, cHallSensorLevel, 21, 1);
RECORD_FIELD_AT(stPaperSensorParams, cReservedB, 22, 118);

static_assert(sizeof(stPaperSensorStatus) == 24);
RECORD_FIELD_AT(stPaperSensorStatus, header, 0, 12);
RECORD_FIELD_AT(stPaperSensorStatus, cIRSensorStatus, 12, 1);
RECORD_FIELD_AT(stPaperSensorStatus, cReservedA, 13, 7);
RECORD_FIELD_AT(stPaperSensorStatus, cHallSensorStatus, 20, 1);

static_assert(sizeof(stFlashRWParams) == 88);
RECORD_FIELD_AT(stFlashRWParams, header, 0, 12);
RECORD_FIELD_AT(stFlashRWParams, szComputerName, 12, 32);
RECORD_FIELD_AT(stFlashRWParams, wArea, 44, 2);
RECORD_FIELD_AT(stFlashRWParams, pWriteData, 48, 8);
RECORD_FIELD_AT(stFlashRWParams, pReadData, 56, 8);
RECORD_FIELD_AT(stFlashRWParams, dwWriteLength, 64, 4);
RECORD_FIELD_AT(stFlashRWParams, pReadLength, 72, 8);
RECORD_FIELD_AT(stFlashRWParams, pPartitionFlag, 80, 8);

static_assert(sizeof(DUPLEX_GETIMG_METHOD) == 16);
RECORD_FIELD_AT(DUPLEX_GETIMG_METHOD, header, 0, 12);
RECORD_FIELD_AT(DUPLEX_GETIMG_METHOD, nDuplexGetImgMethod, 12, 4);

static_assert(sizeof(stGetImage) == 48);
RECORD_FIELD_AT(stGetImage, header, 0, 12);
RECORD_FIELD_AT(stGetImage, pBuffer, 16, 8);
RECORD_FIELD_AT(stGetImage, ScanLineNo, 24, 4);
RECORD_FIELD_AT(stGetImage, dwLinesDone, 28, 4);
RECORD_FIELD_AT(stGetImage, dwLinesLeft, 32, 4);
RECORD_FIELD_AT(stGetImage, wZero, 36, 2);
RECORD_FIELD_AT(stGetImage, dwEndOfImage, 40, 4);

static_assert(sizeof(stGetJpegImage) == 32);
RECORD_FIELD_AT(stGetJpegImage, header, 0, 12);
RECORD_FIELD_AT(stGetJpegImage, pBuffer, 16, 8);
RECORD_FIELD_AT(stGetJpegImage, nMaxLength, 24, 4);

static_assert(sizeof(IMAGE_SAMPLE_LINES) == 16);
RECORD_FIELD_AT(IMAGE_SAMPLE_LINES, header, 0, 12);
RECORD_FIELD_AT(IMAGE_SAMPLE_LINES, SampleLines, 12, 2);
RECORD_FIELD_AT(IMAGE_SAMPLE_LINES, MaxSampleLines, 14, 2);

static_assert(sizeof(stAbort) == 12);
RECORD_FIELD_AT(stAbort, header, 0, 12);

static_assert(sizeof(stSetLens) == 12);
RECORD_FIELD_AT(stSetLens, header, 0, 12);

static_assert(sizeof(stLampStatus) == 12);
RECORD_FIELD_AT(stLampStatus, header, 0, 12);

static_assert(sizeof(stCompParam) == 12);
RECORD_FIELD_AT(stCompParam, header, 0, 12);

static_assert(sizeof(st35TACalibrate) == 12);
RECORD_FIELD_AT(st35TACalibrate, header, 0, 12);

static_assert(sizeof(stCalibrateALLParams) == 12);
RECORD_FIELD_AT(stCalibrateALLParams, header, 0, 12);

static_assert(sizeof(stMotorControlByAP) == 12);
RECORD_FIELD_AT(stMotorControlByAP, header, 0, 12);
