/*
 * Builds small test images from per-pixel functions and reads their pixels back as flat vectors.
 * byteImage and floatImage fill an interleaved three-band buffer row by row, and ownedImage copies
 * it into a new vips image. Each then tags that image as sRGB or scRGB. bytesOf and floatsOf cast
 * an image to the wanted band format, write it to memory and copy the values into a vector. The
 * last four wrappers run a single point operation over a whole image through applyPointOp.
 */
#include "image_helpers.h"

#include "auto_adjustment.h"

#include <cstdlib>
#include <memory>

using namespace lumenfield;

namespace {

// vips_image_new_from_memory_copy copies the buffer, so the caller's vector may die after this
// returns. The band count is fixed at 3, and a null result becomes a vips::VError throw.
template <typename T> Image ownedImage(int width, int height, const std::vector<T>& pixels, VipsBandFormat format)
{
    VipsImage* image =
        vips_image_new_from_memory_copy(pixels.data(), pixels.size() * sizeof(T), width, height, 3, format);
    if (!image) throw vips::VError();
    return Image(image);
}

// write_to_memory hands back a buffer the caller must g_free. The unique_ptr frees it even if
// building the vector throws. size is in bytes, so it is divided by sizeof(T) to get the element
// count.
template <typename T> std::vector<T> pixelsOf(const Image& image, VipsBandFormat format)
{
    const Image cast = image.cast(format);
    size_t size = 0;
    void* memory = cast.write_to_memory(&size);
    const std::unique_ptr<void, decltype(&g_free)> owner(memory, g_free);
    const auto* values = static_cast<const T*>(memory);
    return std::vector<T>(values, values + size / sizeof(T));
}

} // namespace

Image byteImage(int width, int height, const std::function<Bytes3(int, int)>& pixel)
{
    // Pixels are interleaved as (y * width + x) * 3 + b. For width 4, pixel (1, 2) fills bytes 27
    // to 29. The size_t casts keep the index from overflowing int on large images.
    std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Bytes3 p = pixel(x, y);
            for (int b = 0; b < 3; ++b) pixels[(static_cast<size_t>(y) * width + x) * 3 + b] = p[b];
        }
    // copy with an interpretation only changes the header, so the bytes stay exactly as the
    // function gave them.
    return ownedImage(width, height, pixels, VIPS_FORMAT_UCHAR)
        .copy(Image::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

Image flatBytes(int width, int height, Bytes3 value)
{
    return byteImage(width, height, [value](int, int) { return value; });
}

Image floatImage(int width, int height, const std::function<Floats3(int, int)>& pixel)
{
    std::vector<float> pixels(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Floats3 p = pixel(x, y);
            for (int b = 0; b < 3; ++b) pixels[(static_cast<size_t>(y) * width + x) * 3 + b] = p[b];
        }
    return ownedImage(width, height, pixels, VIPS_FORMAT_FLOAT)
        .copy(Image::option()->set("interpretation", VIPS_INTERPRETATION_scRGB));
}

std::vector<std::uint8_t> bytesOf(const Image& image)
{
    return pixelsOf<std::uint8_t>(image, VIPS_FORMAT_UCHAR);
}

std::vector<float> floatsOf(const Image& image)
{
    return pixelsOf<float>(image, VIPS_FORMAT_FLOAT);
}

int maxDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    // A size mismatch returns 256, one more than any byte difference can be, so a mismatch fails
    // every tolerance check.
    if (a.size() != b.size()) return 256;
    int worst = 0;
    // Converting to int first keeps the subtraction from wrapping around as unsigned.
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

Image testChart(int width, int height)
{
    return byteImage(width, height, [width, height](int x, int y) -> Bytes3 {
        // The two products wrap as unsigned and are XORed, and the shift keeps the top five bits,
        // giving 0 to 31. Later only noise % 8 is used, which adds 0 to 7.
        const unsigned noise = (static_cast<unsigned>(x) * 2654435761u ^ static_cast<unsigned>(y) * 40503u) >> 27;
        // This is tested before the patches, so the blocks also cover the top band. They fill
        // columns 24 to 47, 144 to 167 and so on, and rows 10 to 19, 50 to 59 and so on.
        if ((x / 24) % 5 == 1 && (y / 10) % 4 == 1) return {30, 28, 35}; // text-like blocks
        if (y < height / 4) {                                            // saturated patches
            static constexpr Bytes3 patches[] = {{220, 40, 40},  {40, 200, 60},  {50, 60, 210},
                                                 {230, 220, 50}, {200, 60, 190}, {60, 200, 210}};
            // Since x < width, (x * 6) / width is always 0 to 5. With width 600, x = 100 picks
            // patch 1.
            return patches[(x * 6) / width];
        }
        // Red and green span v = 0 to 199, and blue spans 60 to 159. Adding 20 and at most 7 keeps
        // every byte at or below 226, so the cast never wraps.
        const auto level = [&](int v) { return static_cast<std::uint8_t>(20 + v + int(noise % 8)); };
        return {level(x * 200 / width), level(y * 200 / height), level((x + y) * 100 / (width + height) + 60)};
    });
}

Image linearToSRGBToneCurve(const Image& image)
{
    // Each wrapper builds its operation and lets applyPointOp run it over every pixel of the
    // image.
    return applyPointOp(image, encodeOp());
}

Image photoEffect(const Image& image, PhotoEffect effect)
{
    return applyPointOp(image, photoEffectOp(effect));
}

Image colorThreshold(const Image& image, float threshold)
{
    return applyPointOp(image, colorThresholdOp(threshold));
}

Image vibrance(const Image& image, double amount)
{
    return applyPointOp(image, vibranceOp(amount));
}
