/*
 * Measures an image and builds the point operations for its automatic tone curve and vibrance.
 * autoAdjustment shrinks the working image, reads its pixels into memory, histograms their encoded
 * luma and sums their saturation, then derives the curve points and the vibrance amount.
 * MonotoneCubic turns the five points into slopes once and evaluates the curve for each value that
 * toneCurveOp passes through it. VibranceOp processes a whole row per call, encoding, mixing
 * towards luma and decoding in separate passes.
 */
#include "auto_adjustment.h"

#include "color_matrix.h"
#include "transfer_curves.h"
#include "working_color.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace lumenfield {

MonotoneCubic::MonotoneCubic(const CurvePoints& points) : points_(points)
{
    for (int k = 0; k < 5; ++k) {
        if (!std::isfinite(points[k][0]) || !std::isfinite(points[k][1]))
            throw vips::VError("tone curve: point is not finite");
        if (k > 0 && !(points[k][0] > points[k - 1][0])) throw vips::VError("tone curve: x values must increase");
    }
    // Each secant is the slope of the straight line between neighbouring points. For example, (0,
    // 0) to (0.25, 0.15) gives 0.6.
    std::array<double, 4> secants{};
    for (int k = 0; k < 4; ++k) secants[k] = (points[k + 1][1] - points[k][1]) / (points[k + 1][0] - points[k][0]);
    slopes_[0] = secants[0];
    slopes_[4] = secants[3];
    // An inner point where the curve turns, or is flat on either side (product of secants at most
    // 0), gets slope 0 so that it stays a local extreme. Otherwise it gets the mean of the two
    // secants.
    for (int k = 1; k < 4; ++k)
        slopes_[k] = secants[k - 1] * secants[k] <= 0.0 ? 0.0 : (secants[k - 1] + secants[k]) / 2.0;
    // Limit the slopes so that no segment overshoots.
    for (int k = 0; k < 4; ++k) {
        // A flat segment must stay flat, so both of its end slopes are forced to 0.
        if (secants[k] == 0.0) {
            slopes_[k] = slopes_[k + 1] = 0.0;
            continue;
        }
        const double alpha = slopes_[k] / secants[k];
        const double beta = slopes_[k + 1] / secants[k];
        const double length = alpha * alpha + beta * beta;
        // When (alpha, beta) lies outside the circle of radius 3, it is scaled back onto that
        // circle, which keeps the segment monotone. For example, alpha = beta = 3 gives length 18
        // and tau ≈ 0.707.
        if (length > 9.0) {
            const double tau = 3.0 / std::sqrt(length);
            slopes_[k] = tau * alpha * secants[k];
            slopes_[k + 1] = tau * beta * secants[k];
        }
    }
}

double MonotoneCubic::operator()(double x) const
{
    // Written as !(x > x0) so that NaN also takes the left end value.
    if (!(x > points_[0][0])) return points_[0][1];
    if (x >= points_[4][0]) return points_[4][1];
    int k = 0;
    while (x >= points_[k + 1][0]) ++k;
    const double h = points_[k + 1][0] - points_[k][0];
    const double t = (x - points_[k][0]) / h;
    const double t2 = t * t, t3 = t2 * t;
    // The cubic Hermite basis on t in [0, 1]. At t = 0 it gives y_k and at t = 1 it gives y_{k+1}.
    return (2 * t3 - 3 * t2 + 1) * points_[k][1] + (t3 - 2 * t2 + t) * h * slopes_[k] +
        (-2 * t3 + 3 * t2) * points_[k + 1][1] + (t3 - t2) * h * slopes_[k + 1];
}

PointOpPtr toneCurveOp(const CurvePoints& points)
{
    const MonotoneCubic curve(points);
    return unitCurveOp([&curve](double c) { return srgb::decode(curve(srgb::encode(c))); });
}

Image toneCurve(const Image& image, const CurvePoints& points)
{
    return applyPointOp(image, toneCurveOp(points));
}

namespace {

class VibranceOp final : public PointOp {
public:
    explicit VibranceOp(float amount) : amount_(amount) {}

    // In three simple passes over the row rather than one long chain per pixel, so that the
    // processor overlaps the table lookups of many pixels.
    void apply(float* rgb, int width, int, int) const override
    {
        const srgb::FastCurve& encode = srgb::fastEncode();
        const srgb::FastCurve& decode = srgb::fastDecode();
        const int n = 3 * width;
        // Values are clamped to 0..1 before encoding, as the formula requires.
        for (int i = 0; i < n; ++i) rgb[i] = clampUnit(rgb[i]);
        encode.applyUnit(rgb, n);
        constexpr float wr = float(kLumaWeights[0]), wg = float(kLumaWeights[1]), wb = float(kLumaWeights[2]);
        for (int i = 0; i < width; ++i) {
            float* e = rgb + 3 * i;
            const float luma = wr * e[0] + wg * e[1] + wb * e[2];
            const float spread = std::max({e[0], e[1], e[2]}) - std::min({e[0], e[1], e[2]});
            // Less saturated pixels get a stronger boost. With amount 0.4 and spread 0.2, the
            // factor is 1.32, while a fully saturated pixel (spread 1) keeps factor 1.
            const float factor = 1.0f + amount_ * (1.0f - spread);
            e[0] = luma + factor * (e[0] - luma);
            e[1] = luma + factor * (e[1] - luma);
            e[2] = luma + factor * (e[2] - luma);
        }
        decode.apply(rgb, n);
    }

private:
    float amount_;
};

// The first bin at which the cumulative count reaches `share` of `total`.
int quantileBin(const std::array<double, 256>& counts, double total, double share)
{
    double cumulative = 0.0;
    for (int bin = 0; bin < 256; ++bin) {
        cumulative += counts[bin];
        // For 1000 pixels and share 0.005, this returns the first bin whose running count reaches
        // 5. The fallback 255 covers rounding that leaves the sum just short.
        if (cumulative >= share * total) return bin;
    }
    return 255;
}

} // namespace

PointOpPtr vibranceOp(double amount)
{
    return std::make_shared<VibranceOp>(static_cast<float>(amount));
}

AutoAdjustment autoAdjustment(const Image& image)
{
    const Image working = toWorking(image);
    // For a 4000×3000 image, ceil(3.906) = 4 shrinks it to 1000×750. Images whose long side is up
    // to 1024 are analysed as they are.
    const int factor = static_cast<int>(std::ceil(std::max(working.width(), working.height()) / 1024.0));
    const Image reduced = (factor > 1 ? working.shrink(factor, factor) : working).copy_memory();

    size_t size = 0;
    void* memory = reduced.write_to_memory(&size);
    const std::unique_ptr<void, decltype(&g_free)> owner(memory, g_free);
    const auto* c = static_cast<const float*>(memory);
    // Each pixel of the working image is read as three floats.
    const size_t pixels = size / (3 * sizeof(float));

    std::array<double, 256> counts{};
    double saturationSum = 0.0;
    for (size_t i = 0; i < pixels; ++i) {
        std::array<double, 3> e{};
        for (int b = 0; b < 3; ++b) e[b] = srgb::encode(clampUnit(double(c[3 * i + b])));
        const double luma = kLumaWeights[0] * e[0] + kLumaWeights[1] * e[1] + kLumaWeights[2] * e[2];
        // Luma 1.0 would give bin 256, so it is capped at 255.
        const int bin = std::min(255, static_cast<int>(256.0 * clampUnit(luma)));
        counts[bin] += 1.0;
        saturationSum += std::max({e[0], e[1], e[2]}) - std::min({e[0], e[1], e[2]});
    }

    AutoAdjustment result;
    // With no pixels the result stays empty, which also keeps total from being 0.
    if (pixels == 0) return result;
    const double total = double(pixels);
    const double black = (quantileBin(counts, total, 0.005) + 0.5) / 256.0;
    const double middle = (quantileBin(counts, total, 0.5) + 0.5) / 256.0;
    const double white = (quantileBin(counts, total, 0.995) + 0.5) / 256.0;
    if (white - black >= 0.05) {
        const double position = std::clamp((middle - black) / (white - black), 0.05, 0.95);
        // The gamma is chosen so that q^g = 0.5 at q = position, sending the median to mid-grey.
        // Position 0.25 would need 0.5, so it is clamped to 0.75.
        const double gamma = std::clamp(std::log(0.5) / std::log(position), 0.75, 1.33);
        CurvePoints points{};
        for (int k = 0; k < 5; ++k) {
            const double q = k / 4.0;
            points[k] = {black + q * (white - black), std::pow(q, gamma)};
        }
        result.toneCurve = points;
    }
    const double meanSaturation = saturationSum / total;
    // For example, a mean saturation of 0.1 gives amount 0.5 × 0.25 / 0.35 ≈ 0.357.
    if (meanSaturation >= 0.01 && meanSaturation < 0.35) result.vibranceAmount = 0.5 * (0.35 - meanSaturation) / 0.35;
    return result;
}

} // namespace lumenfield
