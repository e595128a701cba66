/*
 * Builds the command block for each scanner request and hands it, with the bytes to fill or send,
 * to vek_read_request, vek_write_request or vek_control_request. Records of fixed size are
 * described once in a table giving the log name, subject, code, size and an accessor for the
 * GLScanner field. read_record and send_record take the block kind and the destination from that
 * table, and an optional adjust function writes operands into the block before it goes out.
 * Per-media records go through read_per_media, which relies on the media bytes that
 * vek_cmd_get_scanner_media stored earlier. A table at the end maps device status bytes to driver
 * results.
 */
#include "vek_cmd.h"

#include "dbg_log.h"
#include "gl_scanner.h"
#include "le_bytes.h"
#include "vek_request.h"

#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace {

// The scanner's fixed records: each lives in a field of the GLScanner, is read with a block of its
// subject and code (the inquiry and the media list with blocks of their own) and, where the device
// takes it back, sent with the send block of the same subject and code.
struct FixedRecord {
    const char* name; // for the log
    const char* subject;
    uint8_t code;
    // When set, a read uses vek_own_block instead of vek_read_block; sends ignore it.
    bool own_block;
    size_t size;
    // Returns the first byte of the record's array in the given scanner, so one table serves every
    // GLScanner.
    uint8_t* (*field)(GLScanner&);
};

// The size comes from the member array's type through std::tuple_size, so a record's length can
// never drift from its field. The lambda captures nothing, which lets it convert to the plain
// function pointer in FixedRecord.
template <auto Field>
constexpr FixedRecord fixed_record(const char* name, const char* subject, uint8_t code, bool own_block = false)
{
    using Array = std::remove_reference_t<decltype(std::declval<GLScanner&>().*Field)>;
    return {name, subject, code, own_block, std::tuple_size_v<Array>, [](GLScanner& g) { return (g.*Field).data(); }};
}

// Each enumerator indexes records[], so the two must list entries in the same order.
enum class Record {
    inquiry,
    media,
    system_status,
    eeprom,
    flash_config,
    xsmc,
    crrg,
    calibration_action,
    calibration,
    side_edge
};

// Calibration and side edge build identical blocks (same subject and code, operands from
// calibration_block); only the destination field differs.
constexpr FixedRecord records[] = {
    fixed_record<&GLScanner::inquiry>("inquiry", "INQU", 0x12, true),
    fixed_record<&GLScanner::media>("media", "MEDI", 0x13, true),
    fixed_record<&GLScanner::system_status>("system status", "SYS", 0x81),
    fixed_record<&GLScanner::eeprom>("EEPROM", "EROM", 0xF1),
    fixed_record<&GLScanner::flash_config>("flash configuration", "FLHC", 0xF6),
    fixed_record<&GLScanner::x_axis_magnification>("x-axis magnification", "XSMC", 0xF9),
    fixed_record<&GLScanner::rgb_alignment>("RGB alignment", "CRRG", 0xFA),
    fixed_record<&GLScanner::calibration_action>("calibration action", "CAAT", 0x93),
    fixed_record<&GLScanner::calibration>("calibration", "CALI", 0x9F),
    fixed_record<&GLScanner::side_edge>("side edge", "CALI", 0x9F),
};

constexpr const FixedRecord& record(Record r)
{
    return records[static_cast<size_t>(r)];
}

// Checks only the count. A reordering shows up in the size checks below only where the swapped
// entries differ in size; calibration and side edge would not.
static_assert(std::size(records) == static_cast<size_t>(Record::side_edge) + 1);
static_assert(record(Record::inquiry).size == VEK_INQUIRY_SIZE && record(Record::media).size == VEK_MEDIA_SIZE);
static_assert(record(Record::system_status).size == VEK_SYSTEM_STATUS_SIZE);
static_assert(record(Record::eeprom).size == VEK_EEPROM_SIZE);
static_assert(record(Record::flash_config).size == VEK_FLASH_CONFIG_SIZE);
static_assert(record(Record::xsmc).size == VEK_XSMC_SIZE && record(Record::crrg).size == VEK_CRRG_SIZE);
static_assert(record(Record::calibration_action).size == VEK_CALIBRATION_ACTION_SIZE);
static_assert(record(Record::calibration).size == VEK_CALIBRATION_SIZE);
static_assert(record(Record::side_edge).size == VEK_CALIBRATION_SIZE);

// Default adjust: leaves the block as built.
VekBlock unchanged(VekBlock block)
{
    return block;
}

// Reads a fixed record into its field of the scanner; `adjust` fills the block's operands.
template <typename Adjust = VekBlock (*)(VekBlock)>
eStatus read_record(GLScanner* g, Record which, Adjust adjust = unchanged)
{
    const FixedRecord& r = record(which);
    DBG_LOG(kLogCommands, "vek_cmd: read %s, %zu bytes\n", r.name, r.size);
    // The null check comes after the log line, so a call with no scanner is still logged.
    if (g == nullptr) return STATUS_TRANSFER_FAILED;
    const VekBlock block = r.own_block ? vek_own_block(r.subject, r.code) : vek_read_block(r.subject, r.code);
    return vek_read_request(g, adjust(block), r.field(*g), r.size);
}

template <typename Adjust = VekBlock (*)(VekBlock)>
eStatus send_record(GLScanner* g, Record which, Adjust adjust = unchanged)
{
    const FixedRecord& r = record(which);
    DBG_LOG(kLogCommands, "vek_cmd: send %s, %zu bytes\n", r.name, r.size);
    if (g == nullptr) return STATUS_TRANSFER_FAILED;
    // Sends always use vek_send_block, whatever own_block says.
    return vek_write_request(g, adjust(vek_send_block(r.subject, r.code)), r.field(*g), r.size);
}

// Operand layout shared by calibration and side-edge requests: the 16-bit value at bytes 5 and 6
// through put_u16le, and the index at byte 15.
VekBlock calibration_block(VekBlock block, uint16_t value, uint8_t index)
{
    put_u16le(block.data() + 5, value);
    block[15] = index;
    return block;
}

// Puts the value at the same place as calibration_block. Byte 13 is 4 for deep and 3 otherwise,
// byte 14 holds the level and byte 15 the kind.
VekBlock shading_block(VekBlock block, uint8_t kind, uint16_t value, bool deep, uint8_t level)
{
    put_u16le(block.data() + 5, value);
    block[13] = deep ? 4 : 3;
    block[14] = level;
    block[15] = kind;
    return block;
}

// Reads one record per present media (indices 0-4 with a non-zero media byte), in index order.
template <size_t N, typename Block, typename Each>
eStatus read_per_media(GLScanner* g, std::array<std::array<uint8_t, N>, SCANNER_MEDIA_SLOTS> GLScanner::*table,
                       Block block_for, Each after_read)
{
    if (g == nullptr) return STATUS_TRANSFER_FAILED;
    for (size_t media = 0; media < SCANNER_MEDIA_SLOTS; ++media) {
        // Slots from SCANNER_MEDIA_READ up to SCANNER_MEDIA_SLOTS are never read, and slots whose
        // media byte is zero are skipped and keep their old contents.
        if (media >= SCANNER_MEDIA_READ || g->media[media] == 0) continue;
        // A reference into the table, so the reply lands in place with no copy.
        auto& entry = (g->*table)[media];
        // The first failure returns at once. Entries already read stay, and after_read has already
        // run for them.
        if (const eStatus s = vek_read_request(g, block_for(static_cast<uint8_t>(media)), entry.data(), N); !s.ok())
            return s;
        after_read(entry);
    }
    return STATUS_GOOD;
}

// The ISP payload: the block's 992 bytes, then the first 16 bytes of the field after it.
eStatus send_isp(GLScanner* g, const VekBlock& block, const std::array<uint8_t, 992>& isp, const uint8_t* next16)
{
    // 1008 + 1008 = 2016 bytes: 1008 zero bytes, then the 1008-byte ISP payload.
    constexpr size_t kPayload = VEK_ISP_ZEROS + VEK_ISP_SIZE;
    // nothrow new returns null rather than throwing, and the trailing () zero-fills the buffer,
    // which supplies the leading zeros. unique_ptr frees it on every return.
    std::unique_ptr<uint8_t[]> payload(new (std::nothrow) uint8_t[kPayload]());
    if (!payload) return STATUS_NO_MEMORY;
    uint8_t* data = payload.get() + VEK_ISP_ZEROS;
    std::memcpy(data, isp.data(), isp.size());
    // 1008 - 992 = 16 bytes taken from next16, which must point to at least 16 readable bytes.
    std::memcpy(data + isp.size(), next16, VEK_ISP_SIZE - isp.size());
    return vek_write_request(g, block, payload.get(), kPayload);
}

struct ErrorMapping {
    uint8_t status;
    DrvResult code;
};

// Several bytes share one result. 0xD1 gives DRV_STATUS_BYTE_OTHER, the same as a byte that is not
// listed.
constexpr ErrorMapping errorMappings[] = {
    {0x81, DRV_STATUS_BYTE_8X_9X}, {0x82, DRV_STATUS_BYTE_8X_9X}, {0x83, DRV_STATUS_BYTE_8X_9X},
    {0x84, DRV_STATUS_BYTE_8X_9X}, {0x85, DRV_STATUS_BYTE_8X_9X}, {0x86, DRV_STATUS_BYTE_8X_9X},
    {0x91, DRV_STATUS_BYTE_8X_9X}, {0x92, DRV_STATUS_BYTE_8X_9X}, {0xD0, DRV_STATUS_BYTE_D0},
    {0xD1, DRV_STATUS_BYTE_OTHER}, {0xD2, DRV_STATUS_BYTE_D2},    {0xD3, DRV_STATUS_BYTE_D3},
    {0xD4, DRV_STATUS_BYTE_D4},    {0xE0, DRV_STATUS_BYTE_EX_FX}, {0xE1, DRV_STATUS_BYTE_EX_FX},
    {0xE2, DRV_STATUS_BYTE_EX_FX}, {0xE3, DRV_STATUS_BYTE_E3},    {0xF0, DRV_STATUS_BYTE_EX_FX},
    {0xF1, DRV_STATUS_BYTE_EX_FX},
};
// Guards the row count against an accidental addition or deletion.
static_assert(std::size(errorMappings) == 19);

} // namespace

eStatus vek_cmd_inquiry(GLScanner* g)
{
    return read_record(g, Record::inquiry);
}

eStatus vek_cmd_get_scanner_media(GLScanner* g)
{
    return read_record(g, Record::media);
}

eStatus vek_cmd_get_resolution_information(GLScanner* g)
{
    DBG_LOG(kLogCommands, "vek_cmd_get_resolution_information: %zu bytes per media\n", VEK_RESOLUTION_SIZE);
    auto block_for = [](uint8_t media) {
        VekBlock block = vek_own_block("RES", 0x14);
        // The media index is the operand at byte 5 of the resolution block.
        block[5] = media;
        return block;
    };
    return read_per_media(g, &GLScanner::resolutions, block_for, [](const auto&) {});
}

eStatus vek_cmd_get_attributes(GLScanner* g)
{
    DBG_LOG(kLogCommands, "vek_cmd_get_attributes: %zu bytes per media\n", VEK_ATTRIBUTES_SIZE);
    auto block_for = [](uint8_t media) {
        VekBlock block = vek_read_block("ATTR", 0x82);
        // For attributes the media index goes in byte 13 instead.
        block[13] = media;
        return block;
    };
    return read_per_media(g, &GLScanner::attributes, block_for, [g](const std::array<uint8_t, 64>& a) {
        // ORs in the low nine bits of the 16-bit word at bytes 28 and 29. Bits set by any media
        // therefore stay set; nothing here clears the words first.
        g->supported_buttons |= static_cast<uint16_t>(get_u16le(a.data() + 28) & 0x1FF);
        // Detection collects bit 1 from byte 37, bit 2 from byte 35 and bit 4 from byte 38. For
        // example, media 0 with byte 37 set and media 1 with byte 35 set leave detection at 3.
        if (a[37] != 0) g->detection |= 1;
        if (a[35] != 0) g->detection |= 2;
        if (a[38] != 0) g->detection |= 4;
        if (a[36] != 0) g->further_feature = 1;
    });
}

eStatus vek_cmd_read_system_status(GLScanner* g)
{
    return read_record(g, Record::system_status);
}

eStatus vek_cmd_send_system_status(GLScanner* g)
{
    return send_record(g, Record::system_status);
}

eStatus vek_cmd_set_window(GLScanner* g, ScanJob* job)
{
    DBG_LOG(kLogCommands, "vek_cmd_set_window: %zu bytes\n", VEK_WINDOW_SIZE);
    // Only the job is checked here; g goes to vek_write_request as given.
    if (job == nullptr) return STATUS_TRANSFER_FAILED;
    return vek_write_request(g, vek_own_block("SWIN", 0x24), job->window().data(), VEK_WINDOW_SIZE);
}

eStatus vek_cmd_image_information(GLScanner* g)
{
    DBG_LOG(kLogCommands, "vek_cmd_image_information: %zu bytes\n", VEK_IMAGE_INFORMATION_SIZE);
    // Both pointers are checked because the destination lives inside the scanner's scan job.
    if (g == nullptr || g->scan_job == nullptr) return STATUS_TRANSFER_FAILED;
    return vek_read_request(g, vek_read_block("INFO", 0x80), g->scan_job->image_information.data(),
                            VEK_IMAGE_INFORMATION_SIZE);
}

eStatus vek_cmd_read_calibration_data(GLScanner* g, uint16_t value, uint8_t index)
{
    return read_record(g, Record::calibration, [&](VekBlock block) { return calibration_block(block, value, index); });
}

eStatus vek_cmd_send_calibration_data(GLScanner* g, uint16_t value, uint8_t index)
{
    return send_record(g, Record::calibration, [&](VekBlock block) { return calibration_block(block, value, index); });
}

// Same request as vek_cmd_read_calibration_data, but the reply goes to the side-edge field.
eStatus vek_cmd_read_side_edge(GLScanner* g, uint16_t value, uint8_t index)
{
    return read_record(g, Record::side_edge, [&](VekBlock block) { return calibration_block(block, value, index); });
}

eStatus vek_cmd_send_host_fixture_data(GLScanner* g)
{
    DBG_LOG(kLogCommands, "vek_cmd_send_host_fixture_data: %zu bytes\n", VEK_HOST_FIXTURE_SIZE);
    // A local zero array, so no scanner field is involved.
    const std::array<uint8_t, VEK_HOST_FIXTURE_SIZE> zeros{};
    return vek_write_request(g, vek_send_block("HOFT", 0xF0), zeros.data(), zeros.size());
}

eStatus vek_cmd_read_eeprom_data(GLScanner* g)
{
    return read_record(g, Record::eeprom);
}

eStatus vek_cmd_send_eeprom_data(GLScanner* g)
{
    return send_record(g, Record::eeprom);
}

eStatus vek_cmd_read_shading_data(GLScanner* g, uint8_t kind, uint16_t value, bool deep, uint8_t level, uint8_t* buffer,
                                  size_t size, uint32_t)
{
    DBG_LOG(kLogCommands, "vek_cmd_read_shading_data: kind %u level %u, %zu bytes\n", kind, level, size);
    // A null buffer is refused only when bytes are asked for; size 0 goes through with a null
    // buffer.
    if (buffer == nullptr && size > 0) return STATUS_TRANSFER_FAILED;
    // The buffer is cleared before the request, so after a failure it holds zeros rather than old
    // data.
    if (size > 0) std::memset(buffer, 0, size);
    return vek_read_request(g, shading_block(vek_read_block("SHAD", 0x01), kind, value, deep, level), buffer, size);
}

eStatus vek_cmd_send_shading_data(GLScanner* g, uint8_t kind, uint16_t value, bool deep, uint8_t level,
                                  const uint8_t* buffer, size_t size, uint32_t)
{
    DBG_LOG(kLogCommands, "vek_cmd_send_shading_data: kind %u level %u, %zu bytes\n", kind, level, size);
    // The buffer is passed on as given, with no null check here.
    return vek_write_request(g, shading_block(vek_send_block("SHAD", 0x01), kind, value, deep, level), buffer, size);
}

eStatus vek_cmd_read_gamma(GLScanner*)
{
    DBG_LOG(kLogCommands, "vek_cmd_read_gamma\n");
    return STATUS_GOOD;
}

eStatus vek_cmd_send_gamma(GLScanner* g)
{
    if (g == nullptr) return STATUS_TRANSFER_FAILED;
    // gamma_tables must hold at least the chosen size, which is 3072 bytes when control byte 0 is
    // 4.
    const size_t size = g->gamma_control[0] == 4 ? VEK_GAMMA_SIZE_PER_CHANNEL : VEK_GAMMA_SIZE;
    DBG_LOG(kLogCommands, "vek_cmd_send_gamma: %zu bytes\n", size);
    VekBlock block = vek_send_block("GAMA", 0x03);
    // Both gamma control bytes travel in the block as well as choosing the size.
    block[13] = g->gamma_control[0];
    block[14] = g->gamma_control[1];
    return vek_write_request(g, block, g->gamma_tables.data(), size);
}

eStatus vek_cmd_send_isp_parameter_a(GLScanner* g)
{
    DBG_LOG(kLogCommands, "vek_cmd_send_isp_parameter_a: %zu bytes\n", VEK_ISP_SIZE);
    if (g == nullptr) return STATUS_TRANSFER_FAILED;
    // The 1008 bytes sent cover all of isp_a and the first 16 bytes of isp_b.
    return send_isp(g, vek_send_block("ISPM", 0xF2), g->isp_a, g->isp_b.data());
}

eStatus vek_cmd_send_isp_parameter_b(GLScanner* g)
{
    DBG_LOG(kLogCommands, "vek_cmd_send_isp_parameter_b: %zu bytes\n", VEK_ISP_SIZE);
    if (g == nullptr) return STATUS_TRANSFER_FAILED;
    // Likewise isp_b followed by the first 16 bytes of the first working area.
    return send_isp(g, vek_send_block("ISPS", 0xF3), g->isp_b, g->working_areas[0].data());
}

eStatus vek_cmd_motor_load_paper(GLScanner* g, uint32_t n)
{
    DBG_LOG(kLogCommands, "vek_cmd_motor_load_paper: operand %u\n", n);
    VekBlock block = vek_own_block("MOTO", 0xE1);
    // Byte 6 selects the motor action: 0xA1 to load here, 0xA2 to eject below.
    block[6] = 0xA1;
    return vek_control_request(g, block, n);
}

eStatus vek_cmd_motor_eject_paper(GLScanner* g, uint32_t)
{
    DBG_LOG(kLogCommands, "vek_cmd_motor_eject_paper: operand %u\n", VEK_EJECT_OPERAND);
    VekBlock block = vek_own_block("MOTO", 0xE1);
    block[6] = 0xA2;
    return vek_control_request(g, block, VEK_EJECT_OPERAND);
}

eStatus vek_cmd_read_flash_config(GLScanner* g)
{
    return read_record(g, Record::flash_config);
}

eStatus vek_cmd_send_flash_config(GLScanner* g)
{
    return send_record(g, Record::flash_config);
}

eStatus vek_cmd_read_flash_user_setting(GLScanner* g, uint8_t* buffer, size_t size)
{
    DBG_LOG(kLogCommands, "vek_cmd_read_flash_user_setting: %zu bytes\n", size);
    // Caller's buffer and size pass through unchecked; the size sets the transfer length.
    return vek_read_request(g, vek_read_block("FLHU", 0xF7), buffer, size);
}

eStatus vek_cmd_send_flash_user_setting(GLScanner* g, const uint8_t* buffer, size_t size)
{
    DBG_LOG(kLogCommands, "vek_cmd_send_flash_user_setting: %zu bytes\n", size);
    return vek_write_request(g, vek_send_block("FLHU", 0xF7), buffer, size);
}

eStatus vek_cmd_x_axis_magnification_compensation_setting(GLScanner* g)
{
    return read_record(g, Record::xsmc);
}

eStatus vek_cmd_rgb_alignment_setting(GLScanner* g)
{
    return read_record(g, Record::crrg);
}

eStatus vek_cmd_read_calibration_action_data(GLScanner* g)
{
    return read_record(g, Record::calibration_action);
}

eStatus vek_cmd_send_calibration_action_data(GLScanner* g)
{
    return send_record(g, Record::calibration_action);
}

eStatus vek_cmd_read_firmware_error(GLScanner* g)
{
    DBG_LOG(kLogCommands, "vek_cmd_read_firmware_error: %zu bytes\n", VEK_SENSE_SIZE);
    if (g == nullptr) return STATUS_TRANSFER_FAILED;
    // A zeroed local buffer; only its first three bytes reach the scanner, and only after a good
    // reply.
    std::array<uint8_t, VEK_SENSE_SIZE> sense{};
    if (const eStatus s = vek_read_request(g, vek_own_block("SENS", 0x03), sense.data(), sense.size()); !s.ok())
        return s;
    g->sense_byte = sense[0];
    g->sense_key = sense[1];
    g->sense_code = sense[2];
    return STATUS_GOOD;
}

DrvResult getDriverErrorCode(uint8_t status)
{
    // Linear scan that returns the first match. For example, 0xE3 gives DRV_STATUS_BYTE_E3, while
    // 0x87 finds no row and falls through to DRV_STATUS_BYTE_OTHER.
    for (const ErrorMapping& row : errorMappings)
        if (row.status == status) return row.code;
    return DRV_STATUS_BYTE_OTHER;
}
