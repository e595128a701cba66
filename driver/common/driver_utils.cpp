/*
 * Standalone helpers that share no state. They fill tables with counting or arithmetic sequences,
 * allocate zeroed blocks and free them while nulling the caller's pointer, compare bounded byte
 * strings, and turn depth codes and plane numbers into derived values.
 */
#include "driver_utils.h"

#include <model_table.h>
#include <se_boundary.h>

#include <cstdlib>

// Writes 0, 1, 2 and so on. A null table or an n of 0 or less writes nothing.
void AssignCountW(uint16_t* table, int n)
{
    if (table == nullptr) return;
    for (int i = 0; i < n; ++i) table[i] = static_cast<uint16_t>(i);
}

void AssignCountB(uint8_t* table, int n)
{
    if (table == nullptr) return;
    // Values wrap at 256: with n = 300, table[256] holds 0.
    for (int i = 0; i < n; ++i) table[i] = static_cast<uint8_t>(i);
}

void AssignCountIBO(uint32_t* table, uint32_t start, uint32_t step, int n)
{
    if (table == nullptr) return;
    // Unsigned wrap-around modulo 2^32. For example, start 10 and step 3 give 10, 13, 16.
    for (int i = 0; i < n; ++i) table[i] = start + static_cast<uint32_t>(i) * step;
}

void AssignCountWBO(uint16_t* table, int start, int step, int n)
{
    if (table == nullptr) return;
    // Unsigned arithmetic: the value is kept to 16 bits, so wrap-around is the intent.
    for (int i = 0; i < n; ++i)
        table[i] = static_cast<uint16_t>(static_cast<uint32_t>(start) +
                                         static_cast<uint32_t>(i) * static_cast<uint32_t>(step));
}

void* lpMyGlobalAlloc(MYHANDLE, uint32_t size)
{
    // A size of 0 gives null, whatever calloc would answer for it.
    if (size == 0) return nullptr;
    return std::calloc(1, size);
}

void vMyGlobalFree(MYHANDLE, void** block)
{
    if (block == nullptr) return;
    // free accepts a null *block. Nulling the pointer afterwards keeps the caller from freeing the
    // same block twice.
    std::free(*block);
    *block = nullptr;
}

bool IsTR518Scanner(uint16_t model_code, uint16_t submodel_code)
{
    return varnoth_submodel(model_code, submodel_code).cropsAndScales;
}

// Returns 1 for equal and 0 for different, unlike strcmp. Strings count as equal when they match
// up to a shared terminator or for all n bytes, and an n of 0 gives 1.
int StrCmp(const uint8_t* a, const uint8_t* b, uint16_t n)
{
    for (uint16_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return 0;
        if (a[i] == 0) return 1;
    }
    return 1;
}

int GetDepthMaxVal(uint16_t depth_code, uint32_t* out)
{
    // Codes below 128 count as 128. Each trailing zero bit doubles b: 128 gives 256 and then 255,
    // 512 gives 1023, and an odd code like 129 gives 1.
    int16_t d = static_cast<int16_t>(depth_code < 128 ? 128 : depth_code);
    uint32_t b = 2;
    // A code of 0 as a signed value never turns odd; stop once the bits run out.
    while (d != 0 && (d & 1) == 0) {
        b *= 2;
        d = static_cast<int16_t>(d / 2);
    }
    if (out) *out = b - 1;
    return 1;
}

int GetGammaEntry(uint16_t depth_code, uint32_t* out)
{
    uint32_t v = 256;
    // x & -x keeps only the lowest set bit: 384 gives 128 and 130 gives 2. Codes up to 128 give
    // 256.
    if (depth_code > 128) v = depth_code & static_cast<uint32_t>(-static_cast<int32_t>(depth_code));
    if (out) *out = v;
    return 1;
}

int16_t PlaneToIndex(int plane, int* out)
{
    int index;
    switch (plane) {
    case 32: index = 0; break;
    case 16: index = 1; break;
    case 8: index = 2; break;
    case 4:
    case 2:
    case 1: index = 3; break;
    // Any other plane leaves *out untouched.
    default: return SE_ERR_RANGE;
    }
    if (out) *out = index;
    return SE_OK;
}

int IsMounted(uint16_t)
{
    // Answers 0 for every argument.
    return 0;
}

uint32_t ConvertPointerTo_UInt32(uint64_t value)
{
    // Keeps only the low 32 bits: 0x100000010 gives 0x10.
    return static_cast<uint32_t>(value);
}
