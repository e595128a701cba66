/*
 * Builds affine colour transforms and applies them to the working image. Matrices compose with
 * then, so a chain of adjustments becomes one matrix. colorMatrix uses linear alone when there is
 * no mixing between channels.
 */
#include "color_matrix.h"

#include "working_color.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace lumenfield {

ColorMatrix ColorMatrix::diagonal(const std::array<double, 3>& scale, const std::array<double, 3>& offset)
{
    ColorMatrix m;
    for (int c = 0; c < 3; ++c) {
        m.rows[c] = {0, 0, 0};
        m.rows[c][c] = scale[c];
    }
    m.offset = offset;
    return m;
}

ColorMatrix ColorMatrix::then(const ColorMatrix& next) const
{
    ColorMatrix m;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            double sum = 0.0;
            // The product next × this. For example, uniform(2).then(invertMatrix()) gives rows -2
            // on the diagonal and offset 1, that is c' = 1 - 2c.
            for (int k = 0; k < 3; ++k) sum += next.rows[r][k] * rows[k][c];
            m.rows[r][c] = sum;
        }
        double offsetSum = next.offset[r];
        // This matrix's offset passes through next's matrix before next's own offset is added.
        for (int k = 0; k < 3; ++k) offsetSum += next.rows[r][k] * offset[k];
        m.offset[r] = offsetSum;
    }
    return m;
}

bool ColorMatrix::isDiagonal() const
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (r != c && rows[r][c] != 0.0) return false;
    return true;
}

Image colorMatrix(const Image& image, const ColorMatrix& matrix)
{
    const Image working = toWorking(image);
    const std::vector<double> offset(matrix.offset.begin(), matrix.offset.end());
    if (matrix.isDiagonal()) {
        // No channel mixes into another, so one per-band scale and offset is enough.
        return working.linear({matrix.rows[0][0], matrix.rows[1][1], matrix.rows[2][2]}, offset);
    }
    const Image m = Image::new_matrixv(3, 3, matrix.rows[0][0], matrix.rows[0][1], matrix.rows[0][2], matrix.rows[1][0],
                                       matrix.rows[1][1], matrix.rows[1][2], matrix.rows[2][0], matrix.rows[2][1],
                                       matrix.rows[2][2]);
    // recomb has no offset, so linear with unit scale adds it afterwards.
    return working.recomb(m).linear({1.0, 1.0, 1.0}, offset);
}

ColorMatrix exposureMatrix(double ev)
{
    return ColorMatrix::uniform(std::exp2(ev));
}

ColorMatrix colorControlsMatrix(double saturation, double brightness, double contrast)
{
    ColorMatrix m;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // With saturation 0, every row becomes the luma weights, so all three channels get the
            // same grey. With saturation 1, the matrix is the identity.
            const double saturated = (1.0 - saturation) * kLumaWeights[c] + (r == c ? saturation : 0.0);
            m.rows[r][c] = contrast * saturated;
        }
        m.offset[r] = contrast * brightness + 0.5 * (1.0 - contrast);
    }
    return m;
}

ColorMatrix hueMatrix(double angle)
{
    static constexpr std::array<std::array<double, 3>, 3> k{{{0, -1, 1}, {1, 0, -1}, {-1, 1, 0}}};
    const double cosine = std::cos(angle);
    const double sine = std::sin(angle) / std::numbers::sqrt3;
    ColorMatrix m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.rows[r][c] = (r == c ? cosine : 0.0) + (1.0 - cosine) / 3.0 + sine * k[r][c];
    return m;
}

ColorMatrix invertMatrix()
{
    return ColorMatrix::uniform(-1.0, 1.0);
}

} // namespace lumenfield
