/*
 * Builds the per-pixel steps as channel or luma curves and the plain functions that apply them.
 * The photo effects map luma into encoded lightness, reshape it there and decode it back. The Otsu
 * threshold first measures a 256-bin histogram of band 0 of the working image, picks a bin index
 * from it, then applies one bound to every channel lazily.
 */
#include "point_filters.h"

#include "reductions.h"
#include "transfer_curves.h"
#include "working_color.h"

#include <algorithm>
#include <cmath>

namespace lumenfield {

PointOpPtr encodeOp()
{
    // The lambda captures a pointer to the curve rather than the curve itself.
    const srgb::FastCurve* encode = &srgb::fastEncode();
    return channelOp([encode](float c) { return (*encode)(c); });
}

PointOpPtr decodeOp()
{
    const srgb::FastCurve* decode = &srgb::fastDecode();
    return channelOp([decode](float c) { return (*decode)(c); });
}

double photoEffectLightness(PhotoEffect effect, double lightness)
{
    switch (effect) {
    case PhotoEffect::tonal: return lightness;
    case PhotoEffect::mono: return 0.08 + 0.84 * lightness;
    // Smoothstep blended with the identity: 0 and 1 stay fixed, 0.5 stays 0.5, and 0.25 becomes
    // 0.075 + 0.109 = 0.184, so the shadows deepen.
    case PhotoEffect::noir: return 0.3 * lightness + 0.7 * lightness * lightness * (3.0 - 2.0 * lightness);
    }
    // Reached only for a value outside the enumerators, which passes through unchanged.
    return lightness;
}

PointOpPtr photoEffectOp(PhotoEffect effect)
{
    return lumaCurveOp(
        [effect](double luma) { return srgb::decode(photoEffectLightness(effect, srgb::encode(luma))); });
}

PointOpPtr colorThresholdOp(float threshold)
{
    return channelOp([threshold](float c) { return static_cast<float>(c > threshold); });
}

int otsuThreshold(const std::vector<double>& counts)
{
    double total = 0.0, weightedTotal = 0.0;
    for (size_t i = 0; i < counts.size() && i < 256; ++i) {
        total += counts[i];
        weightedTotal += double(i) * counts[i];
    }
    int best = 127;
    double bestSpread = -1.0;
    double lower = 0.0, weightedLower = 0.0;
    // For two bins of 10 at 0 and 255, every k from 0 to 254 gives the same spread, 0.25 × 255²,
    // and the strict comparison keeps k = 0.
    for (int k = 0; k <= 254 && k < static_cast<int>(counts.size()); ++k) {
        lower += counts[k];
        weightedLower += double(k) * counts[k];
        const double upper = total - lower;
        // An empty class has no mean, so that k is skipped.
        if (lower <= 0.0 || upper <= 0.0) continue;
        const double meanLower = weightedLower / lower;
        const double meanUpper = (weightedTotal - weightedLower) / upper;
        const double spread = (lower / total) * (upper / total) * (meanLower - meanUpper) * (meanLower - meanUpper);
        if (spread > bestSpread) {
            bestSpread = spread;
            best = k;
        }
    }
    return best;
}

PointOpPtr binThresholdOp(int k)
{
    // For k in 0..254, bin(c) > k exactly when c >= (k + 1) / 256: scaling by 256 is exact, values
    // above 1 fall in the last bin and so above k, and NaN fails the comparison as it falls in bin 0.
    const float bound = float(std::clamp(k, 0, 254) + 1) / 256.0f;
    return channelOp([bound](float c) { return static_cast<float>(c >= bound); });
}

Image colorThresholdOtsu(const Image& image)
{
    const Image working = toWorking(image);
    const std::vector<std::array<double, 3>> counts = histogramCounts(working, 256);
    std::vector<double> band0(counts.size());
    for (size_t i = 0; i < counts.size(); ++i) band0[i] = counts[i][0];
    return applyPointOp(working, binThresholdOp(otsuThreshold(band0)));
}

PointOpPtr gammaOp(double power)
{
    return channelOp([power](float c) {
        // pow works on the magnitude and the sign is put back, so negative values do not become
        // NaN.
        const double magnitude = std::pow(std::fabs(double(c)), power);
        return static_cast<float>(c < 0.0f ? -magnitude : magnitude);
    });
}

Image gammaAdjust(const Image& image, double power)
{
    return applyPointOp(image, gammaOp(power));
}

} // namespace lumenfield
