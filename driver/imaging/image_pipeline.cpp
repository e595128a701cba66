#include "image_pipeline.h"

#include "dbg_log.h"
#include "gl_scan.h"
#include "halftone.h"
#include "image_mirror.h"
#include "lookup_table.h"
#include "magnification_correction.h"
#include "device_error.h"
#include "driver_result.h"
#include "frame_convert.h"
#include "scan_setting.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>

double measure_scan_process = 0;
double measure_bqm_process = 0;
double measure_horizontal_correction_process = 0;
double measure_interpolation_process = 0;
double measure_gamma_process = 0;
double measure_mirror_process = 0;
double measure_lineart_process = 0;

namespace {

constexpr uint32_t kChunkLines = 32;
// After the scan stage a chunk goes through the other stages a block of a few lines at a time, so
// that what one stage writes is still in the processor's cache when the next one reads it: as
// many lines as fit this many bytes of the chain's widest line, at least one.
constexpr uint32_t kBlockBytes = 128 * 1024;
constexpr uint64_t kLargestFifo = INT32_MAX;
constexpr uint32_t kSmallTable = 256;
constexpr uint32_t kFullTable = 65536;

scanner_read_fn scan_read_replacement = nullptr;

IMAGE_SETTING* side_of(SCAN_SETTING* s, int side)
{
    return side != 0 ? &s->back_side : &s->front_side;
}

uint32_t channels_of(const IMAGE_SETTING* st)
{
    return st->image_type == IMAGE_TYPE_COLOUR ? 3 : 1;
}

// The frame's part of the device's image, which the scan stage passes on.
uint32_t frame_width_of(const IMAGE_SETTING* st)
{
    return st->frame_width != 0 ? std::min(st->frame_width, st->scan_width) : st->scan_width;
}

uint32_t frame_lines_of(const IMAGE_SETTING* st)
{
    return st->frame_lines != 0 ? std::min(st->frame_lines, st->scan_lines) : st->scan_lines;
}

uint32_t frame_row_bytes_of(const IMAGE_SETTING* st)
{
    return get_scan_bytes(st->image_type == IMAGE_TYPE_COLOUR, static_cast<int>(st->depth), frame_width_of(st));
}

// Lines per block after the scan stage: kBlockBytes of the wider of the frame's lines and the
// resized ones, 1 to a whole chunk.
uint32_t block_lines_of(const IMAGE_SETTING* st)
{
    const uint64_t sample_bytes = st->depth == 16 ? 2 : 1;
    const uint64_t widest =
        std::max<uint64_t>(frame_row_bytes_of(st), st->output_width * channels_of(st) * sample_bytes);
    return static_cast<uint32_t>(std::clamp<uint64_t>(kBlockBytes / std::max<uint64_t>(widest, 1), 1, kChunkLines));
}

// Whether a resize follows a stage whose lines have this geometry.
bool resizes_after(const IMAGE_SETTING* st, uint32_t width, uint32_t lines)
{
    return width != st->output_width || lines != st->output_lines;
}

void reset_timers()
{
    measure_scan_process = 0;
    measure_bqm_process = 0;
    measure_horizontal_correction_process = 0;
    measure_interpolation_process = 0;
    measure_gamma_process = 0;
    measure_mirror_process = 0;
    measure_lineart_process = 0;
}

// Processor time from construction to add(), in seconds (the clock counts microseconds). lap()
// adds the time since the last reading and starts again, so that stages that run one after the
// other share their readings; lap without a total lets time pass that belongs to no stage.
class StageClock {
public:
    void add(double& total) const { total += static_cast<double>(std::clock() - start_) / 1000000; }
    void lap(double& total)
    {
        const std::clock_t now = std::clock();
        total += static_cast<double>(now - start_) / 1000000;
        start_ = now;
    }
    void lap() { start_ = std::clock(); }

private:
    std::clock_t start_ = std::clock();
};

void free_fifo(data_buffer_t*& b)
{
    data_buffer_free(b);
    b = nullptr;
}

// A FIFO of `size` bytes (computed in 64 bits): 1, or -1007.
DrvResult make_fifo(uint64_t size, const data_buffer_desc_t& desc, data_buffer_t** out)
{
    *out = nullptr;
    if (size == 0 || size > kLargestFifo) {
        DBG_LOG(kLogErrors, "ip_initial() - a FIFO of %llu bytes\n", static_cast<unsigned long long>(size));
        return DRV_NO_MEMORY;
    }
    return data_buffer_new(static_cast<int>(size), &desc, out) == 1 ? DRV_SUCCESS : DRV_NO_MEMORY;
}

void log_task(const char* name, const data_buffer_t* b)
{
    DBG_LOG(kLogDetails, "%s() channel = %d, depth = %d, width = %d, height = %d\n", name,
            static_cast<int>(b->channels), static_cast<int>(b->depth), static_cast<int>(b->width),
            static_cast<int>(b->lines));
}

// ---- checks of ip_initial ----------------------------------------------------------------------

// Whether the gamma set fits the samples: one-byte tables of 256 or 65536 entries at depth 8,
// two-byte tables of 65536 entries at depth 16, a table for every channel.
bool gamma_usable(const IMAGE_SETTING* st)
{
    const GAMMA_INFO& g = st->gamma;
    const bool shape = st->depth == 8 ? g.bytes_per_entry == 1 && (g.entries == kSmallTable || g.entries == kFullTable)
                                      : g.bytes_per_entry == 2 && g.entries == kFullTable;
    if (!shape) return false;
    for (uint32_t c = 0; c < channels_of(st); ++c)
        if (g.table[c] == nullptr) return false;
    return true;
}

// Whether every entry the stage reads maps a sample to itself (the set is usable).
bool gamma_is_identity(const IMAGE_SETTING* st)
{
    const GAMMA_INFO& g = st->gamma;
    for (uint32_t c = 0; c < channels_of(st); ++c) {
        if (st->depth == 16) {
            const auto* t = static_cast<const uint16_t*>(g.table[c]);
            for (uint32_t i = 0; i < kFullTable; ++i)
                if (t[i] != i) return false;
        } else {
            // At depth 8 a 65536-entry table is read at sample × 256 only.
            const auto* t = static_cast<const uint8_t*>(g.table[c]);
            const uint32_t step = g.entries == kFullTable ? 256 : 1;
            for (uint32_t i = 0; i < 256; ++i)
                if (t[i * step] != i) return false;
        }
    }
    return true;
}

DrvResult check_side(const SCAN_SETTING* s, const IMAGE_SETTING* st)
{
    if (st->scan_width == 0 || st->scan_lines == 0) return DRV_STAGE_FAILURE;
    if (st->output_width == 0 || st->output_lines == 0) return DRV_NOT_SUPPORTED;
    if (st->depth != 8 && st->depth != 16) return DRV_NOT_SUPPORTED;
    if (st->image_type < IMAGE_TYPE_COLOUR || st->image_type > IMAGE_TYPE_GREY) return DRV_NOT_SUPPORTED;
    if (st->image_type == IMAGE_TYPE_LINE_ART && st->depth != 8) return DRV_NOT_SUPPORTED;
    // The resize and single-bit FIFOs take their row size from the colour switch, the data their
    // channels from the image type: the two must agree.
    if ((s->color_switch != 0) != (st->image_type == IMAGE_TYPE_COLOUR)) return DRV_NOT_SUPPORTED;
    if (s->gamma_switch != 0 && !gamma_usable(st)) return DRV_NOT_SUPPORTED;
    // The merge would write into a FIFO that nothing makes.
    if (s->bqm_switch != 0) return DRV_NOT_SUPPORTED;
    if (st->scan_row_bytes !=
        get_scan_bytes(st->image_type == IMAGE_TYPE_COLOUR, static_cast<int>(st->depth), st->scan_width))
        return DRV_STAGE_FAILURE;
    return DRV_SUCCESS;
}

// ---- the tasks of ip_initial -------------------------------------------------------------------

DrvResult initial_scan_task(IMAGE_SETTING* st)
{
    st->last_buffer = nullptr;
    free_fifo(st->scan_buffer);
    // The FIFO takes a chunk of whole device lines and holds the frame's part of them.
    const data_buffer_desc_t desc{frame_row_bytes_of(st), frame_width_of(st), channels_of(st), frame_lines_of(st),
                                  st->depth};
    if (const DrvResult r = make_fifo(uint64_t{kChunkLines} * st->scan_row_bytes, desc, &st->scan_buffer); !r.ok())
        return r;
    st->last_buffer = st->scan_buffer;
    log_task("initial_scan_task", st->scan_buffer);
    return DRV_SUCCESS;
}

DrvResult initial_horizontal_correction_task(SCAN_SETTING* s, IMAGE_SETTING* st)
{
    if (s->magnification == nullptr) return DRV_SUCCESS;
    free_fifo(st->correction_buffer);
    const data_buffer_t* prev = st->last_buffer;
    // The corrected line is never wider than the model's positions.
    const CoordinateCorrectionSettings& cs = s->magnification->parameters.settings;
    const uint64_t positions = cs.end_x >= cs.start_x ? uint64_t{cs.end_x} - cs.start_x + 1 : 0;
    const auto width = static_cast<uint32_t>(
        std::min<uint64_t>(get_scan_width(s->correction_parameters.settings.resolution, s->frame), positions));
    if (width == 0) return DRV_NOT_SUPPORTED;
    const uint32_t row_bytes = get_scan_bytes(prev->channels == 3, static_cast<int>(prev->depth), width);
    // The last FIFO keeps what a pass makes beyond the caller's wish; before another stage it only
    // holds one block.
    const bool last = st->image_type != IMAGE_TYPE_LINE_ART && !resizes_after(st, width, prev->lines);
    const uint64_t size = last ? std::max<uint64_t>(uint64_t{2} * prev->capacity, uint64_t{kChunkLines} * row_bytes)
                               : uint64_t{st->block_lines} * row_bytes;
    const data_buffer_desc_t desc{row_bytes, width, prev->channels, prev->lines, prev->depth};
    if (const DrvResult r = make_fifo(size, desc, &st->correction_buffer); !r.ok()) return r;
    st->last_buffer = st->correction_buffer;
    log_task("initial_horizontal_correction_task", st->correction_buffer);
    return DRV_SUCCESS;
}

DrvResult initial_interpolation_task(SCAN_SETTING* s, IMAGE_SETTING* st)
{
    const data_buffer_t* prev = st->last_buffer;
    const uint64_t factor = st->output_lines / prev->lines + 1;
    if (!resizes_after(st, prev->width, prev->lines)) {
        s->interpolation_switch = 0;
        return DRV_SUCCESS;
    }
    s->interpolation_switch = 1;
    interpolate_exit(&st->resize_handle);
    free_fifo(st->resize_buffer);
    st->resize_param = {prev->depth, prev->channels, prev->width, prev->lines, st->output_width, st->output_lines};
    if (interpolate_init_placed(&st->resize_handle, &st->resize_param, &st->resize_place) != kInterpolateOk)
        return DRV_NO_MEMORY;
    const uint32_t row_bytes = get_scan_bytes(s->color_switch, static_cast<int>(st->depth), st->output_width);
    // One pass of up to 32 lines can make more than 32 × factor lines (128 scan lines to 255
    // output lines make 65 from 32), so the FIFO holds at least 33 × factor + 1 lines: all that a
    // pass makes, which a block of it never exceeds.
    const uint64_t size = (33 * factor + 1) * row_bytes;
    const data_buffer_desc_t desc{row_bytes, st->output_width, channels_of(st), st->output_lines, st->depth};
    if (const DrvResult r = make_fifo(size, desc, &st->resize_buffer); !r.ok()) return r;
    st->last_buffer = st->resize_buffer;
    log_task("initial_interpolation_task", st->resize_buffer);
    return DRV_SUCCESS;
}

DrvResult initial_lineart_task(SCAN_SETTING* s, IMAGE_SETTING* st)
{
    if (st->image_type != IMAGE_TYPE_LINE_ART) return DRV_SUCCESS;
    if (s->halftone == nullptr) {
        DBG_LOG(kLogErrors, "initial_lineart_task() - no halftone parameters\n");
        return DRV_NO_MEMORY;
    }
    free_fifo(st->single_bit_buffer);
    const data_buffer_t* prev = st->last_buffer;
    const uint32_t row_bytes = get_scan_bytes(s->color_switch, 1, prev->width);
    const data_buffer_desc_t desc{row_bytes, prev->width, 1, prev->lines, 1};
    // A pass makes no more packed lines than its previous FIFO holds 8-bit ones, or a chunk's
    // lines where that FIFO only holds a block.
    const uint64_t size = std::max<uint64_t>(prev->capacity, uint64_t{kChunkLines} * row_bytes);
    if (const DrvResult r = make_fifo(size, desc, &st->single_bit_buffer); !r.ok()) return r;
    st->last_buffer = st->single_bit_buffer;
    log_task("initial_lineart_task", st->single_bit_buffer);
    return DRV_SUCCESS;
}

// ---- releases ----------------------------------------------------------------------------------

void release_side(IMAGE_SETTING* st)
{
    free_fifo(st->scan_buffer);
    free_fifo(st->bqm_buffer);
    free_fifo(st->correction_buffer);
    interpolate_exit(&st->resize_handle);
    free_fifo(st->resize_buffer);
    free_fifo(st->single_bit_buffer);
    st->last_buffer = nullptr;
    st->built = 0;
}

// ---- one write pass ----------------------------------------------------------------------------

// Lines as a stage hands them on: `count` lines of the geometry of `shape` (the FIFO of the stage
// that made them) at `data`, which is the caller's buffer when `delivered`.
struct Lines {
    uint8_t* data;
    uint32_t count;
    const data_buffer_t* shape;
    bool delivered;
};

// Where a pass puts the side's finished lines: first into the caller's buffer as many as it still
// wants, then into the last FIFO behind what that holds. A pass runs only once the last FIFO is
// empty, so nothing is kept there while the caller still wants lines.
struct Sink {
    uint8_t* out;     // the caller's next line
    uint32_t wanted;  // lines the caller still wants
    uint32_t written; // lines this pass put into the caller's buffer
};

void advance(Sink& sink, uint32_t lines, uint32_t row_bytes)
{
    sink.out += size_t{lines} * row_bytes;
    sink.wanted -= lines;
    sink.written += lines;
}

bool gamma_on(const SCAN_SETTING* s, const IMAGE_SETTING* st)
{
    return s->gamma_switch != 0 && st->gamma_identity == 0;
}

bool mirror_on(const IMAGE_SETTING* st)
{
    return (st->mirror & 0xFF) != 0;
}

// Whether anything is done to lines after the last stage that makes them.
bool finishing(const SCAN_SETTING* s, const IMAGE_SETTING* st)
{
    return gamma_on(s, st) || mirror_on(st) || st->image_type == IMAGE_TYPE_LINE_ART;
}

// Where a stage whose FIFO is `out` writes the `count` lines it makes: straight into the caller's
// buffer when they are finished lines that all fit there; otherwise behind what the FIFO holds
// when it is the last one, or at its start when it only passes blocks on. Null data when the FIFO
// has no room for them.
Lines target_of(const SCAN_SETTING* s, const IMAGE_SETTING* st, data_buffer_t* out, uint32_t count, const Sink& sink)
{
    if (out == st->last_buffer && !finishing(s, st) && count <= sink.wanted) return {sink.out, count, out, true};
    const uint32_t used = out == st->last_buffer ? out->head + out->fill : 0;
    if (uint64_t{count} * out->row_bytes > out->capacity - used) return {nullptr, count, out, false};
    return {out->data + used, count, out, false};
}

DrvResult scan_process(IMAGE_SETTING* st, GLScanner* g, int side)
{
    const StageClock clock;
    data_buffer_t* b = st->scan_buffer;
    const uint32_t chunk = std::min(st->scan_lines - st->lines_scanned, kChunkLines);
    uint32_t length = chunk * st->scan_row_bytes;
    uint8_t page_end = 0;
    const scanner_read_fn read = scan_read_replacement != nullptr ? scan_read_replacement : scanner_read;
    const eStatus status = read(g, g != nullptr ? g->scan_job : nullptr, side, b->data, &length, &page_end);
    const DrvResult result = get_scanner_error_code(g, status);
    if (!result.ok()) {
        DBG_LOG(kLogErrors, "scan_process() - status %u, code %d\n", status.code(), result.code());
        return result;
    }
    // A page the device ended early: after its last line the read gave zeros. The output lines
    // made of its own lines are noted, so that the image can end with them.
    if (page_end != 0 && g != nullptr && g->scan_job != nullptr && st->scan_row_bytes != 0 &&
        st->lines_made == UINT32_MAX) {
        const uint64_t delivered = g->scan_job->bytes_read[side != 0 ? 1 : 0] / st->scan_row_bytes;
        if (delivered < st->scan_lines) {
            const uint64_t frame = frame_lines_of(st);
            st->lines_made = static_cast<uint32_t>(std::min(delivered, frame) * st->output_lines / frame);
            DBG_LOG(kLogErrors, "scan_process() - side %d: the page ended after %llu of %u lines\n", side,
                    static_cast<unsigned long long>(delivered), st->scan_lines);
        }
    }
    // Padding columns on the right and padding lines at the bottom are dropped here.
    const uint32_t kept = std::min(chunk, frame_lines_of(st) - std::min(st->frame_lines_kept, frame_lines_of(st)));
    const uint32_t row_bytes = b->row_bytes;
    if (row_bytes != st->scan_row_bytes)
        for (uint32_t l = 1; l < kept; ++l)
            std::memmove(b->data + size_t{l} * row_bytes, b->data + size_t{l} * st->scan_row_bytes, row_bytes);
    b->head = 0;
    b->fill = kept * row_bytes;
    st->lines_scanned += chunk;
    st->frame_lines_kept += kept;
    clock.add(measure_scan_process);
    return DRV_SUCCESS;
}

Lines horizontal_correction_process(const SCAN_SETTING* s, IMAGE_SETTING* st, Lines in, const Sink& sink,
                                    StageClock& clock)
{
    data_buffer_t* out = st->correction_buffer;
    const Lines made = target_of(s, st, out, in.count, sink);
    if (made.data != nullptr) {
        const magnification_line_block_t source{in.count, 0, in.shape->width, in.shape->row_bytes, in.data};
        const magnification_line_block_t output{in.count, 0, out->width, out->row_bytes, made.data};
        MagnificationCorrectionProcess(s->magnification, &source, &output);
    }
    clock.lap(measure_horizontal_correction_process);
    return made;
}

DrvResult interpolation_process(const SCAN_SETTING* s, IMAGE_SETTING* st, Lines* lines, const Sink& sink,
                                StageClock& clock)
{
    data_buffer_t* out = st->resize_buffer;
    Lines made = target_of(s, st, out, interpolate_block_lines(st->resize_handle, lines->count), sink);
    const interpolate_input_t input{lines->data, lines->count};
    interpolate_output_t output{made.data, made.count, 0};
    uint32_t count = 0;
    if (made.data == nullptr || interpolate_block(&st->resize_handle, &input, &output, &count) != kInterpolateOk) {
        DBG_LOG(kLogErrors, "interpolation_process() - the resize refused %u lines\n", input.lines);
        clock.lap();
        return DRV_NO_MEMORY;
    }
    made.count = count;
    *lines = made;
    clock.lap(measure_interpolation_process);
    return DRV_SUCCESS;
}

// Gamma and mirror over lines where they lie.
void finish_in_place(const SCAN_SETTING* s, IMAGE_SETTING* st, const Lines& lines, StageClock& clock)
{
    const data_buffer_t* b = lines.shape;
    if (gamma_on(s, st)) {
        const GAMMA_INFO& g = st->gamma;
        const lookup_table_info_t info{g.entries, g.bytes_per_entry, {g.table[0], g.table[1], g.table[2]}};
        lookup_table_image_param_t image{lines.data, st->depth, lines.count * b->width, b->channels};
        apply_lookup_table(&info, &image);
        clock.lap(measure_gamma_process);
    }
    if (mirror_on(st)) {
        const auto count = static_cast<int>(lines.count);
        const auto width = static_cast<int>(b->width);
        const auto channels = static_cast<int>(b->channels);
        if (st->depth == 16)
            image_mirror_16u(reinterpret_cast<unsigned short*>(lines.data), width, count, channels);
        else
            image_mirror_8u(lines.data, width, count, channels);
        clock.lap(measure_mirror_process);
    }
}

// Copies the first `count` lines to `dst`, finished, in one timed step: the gamma stage's when it
// runs, else the mirror's; a plain copy is no stage's work. Mirrored lines go through the tables
// on the way; others get gamma where they lie, still in the cache, and are copied whole.
void finish_copy(const SCAN_SETTING* s, IMAGE_SETTING* st, const Lines& lines, uint8_t* dst, uint32_t count,
                 StageClock& clock)
{
    const data_buffer_t* b = lines.shape;
    const size_t row = b->row_bytes;
    const bool gamma = gamma_on(s, st);
    const GAMMA_INFO& g = st->gamma;
    const lookup_table_info_t info{g.entries, g.bytes_per_entry, {g.table[0], g.table[1], g.table[2]}};
    if (!mirror_on(st)) {
        if (gamma) {
            lookup_table_image_param_t image{lines.data, st->depth, count * b->width, b->channels};
            apply_lookup_table(&info, &image);
        }
        std::memcpy(dst, lines.data, count * row);
        if (gamma)
            clock.lap(measure_gamma_process);
        else
            clock.lap();
        return;
    }
    for (uint32_t l = 0; l < count; ++l) {
        const uint8_t* from = lines.data + l * row;
        uint8_t* to = dst + l * row;
        if (gamma) {
            lookup_table_image_param_t image{to, st->depth, b->width, b->channels};
            mirror_through_lookup_table(&info, from, &image);
        } else if (st->depth == 16) {
            image_mirror_copy_16u(reinterpret_cast<const unsigned short*>(from), reinterpret_cast<unsigned short*>(to),
                                  static_cast<int>(b->width), static_cast<int>(b->channels));
        } else {
            image_mirror_copy_8u(from, to, static_cast<int>(b->width), static_cast<int>(b->channels));
        }
    }
    clock.lap(gamma ? measure_gamma_process : measure_mirror_process);
}

// Single-bit lines from the block's 8-bit ones (gamma and mirror applied first, where they lie):
// into the caller's buffer as far as it wants them, the rest behind what the single-bit FIFO
// holds.
DrvResult lineart_process(SCAN_SETTING* s, IMAGE_SETTING* st, const Lines& lines, Sink& sink, StageClock& clock)
{
    finish_in_place(s, st, lines, clock);
    data_buffer_t* out = st->single_bit_buffer;
    for (uint32_t l = 0; l < lines.count; ++l) {
        uint8_t* dst = sink.out;
        if (sink.wanted > 0) {
            advance(sink, 1, out->row_bytes);
        } else {
            if (out->row_bytes > out->capacity - out->head - out->fill) return DRV_STAGE_FAILURE;
            dst = out->data + out->head + out->fill;
            out->fill += out->row_bytes;
        }
        SingleBitProcess(s->halftone, dst, lines.data + size_t{l} * lines.shape->row_bytes,
                         static_cast<int>(out->width));
    }
    clock.lap(measure_lineart_process);
    return DRV_SUCCESS;
}

// Finishes a block of made lines and hands them on: the lines the caller still wants into its
// buffer, the rest into the last FIFO. Those stay where the last stage made them, which is the
// last FIFO's next free place (or, with the scan FIFO last, its chunk).
DrvResult deliver(SCAN_SETTING* s, IMAGE_SETTING* st, const Lines& lines, Sink& sink, StageClock& clock)
{
    const uint32_t row = lines.shape->row_bytes;
    if (lines.delivered) {
        advance(sink, lines.count, row);
        return DRV_SUCCESS;
    }
    if (st->image_type == IMAGE_TYPE_LINE_ART) return lineart_process(s, st, lines, sink, clock);
    const uint32_t taken = std::min(lines.count, sink.wanted);
    if (taken > 0) {
        finish_copy(s, st, lines, sink.out, taken, clock);
        advance(sink, taken, row);
    }
    if (taken == lines.count) return DRV_SUCCESS;
    data_buffer_t* last = st->last_buffer;
    if (lines.shape != last) return DRV_STAGE_FAILURE;
    const Lines kept{lines.data + size_t{taken} * row, lines.count - taken, last, false};
    if (last->fill == 0) last->head = static_cast<uint32_t>(kept.data - last->data);
    if (kept.data != last->data + last->head + last->fill) return DRV_STAGE_FAILURE;
    finish_in_place(s, st, kept, clock);
    last->fill += kept.count * row;
    return DRV_SUCCESS;
}

// Pushes the scan FIFO's lines through the other stages a block at a time into the sink, until the
// caller has all it wants; the lines after stay in the scan FIFO for the next read. When the scan
// FIFO is the last one, the whole chunk goes through, and what the caller does not take is
// finished where it lies and stays there.
DrvResult process_blocks(SCAN_SETTING* s, IMAGE_SETTING* st, Sink& sink)
{
    data_buffer_t* scan = st->scan_buffer;
    const uint32_t row = scan->row_bytes;
    const bool whole = scan == st->last_buffer;
    uint8_t* next = data_buffer_front(scan);
    uint32_t left = scan->fill / row;
    if (whole) data_buffer_reset(scan);
    StageClock clock;
    while (left > 0 && (whole || sink.wanted > 0)) {
        Lines block{next, std::min(st->block_lines, left), scan, false};
        next += size_t{block.count} * row;
        left -= block.count;
        if (!whole && data_buffer_pop(scan, static_cast<int>(block.count * row)) != 1) return DRV_STAGE_FAILURE;
        if (s->magnification != nullptr) {
            block = horizontal_correction_process(s, st, block, sink, clock);
            if (block.data == nullptr) return DRV_STAGE_FAILURE;
        }
        if (st->resize_handle != nullptr) {
            if (const DrvResult r = interpolation_process(s, st, &block, sink, clock); !r.ok()) return r;
        }
        if (const DrvResult r = deliver(s, st, block, sink, clock); !r.ok()) return r;
    }
    return DRV_SUCCESS;
}

} // namespace

scanner_read_fn ip_set_scan_read_function(scanner_read_fn fn)
{
    const scanner_read_fn previous = scan_read_replacement;
    scan_read_replacement = fn;
    return previous;
}

DrvResult ip_initial(SCAN_SETTING* s, GLScanner*, int side)
{
    if (s == nullptr) return DRV_STAGE_FAILURE;
    IMAGE_SETTING* st = side_of(s, side);
    release_side(st);
    DrvResult r = check_side(s, st);
    if (r.ok()) {
        st->block_lines = block_lines_of(st);
        r = initial_scan_task(st);
    }
    if (r.ok()) r = initial_horizontal_correction_task(s, st);
    if (r.ok()) r = initial_interpolation_task(s, st);
    if (r.ok()) r = initial_lineart_task(s, st);
    if (r.ok() && st->output_row_bytes != st->last_buffer->row_bytes) r = DRV_NOT_SUPPORTED;
    if (!r.ok()) {
        DBG_LOG(kLogErrors, "ip_initial() - side %d failed with %d\n", side, r.code());
        return r;
    }
    st->gamma_identity = s->gamma_switch != 0 && gamma_is_identity(st) ? 1 : 0;
    st->lines_scanned = 0;
    st->frame_lines_kept = 0;
    st->lines_made = UINT32_MAX;
    st->built = 1;
    reset_timers();
    return DRV_SUCCESS;
}

DrvResult ip_read(SCAN_SETTING* s, GLScanner* g, int side, unsigned char* buffer, int lines, int* lines_left, int* end)
{
    if (s == nullptr) return DRV_STAGE_FAILURE;
    IMAGE_SETTING* st = side_of(s, side);
    if (st->built == 0) return DRV_STAGE_FAILURE;

    const uint32_t asked = lines > 0 ? std::min(static_cast<uint32_t>(lines), st->lines_to_deliver) : 0;
    const uint64_t wanted = uint64_t{asked} * st->output_row_bytes;
    if (asked > 0 && buffer == nullptr) return DRV_STAGE_FAILURE;
    uint64_t copied = 0;
    DrvResult result = DRV_SUCCESS;
    while (copied < wanted) {
        data_buffer_t* last = st->last_buffer;
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(last->fill, wanted - copied));
        if (n > 0) {
            std::memcpy(buffer + copied, data_buffer_front(last), n);
            if (data_buffer_pop(last, static_cast<int>(n)) != 1) {
                result = DRV_STAGE_FAILURE;
                break;
            }
            copied += n;
            continue;
        }
        if (st->scan_buffer->fill == 0) {
            if (st->lines_scanned >= st->scan_lines) {
                // Every scan line went through and the chain has nothing more to give.
                DBG_LOG(kLogErrors, "ip_read() - side %d ran dry with %u lines to deliver\n", side,
                        st->lines_to_deliver);
                result = DRV_STAGE_FAILURE;
                break;
            }
            result = scan_process(st, g, side);
            if (!result.ok()) break;
        }
        // The stages write what the caller still wants straight into its buffer.
        Sink sink{buffer + copied, static_cast<uint32_t>((wanted - copied) / st->output_row_bytes), 0};
        result = process_blocks(s, st, sink);
        copied += uint64_t{sink.written} * st->output_row_bytes;
        if (!result.ok()) break;
    }
    st->lines_to_deliver -= static_cast<uint32_t>(copied / st->output_row_bytes);
    if (lines_left != nullptr) *lines_left = static_cast<int>(std::min<uint32_t>(st->lines_to_deliver, INT32_MAX));
    if (end != nullptr) *end = result.ok() && st->lines_to_deliver == 0 ? 1 : 0;
    return result;
}

void ip_release(SCAN_SETTING* s)
{
    if (s != nullptr) {
        release_side(&s->front_side);
        release_side(&s->back_side);
    }
    if (measure_scan_process > 0) {
        DBG_LOG(kLogDetails, "ip_release() scan_process = %f\n", measure_scan_process);
        DBG_LOG(kLogDetails, "ip_release() bqm_process = %f\n", measure_bqm_process);
        DBG_LOG(kLogDetails, "ip_release() horizontal_correction_process = %f\n",
                measure_horizontal_correction_process);
        DBG_LOG(kLogDetails, "ip_release() interpolation_process = %f\n", measure_interpolation_process);
        DBG_LOG(kLogDetails, "ip_release() gamma_process = %f\n", measure_gamma_process);
        DBG_LOG(kLogDetails, "ip_release() mirror_process = %f\n", measure_mirror_process);
        DBG_LOG(kLogDetails, "ip_release() lineart_process = %f\n", measure_lineart_process);
        reset_timers();
    }
}
