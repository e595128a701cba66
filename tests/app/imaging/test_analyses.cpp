/*
 * Tests the analyses and the contrast stretch that ImageProcessor exposes, most of which return an
 * optional that is empty when there is no image. Inputs are mainly horizontal ramps built with
 * floatImage. They are read back with floatsOf or bytesOf to check ranges or formulas. Several
 * tests capture stdout to compare the exact lines some analyses print, building the expected
 * numbers with formatNumber. One test kills a vips evaluation so pixel computation fails, then
 * checks that processImage keeps the image produced before the failing step.
 */
#include "contrast_stretch.h"
#include "image_analyses.h"
#include "image_helpers.h"
#include "image_processor.h"
#include "point_filters.h"
#include "transfer_curves.h"
#include "working_color.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lumenfield;

namespace {

// Every band goes from `from` at x = 0 to `to` at x = width - 1. Width must be at least 2 because
// of the division by width - 1. For 0.3 to 0.6 over 300 columns, x = 150 gives about 0.4505.
Image horizontalGradient(float from, float to, int width = 200, int height = 10)
{
    return floatImage(width, height, [=](int x, int) {
        const float v = from + (to - from) * float(x) / float(width - 1);
        return Floats3{v, v, v};
    });
}

// minmax_element returns end on an empty vector, so values must not be empty.
std::pair<float, float> range(const std::vector<float>& values)
{
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return {*lo, *hi};
}

} // namespace

TEST(ContrastStretch, WithoutInputGivesNothing)
{
    // A filter with no inputImage set has nothing to stretch and returns an empty optional.
    EXPECT_FALSE(CIContrastStretch().outputImage());
}

TEST(ContrastStretch, SpreadsAGradientAndKeepsTheSize)
{
    const Image gradient = horizontalGradient(0.3f, 0.6f, 300, 7);
    const std::optional<Image> stretched = ImageProcessor::contrastStretch(gradient);
    ASSERT_TRUE(stretched);
    EXPECT_EQ(stretched->width(), 300);
    EXPECT_EQ(stretched->height(), 7);
    const auto [lo, hi] = range(floatsOf(*stretched));
    // Clamping hi to 1 and lo to 0 keeps overshoot outside 0..1 from counting. The span inside
    // 0..1 must still reach 0.98.
    EXPECT_GE(std::min(hi, 1.0f) - std::max(lo, 0.0f), 0.98f);
}

TEST(ContrastStretch, FlatImageStaysUnchangedAndFinite)
{
    const Image flat = horizontalGradient(0.4f, 0.4f);
    const std::optional<Image> stretched = ImageProcessor::contrastStretch(flat);
    ASSERT_TRUE(stretched);
    for (float v : floatsOf(*stretched)) ASSERT_FLOAT_EQ(v, 0.4f);
    // A histogram with no shares gives the identity stretch, scale 1 and offset 0, so a flat image
    // passes through unchanged.
    const LinearStretch none = stretchFromShares(std::vector<double>(256, 0.0));
    EXPECT_EQ(none.scale, 1.0);
    EXPECT_EQ(none.offset, 0.0);
}

TEST(ContrastStretch, BrokenInputGivesNothingAndTheChainKeepsItsImage)
{
    // An image whose evaluation is cancelled fails only while its pixels are computed, as a
    // truncated file does.
    const Image good = horizontalGradient(0.2f, 0.5f);
    // The identity linear and the crop make a separate lazy image on top of good, so killing it
    // leaves good usable for the final comparison.
    const Image broken = good.linear({1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}).crop(0, 0, 200, 10);
    vips_image_set_kill(broken.get_image(), TRUE);
    EXPECT_FALSE(ImageProcessor::contrastStretch(broken));
    // The vips error buffer must be empty after the failure, so the failure path does not leave
    // errors behind.
    EXPECT_EQ(vips_error_buffer(), std::string());

    ImageSettings::Values settings = ImageSettings().values();
    settings.adjustmentMethod = AdjustmentMethod::raw;
    settings.experiment = true;
    ProcessTrace trace;
    vips_image_set_kill(broken.get_image(), TRUE); // a killed evaluation clears the flag
    const Image kept = ImageProcessor::processImage(broken, ScanSettings().values(), settings, &trace);
    // Raw runs only the tone curve ahead of the experiment.
    EXPECT_EQ(trace.names(), (std::vector<std::string>{"CILinearToSRGBToneCurve", "CIContrastStretch"}));
    // The flag is cleared so kept can be evaluated. It must equal the tone curve of the intact
    // image, so the chain fell back to the output before the failing stretch.
    vips_image_set_kill(broken.get_image(), FALSE);
    EXPECT_EQ(floatsOf(kept), floatsOf(linearToSRGBToneCurve(good)));
}

TEST(Analyses, AverageBrightnessPrintsTheWorkingAverage)
{
    testing::internal::CaptureStdout();
    // A flat mid-grey byte image must print exactly this line, and the same 55 must come back as
    // the brightness.
    const std::optional<double> brightness = ImageProcessor::averageBrightness(flatBytes(5, 5, {128, 128, 128}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "🎨 平均顏色 - R:55 G:55 B:55 A:255\n");
    ASSERT_TRUE(brightness);
    EXPECT_EQ(*brightness, 55.0);

    // The channel sum prints the same line, then makes every channel R + G + B.
    testing::internal::CaptureStdout();
    // Pixel 0 is (0.1, 0.2, 0), which sums to 0.3, and pixel 1 is (0.1, 0.2, 0.3), which sums to
    // 0.6. v[c] and v[3 + c] are the bands of those two pixels.
    const std::optional<Image> sum = ImageProcessor::channelSumGray(floatImage(2, 1, [](int x, int) {
        return Floats3{0.1f, 0.2f, 0.3f * x};
    }));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("🎨 平均顏色 - R:"), std::string::npos);
    ASSERT_TRUE(sum);
    const std::vector<float> v = floatsOf(*sum);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(v[c], 0.3, 1e-6) << c;
        EXPECT_NEAR(v[3 + c], 0.6, 1e-6) << c;
    }
}

TEST(Analyses, ThresholdToBilevelLimitsTheThreshold)
{
    // The ramp runs past both ends, so a threshold above 1 or below 0 must give the same bits as 1
    // or 0.
    const Image ramp = horizontalGradient(-0.1f, 1.1f, 240, 2);
    const auto bits = [&](double t) {
        const std::optional<Image> image = ImageProcessor::thresholdToBilevel(ramp, t);
        EXPECT_TRUE(image);
        // On failure an empty vector comes back, so the comparisons below still run after the
        // EXPECT_TRUE reports it.
        return image ? bytesOf(*image) : std::vector<std::uint8_t>{};
    };
    EXPECT_EQ(bits(1.5), bits(1.0));
    EXPECT_EQ(bits(-0.2), bits(0.0));
    const std::vector<std::uint8_t> half = bits(0.5);
    EXPECT_EQ(half.front(), 0);
    EXPECT_EQ(half.back(), 255);
}

TEST(Analyses, GreyWorldFloorsAMissingChannel)
{
    const Image noBlue = floatImage(4, 4, [](int, int) { return Floats3{0.4f, 0.2f, 0.0f}; });
    for (auto balance : {ImageProcessor::whiteBalanceGrayWorld, ImageProcessor::whiteBalanceGrayWorldFloored}) {
        const std::optional<Image> balanced = balance(noBlue);
        ASSERT_TRUE(balanced);
        const std::vector<float> v = floatsOf(*balanced);
        // The expected means are readBack values divided by 255, and m is the mean of the three
        // channel means, with blue at 0. Each channel is scaled by m over its own mean.
        const double r = readBack(0.4) / 255.0, g = readBack(0.2) / 255.0, m = (r + g) / 3.0;
        EXPECT_NEAR(v[0], 0.4 * m / r, 1e-5);
        EXPECT_NEAR(v[1], 0.2 * m / g, 1e-5);
        EXPECT_EQ(v[2], 0.0f); // 0 times m / 0.0001, finite
    }
    // A blue-only average: the divisor of red and green is 0.0001, so they stay finite.
    const Image blue = floatImage(2, 2, [](int, int) { return Floats3{0.0f, 0.0f, 0.5f}; });
    for (float v : floatsOf(*ImageProcessor::whiteBalanceGrayWorld(blue))) EXPECT_TRUE(std::isfinite(v));
}

TEST(Analyses, NormaliseMinMaxMapsTheDarkestToZero)
{
    // Red runs 0.2 to 0.7 and green 0.1 to 0.4 along x, and blue is flat at 0.6. v[0] and v[1] are
    // the first pixel, and v[3 * 99] is the last pixel of row 0.
    const Image gradient = floatImage(100, 3, [](int x, int) {
        return Floats3{0.2f + 0.5f * x / 99.0f, 0.1f + 0.3f * x / 99.0f, 0.6f};
    });
    const std::optional<Image> normalised = ImageProcessor::normalizeChannelsMinMax(gradient);
    ASSERT_TRUE(normalised);
    const std::vector<float> v = floatsOf(*normalised);
    EXPECT_NEAR(v[0], 0.0, 2e-3);
    EXPECT_NEAR(v[1], 0.0, 2e-3);
    EXPECT_NEAR(v[3 * 99], 1.0, 5e-3);
    EXPECT_NEAR(v[3 * 99 + 1], 1.0, 5e-3);
    // The flat blue channel only passes through the tone curve, which keeps 0.6 within its curve.
    for (size_t i = 2; i < v.size(); i += 3) ASSERT_TRUE(std::isfinite(v[i]));
    // Blue is compared at pixel 0 and pixel 50, so a flat channel must map every pixel to one
    // value.
    EXPECT_EQ(v[2], v[3 * 50 + 2]);
}

TEST(Analyses, NormaliseKeepsAFlatImageFinite)
{
    const Image flat = horizontalGradient(0.3f, 0.3f, 10, 10);
    testing::internal::CaptureStdout();
    CINormalize normalize;
    normalize.inputImage = flat;
    const std::optional<Image> out = normalize.outputImage();
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(out);
    for (float v : floatsOf(*out)) ASSERT_FLOAT_EQ(v, 0.3f);
    const double grey = readBack(0.3); // 0.3 R + 0.59 G + 0.11 B of equal bytes
    // A flat image has the same minimum and maximum grey, so the stretch prints scale 1.0 and bias
    // 0.0, then a line of 45 dashes.
    EXPECT_EQ(printed,
              "minGray: " + formatNumber(0.3 * grey + 0.59 * grey + 0.11 * grey) +
                  ", maxGray: " + formatNumber(0.3 * grey + 0.59 * grey + 0.11 * grey) + "\nscale: 1.0, bias: 0.0\n" +
                  std::string(45, '-') + "\n");
    const std::optional<Image> minMax = ImageProcessor::normalizeChannelsMinMax(flat);
    ASSERT_TRUE(minMax);
    for (float v : floatsOf(*minMax)) ASSERT_TRUE(std::isfinite(v));
}

TEST(Analyses, NormalizePrintsItsThreeLinesAndStretches)
{
    CINormalize normalize;
    EXPECT_FALSE(normalize.outputImage());
    normalize.inputImage = horizontalGradient(float(51 / 255.0), float(204 / 255.0), 50, 2);
    testing::internal::CaptureStdout();
    const std::optional<Image> out = normalize.outputImage();
    // The weights sum to 1, so minGray is about 51 and maxGray about 204. That gives scale 255 /
    // 153 ≈ 1.667 and bias ≈ -85.
    const double minGray = 0.3 * 51 + 0.59 * 51 + 0.11 * 51, maxGray = 0.3 * 204 + 0.59 * 204 + 0.11 * 204;
    const double scale = 255 / (maxGray - minGray);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "minGray: " + formatNumber(minGray) + ", maxGray: " + formatNumber(maxGray) +
                  "\nscale: " + formatNumber(scale) + ", bias: " + formatNumber(-minGray * scale) + "\n" +
                  std::string(45, '-') + "\n");
    ASSERT_TRUE(out);
    const auto [lo, hi] = range(floatsOf(*out));
    // After the stretch the darkest grey maps to 0 and the brightest to 1.
    EXPECT_NEAR(lo, 0.0, 1e-5);
    EXPECT_NEAR(hi, 1.0, 1e-5);
}

TEST(Analyses, NumbersPrintInShortestForm)
{
    // Whole numbers print with ".0" and others in shortest round-trip form, so 1/3 needs 16
    // digits.
    EXPECT_EQ(formatNumber(12), "12.0");
    EXPECT_EQ(formatNumber(-3), "-3.0");
    EXPECT_EQ(formatNumber(0.1), "0.1");
    EXPECT_EQ(formatNumber(1.0 / 3), "0.3333333333333333");
}

TEST(Analyses, NegativeFilmTestAlwaysGivesAnImage)
{
    const Image chart = testChart(40, 30);
    const Image out = ImageProcessor::negativeFilmTest(chart);
    EXPECT_EQ(out.width(), 40);
    const std::vector<float> v = floatsOf(out);
    const std::vector<float> in = floatsOf(toWorking(chart));
    // Red: ((1 - c^(1/2.2)) 0.5)^2.2.
    EXPECT_NEAR(v[0], std::pow((1 - std::pow(in[0], 1 / 2.2f)) * 0.5, 2.2f), 1e-4);
}

TEST(Analyses, PixelComponentsReadThroughTheDeviceSpace)
{
    const std::optional<std::array<double, 4>> components =
        ImageProcessor::pixelComponents(flatBytes(1, 1, {10, 128, 250}));
    ASSERT_TRUE(components);
    // Multiplying by 255 gives back the original bytes exactly, and alpha is 1.
    EXPECT_EQ((*components)[0] * 255, 10);
    EXPECT_EQ((*components)[1] * 255, 128);
    EXPECT_EQ((*components)[2] * 255, 250);
    EXPECT_EQ((*components)[3], 1.0);
}

TEST(Analyses, HistogramStretchesPerChannelAndByLuma)
{
    // Over 256 columns, red spans 0.25 to 0.5, green 0.5 to 1 and blue 0 to 0.1. Column x of row 0
    // is pixel x.
    const Image image = floatImage(256, 2, [](int x, int) {
        return Floats3{0.25f + 0.25f * x / 255.0f, 0.5f + 0.5f * x / 255.0f, 0.1f * x / 255.0f};
    });
    const std::optional<Image> perChannel = ImageProcessor::histogramStretchPerChannel(image);
    ASSERT_TRUE(perChannel);
    const std::vector<float> v = floatsOf(*perChannel);
    for (int b = 0; b < 3; ++b) {
        // After a separate stretch per channel, every channel starts near 0 at x = 0 and ends near
        // 1 at x = 255.
        EXPECT_LT(v[b], 0.02) << b;
        EXPECT_GT(v[3 * 255 + b], 0.97) << b;
    }
    const std::optional<Image> luma = ImageProcessor::histogramStretchLuma(image);
    ASSERT_TRUE(luma);
    const std::vector<float> l = floatsOf(*luma);
    // One scale for all: the channels keep their order.
    EXPECT_LT(l[3 * 128 + 2], l[3 * 128]);
    EXPECT_LT(l[3 * 128], l[3 * 128 + 1]);
}
