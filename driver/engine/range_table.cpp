/*
 * Converts between values and indices of range tables ended by a zero-count entry; entries() finds
 * the end, stopping at 50, and every function relies on it. Indices count through one entry's
 * values and then the next's, so Index2Value and Value2Index are inverse on table values.
 * DoConverSetting clamps a value and runs it through both to snap it onto the table. Example with
 * the table {0,100,11},{200,300,3}: 57 snaps to 50 and 150 to 200.
 */
#include "range_table.h"

#include <se_boundary.h>

namespace {

// Entries before the terminator, at most ERANGE_MAX_ENTRIES.
int entries(const ERangeEntry* table)
{
    if (table == nullptr) return 0;
    int n = 0;
    while (n < ERANGE_MAX_ENTRIES && table[n].count != 0) ++n;
    return n;
}

// Distance between neighbouring values of an entry; 0 for an entry of one value.
int64_t step_of(const ERangeEntry& e)
{
    if (e.count <= 1) return 0;
    // Integer division; {0, 100, 11} gives a step of 10.
    return (static_cast<int64_t>(e.maximum) - e.minimum) / (static_cast<int64_t>(e.count) - 1);
}

} // namespace

int GetCapab(ERangeCap& out, const ERangeEntry* table)
{
    const int n = entries(table);
    // A table of 50 entries without a terminator is treated as empty.
    if (n == 0 || n == ERANGE_MAX_ENTRIES) {
        out.count = 0;
        return 0;
    }
    // The counts are summed in 64 bits; the total is then cut to 32 bits.
    uint64_t total = 0;
    for (int i = 0; i < n; ++i) total += table[i].count;
    out.minimum = table[0].minimum;
    out.maximum = table[n - 1].maximum;
    out.count = static_cast<uint32_t>(total);
    return n;
}

int16_t Index2Value(int32_t index, int32_t* out, const ERangeEntry* table)
{
    const int n = entries(table);
    if (n == 0 || index < 0) return SE_ERR_RANGE;
    uint64_t total = 0;
    for (int i = 0; i < n; ++i) total += table[i].count;
    // With the table {0,100,11},{200,300,3} the total is 14, so index 14 is refused and index 11
    // is the second entry's first value, 200.
    if (static_cast<uint64_t>(index) >= total) return SE_ERR_RANGE;
    int64_t remaining = index;
    int i = 0;
    while (remaining >= static_cast<int64_t>(table[i].count)) remaining -= table[i++].count;
    *out = static_cast<int32_t>(table[i].minimum + remaining * step_of(table[i]));
    return SE_OK;
}

int16_t Value2Index(int32_t value, int32_t* out, const ERangeEntry* table)
{
    const int n = entries(table);
    // Only values above the last maximum or below the first minimum are refused; a value in a gap
    // between entries is accepted.
    if (n == 0 || value > table[n - 1].maximum || value < table[0].minimum) return SE_ERR_RANGE;
    int64_t sum = 0;
    int i = 0;
    while (table[i].maximum < value) sum += table[i++].count;
    const int64_t step = step_of(table[i]);
    // A value between two entries lies below this entry's minimum: it takes the entry's first index.
    const int64_t offset = static_cast<int64_t>(value) - table[i].minimum;
    // Truncated: 57 in {0, 100, 11} gives offset 57, step 10 and index 5, whose value is 50.
    if (step != 0 && offset > 0) sum += offset / step;
    *out = static_cast<int32_t>(sum);
    return SE_OK;
}

int16_t DoConverSetting(int32_t value, int32_t* out, const ERangeEntry* table)
{
    ERangeCap cap{};
    if (GetCapab(cap, table) == 0) return SE_ERR_RANGE;
    // Clamping to the same bounds Value2Index checks means it cannot refuse the value.
    if (value < cap.minimum) value = cap.minimum;
    if (value > cap.maximum) value = cap.maximum;
    int32_t index = 0;
    const int16_t r = Value2Index(value, &index, table);
    if (r != SE_OK) return r;
    return Index2Value(index, out, table);
}
