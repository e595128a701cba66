/*
 * Rewrites interleaved image samples through per-channel lookup tables, either in place or while
 * copying a line into reversed pixel order. The public entry points pair sample depth with table
 * shape. tables_for then checks the pointers, the channel count and the entry count, and gathers
 * one table per channel. For one-byte tables of 65536 entries, compact_tables first collects the
 * 256 entries that 8-bit samples read into a stack array. map_samples does the in-place work and
 * map_reversed the mirrored copy.
 */
#include "lookup_table.h"

#include <cstddef>

namespace {

// 256 entries cover every 8-bit sample value; 65536 cover every 16-bit one.
constexpr uint32_t kSmallTable = 256;
constexpr uint32_t kFullTable = 65536;

// The tables a call needs: one per channel; null when any of them is missing.
bool tables_for(const lookup_table_info_t* info, const lookup_table_image_param_t* image, uint32_t min_entries,
                const void* (&tables)[3])
{
    if (info == nullptr || image == nullptr || image->data == nullptr) return false;
    // Too few entries for the sample width would let a sample value index past the table.
    if (info->entries < min_entries) return false;
    if (image->channels == 0 || image->channels > 3) return false;
    // Unused slots are set to null. On a false return, the slots before the failing channel may
    // already hold tables.
    for (uint32_t c = 0; c < 3; ++c) tables[c] = nullptr;
    for (uint32_t c = 0; c < image->channels; ++c) {
        if (info->table[c] == nullptr) return false;
        tables[c] = info->table[c];
    }
    return true;
}

template <typename T> void map_one_table(T* data, size_t count, const T* t)
{
    size_t i = 0;
    // All four lookups are loaded before any store. Data and table share an element type, so the
    // compiler must assume a store could change the table; this order keeps the loads together.
    for (; i + 4 <= count; i += 4) {
        const T a = t[data[i]], b = t[data[i + 1]], c = t[data[i + 2]], d = t[data[i + 3]];
        data[i] = a;
        data[i + 1] = b;
        data[i + 2] = c;
        data[i + 3] = d;
    }
    // Covers the up to three samples left when count is not a multiple of four; for example, count
    // 10 leaves samples 8 and 9.
    for (; i < count; ++i) data[i] = t[data[i]];
}

template <typename T> void map_samples(T* data, uint32_t pixels, uint32_t channels, const void* const (&tables)[3])
{
    const auto* t0 = static_cast<const T*>(tables[0]);
    // When every channel shares one table pointer, a sample's channel no longer matters, and the
    // buffer is one flat run of pixels × channels samples. For two channels, the channels == 2
    // test skips the comparison with tables[2].
    if (channels == 1 || (tables[1] == t0 && (channels == 2 || tables[2] == t0))) {
        map_one_table(data, static_cast<size_t>(pixels) * channels, t0);
        return;
    }
    const auto* t1 = static_cast<const T*>(tables[1]);
    if (channels == 2) {
        for (uint32_t p = 0; p < pixels; ++p, data += 2) {
            data[0] = t0[data[0]];
            data[1] = t1[data[1]];
        }
        return;
    }
    const auto* t2 = static_cast<const T*>(tables[2]);
    for (uint32_t p = 0; p < pixels; ++p, data += 3) {
        const T a = t0[data[0]], b = t1[data[1]], c = t2[data[2]];
        data[0] = a;
        data[1] = b;
        data[2] = c;
    }
}

// The tables from src into dst, pixel p to pixel pixels - 1 - p.
template <typename T>
void map_reversed(const T* __restrict src, T* __restrict dst, uint32_t pixels, uint32_t channels,
                  const void* const (&tables)[3])
{
    // Without this guard, pixels - 1 would wrap in uint32_t arithmetic to its maximum for zero
    // pixels.
    if (pixels == 0) return;
    const size_t last = pixels - 1;
    const auto* t0 = static_cast<const T*>(tables[0]);
    if (channels == 1) {
        for (size_t p = 0; p <= last; ++p) dst[last - p] = t0[src[p]];
        return;
    }
    const auto* t1 = static_cast<const T*>(tables[1]);
    if (channels == 2) {
        for (size_t p = 0; p <= last; ++p) {
            // With 3 pixels of 2 channels, source pixel 0 (samples 0 and 1) goes to samples 4 and
            // 5, and pixel 2 goes to samples 0 and 1.
            T* d = dst + (last - p) * 2;
            d[0] = t0[src[p * 2]];
            d[1] = t1[src[p * 2 + 1]];
        }
        return;
    }
    const auto* t2 = static_cast<const T*>(tables[2]);
    for (size_t p = 0; p <= last; ++p) {
        const T* s = src + p * 3;
        T* d = dst + (last - p) * 3;
        const T a = t0[s[0]], b = t1[s[1]], c = t2[s[2]];
        d[0] = a;
        d[1] = b;
        d[2] = c;
    }
}

// Only entries s x 256 of 65536-entry one-byte tables are ever read: they are gathered once into
// 256-entry tables, one per distinct table.
void compact_tables(const void* const (&tables)[3], uint32_t channels, uint8_t (&compact)[3][kSmallTable],
                    const void* (&small)[3])
{
    for (uint32_t c = 0; c < 3; ++c) small[c] = nullptr;
    for (uint32_t c = 0; c < channels; ++c) {
        uint32_t same = c;
        for (uint32_t e = 0; e < c; ++e)
            if (tables[e] == tables[c]) same = e;
        if (same != c) {
            small[c] = small[same];
            continue;
        }
        const auto* t = static_cast<const uint8_t*>(tables[c]);
        // For example, sample value 3 reads full-table entry 768.
        for (uint32_t s = 0; s < kSmallTable; ++s) compact[c][s] = t[s * 256];
        // small points into the caller's compact array, so it is valid only while that array is in
        // scope.
        small[c] = compact[c];
    }
}

} // namespace

void apply_8bit_256_lookup_table(const lookup_table_info_t* info, lookup_table_image_param_t* image)
{
    const void* tables[3];
    if (!tables_for(info, image, kSmallTable, tables)) return;
    // At least 256 entries cover every byte value, so each sample indexes inside its table.
    map_samples(static_cast<uint8_t*>(image->data), image->pixels, image->channels, tables);
}

void apply_8bit_65536_lookup_table(const lookup_table_info_t* info, lookup_table_image_param_t* image)
{
    const void* tables[3];
    if (!tables_for(info, image, kFullTable, tables)) return;
    uint8_t compact[3][kSmallTable];
    const void* small[3];
    compact_tables(tables, image->channels, compact, small);
    map_samples(static_cast<uint8_t*>(image->data), image->pixels, image->channels, small);
}

void apply_16bit_lookup_table(const lookup_table_info_t* info, lookup_table_image_param_t* image)
{
    const void* tables[3];
    if (!tables_for(info, image, kFullTable, tables)) return;
    map_samples(static_cast<uint16_t*>(image->data), image->pixels, image->channels, tables);
}

void apply_lookup_table(const lookup_table_info_t* info, lookup_table_image_param_t* image)
{
    if (info == nullptr || image == nullptr) return;
    // The sample width decides as much as the table: a two-byte table over 8-bit samples would
    // rewrite twice the buffer, and 16-bit samples need an entry for every value.
    if (image->depth == 8 && info->bytes_per_entry == 1) {
        // Depth 8 with any entry count other than exactly 256 or 65536 leaves the image unchanged.
        if (info->entries == kSmallTable)
            apply_8bit_256_lookup_table(info, image);
        else if (info->entries == kFullTable)
            apply_8bit_65536_lookup_table(info, image);
    } else if (image->depth == 16 && info->bytes_per_entry == 2 && info->entries == kFullTable) {
        apply_16bit_lookup_table(info, image);
    }
}

void mirror_through_lookup_table(const lookup_table_info_t* info, const void* src, lookup_table_image_param_t* image)
{
    const void* tables[3];
    if (src == nullptr || info == nullptr || image == nullptr) return;
    if (image->depth == 8 && info->bytes_per_entry == 1 &&
        (info->entries == kSmallTable || info->entries == kFullTable)) {
        // With info->entries as the minimum, the count check always passes. The call still checks
        // the pointers and the channel count and gathers the tables.
        if (!tables_for(info, image, info->entries, tables)) return;
        uint8_t compact[3][kSmallTable];
        // The full tables are preset here so that the 256-entry case maps through them directly;
        // only the 65536-entry case replaces them with compacted copies.
        const void* small[3] = {tables[0], tables[1], tables[2]};
        if (info->entries == kFullTable) compact_tables(tables, image->channels, compact, small);
        map_reversed(static_cast<const uint8_t*>(src), static_cast<uint8_t*>(image->data), image->pixels,
                     image->channels, small);
    } else if (image->depth == 16 && info->bytes_per_entry == 2 && info->entries == kFullTable) {
        if (!tables_for(info, image, kFullTable, tables)) return;
        map_reversed(static_cast<const uint16_t*>(src), static_cast<uint16_t*>(image->data), image->pixels,
                     image->channels, tables);
    }
}
