/*
 * Reverses the order of pixels within lines, either in place over consecutive lines or from one
 * line into a separate one, keeping each pixel's channels together. In-place work goes through
 * mirror_lines, which picks a path per channel count: std::reverse for one channel, an unrolled
 * three-sample swap for three, and swap_ranges per pixel otherwise. Copying uses the same split.
 * The four exported functions only instantiate these templates for 8-bit and 16-bit samples.
 */
#include "image_mirror.h"

#include <algorithm>
#include <cstddef>

namespace {

// Swaps pixel i with pixel width-1-i, three samples each; with width 5, pixels 0↔4 and 1↔3 swap
// and pixel 2 stays.
template <typename T> void mirror_three(T* line, int width)
{
    T* left = line;
    T* right = line + static_cast<size_t>(width - 1) * 3;
    for (int i = 0; i < width / 2; ++i, left += 3, right -= 3) {
        // Both pixels are read before either is written, in plain scalars.
        const T a0 = left[0], a1 = left[1], a2 = left[2];
        const T b0 = right[0], b1 = right[1], b2 = right[2];
        left[0] = b0;
        left[1] = b1;
        left[2] = b2;
        right[0] = a0;
        right[1] = a1;
        right[2] = a2;
    }
}

template <typename T> void mirror_lines(T* data, int width, int lines, int channels)
{
    // Fewer than two pixels leaves nothing to swap; null data or non-positive sizes return without
    // touching memory.
    if (data == nullptr || width < 2 || lines <= 0 || channels <= 0) return;
    const size_t line = static_cast<size_t>(width) * static_cast<size_t>(channels);
    for (int l = 0; l < lines; ++l, data += line) {
        switch (channels) {
        // With one channel a pixel is one sample, so reversing the samples reverses the pixels.
        case 1: std::reverse(data, data + width); break;
        case 3: mirror_three(data, width); break;
        default: {
            T* left = data;
            // Points at the last pixel's first sample; with width 4 and 4 channels, line is 16 and
            // right starts at 12.
            T* right = data + line - static_cast<size_t>(channels);
            for (int i = 0; i < width / 2; ++i, left += channels, right -= channels)
                std::swap_ranges(left, left + channels, right);
        }
        }
    }
}

template <typename T> void mirror_copy(const T* __restrict src, T* __restrict dst, int width, int channels)
{
    if (src == nullptr || dst == nullptr || width <= 0 || channels <= 0) return;
    const auto c = static_cast<size_t>(channels);
    // Source pixel i lands at index last-i, so pixel 0 goes to the end; width 1 copies its one
    // pixel unchanged.
    const auto last = static_cast<size_t>(width) - 1;
    if (c == 3) {
        for (size_t i = 0; i <= last; ++i) {
            const T* s = src + i * 3;
            T* d = dst + (last - i) * 3;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
        return;
    }
    for (size_t i = 0; i <= last; ++i) std::copy(src + i * c, src + i * c + c, dst + (last - i) * c);
}

} // namespace

void image_mirror_8u(unsigned char* data, int width, int lines, int channels)
{
    mirror_lines(data, width, lines, channels);
}

void image_mirror_16u(unsigned short* data, int width, int lines, int channels)
{
    mirror_lines(data, width, lines, channels);
}

void image_mirror_copy_8u(const unsigned char* src, unsigned char* dst, int width, int channels)
{
    mirror_copy(src, dst, width, channels);
}

void image_mirror_copy_16u(const unsigned short* src, unsigned short* dst, int width, int channels)
{
    mirror_copy(src, dst, width, channels);
}
