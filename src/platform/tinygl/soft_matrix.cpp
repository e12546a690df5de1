/*
 * Builds 4x4 transforms as plain values and applies them to points and vectors. The builders start
 * from an identity or an all-zero matrix and set just the elements that differ, and multiply
 * chains the results into one matrix. transformPoint and transform then carry a vertex through
 * such a matrix, while normalMatrix derives the companion 3x3 block for normals. Nothing is kept
 * between calls; the two functions that can fail return false and leave their output untouched.
 */
#include "tinygl/soft_matrix.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::tinygl::soft {

Matrix Matrix::identity() {
    Matrix r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

bool Matrix::isIdentity() const {
    // The diagonal sits at indices 0, 5, 10 and 15, the multiples of 5. The comparison is exact:
    // -0.0 passes as zero, but an element off by one rounding step, or a NaN, makes the answer
    // false.
    for (int i = 0; i < 16; ++i)
        if (m[i] != (i % 5 == 0 ? 1.0f : 0.0f)) return false;
    return true;
}

Matrix multiply(const Matrix& a, const Matrix& b) {
    // Left uninitialised because the loops write all 16 elements. As a separate local it also lets
    // a caller assign the product back to either operand.
    Matrix r;
    for (int row = 0; row < 4; ++row) {
        const float a0 = a.m[row], a1 = a.m[4 + row], a2 = a.m[8 + row], a3 = a.m[12 + row];
        for (int column = 0; column < 4; ++column) {
            const float* bc = b.m + column * 4;
            r.m[column * 4 + row] = a0 * bc[0] + a1 * bc[1] + a2 * bc[2] + a3 * bc[3];
        }
    }
    return r;
}

Matrix scaling(float x, float y, float z) {
    Matrix r = Matrix::identity();
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    return r;
}

Matrix translation(float x, float y, float z) {
    Matrix r = Matrix::identity();
    // Elements 12 to 14 are the last column, which a vector's w multiplies, so a vector with w = 0
    // is not moved.
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

Matrix rotation(float degrees, float x, float y, float z) {
    // Sine and cosine in double precision, then single: about a coordinate
    // axis the matrix holds exact zeros and ones besides them.
    const float s = float(std::sin(double(degrees) * M_PI / 180.0));
    const float c = float(std::cos(double(degrees) * M_PI / 180.0));
    Matrix r = Matrix::identity();
    auto at = [&](int row, int column) -> float& { return r.m[column * 4 + row]; };
    if (x == 0.0f && y == 0.0f) {
        if (z == 0.0f) return r;
        // On a coordinate axis only the sign of the component counts, so no length is needed. With
        // degrees = 90 and z = 2, sz is 1 and the x axis turns onto the y axis; z = -2 turns it
        // the other way.
        const float sz = z < 0.0f ? -s : s;
        at(0, 0) = c, at(0, 1) = -sz, at(1, 0) = sz, at(1, 1) = c;
        return r;
    }
    if (x == 0.0f && z == 0.0f) {
        const float sy = y < 0.0f ? -s : s;
        at(0, 0) = c, at(0, 2) = sy, at(2, 0) = -sy, at(2, 2) = c;
        return r;
    }
    if (y == 0.0f && z == 0.0f) {
        const float sx = x < 0.0f ? -s : s;
        at(1, 1) = c, at(1, 2) = -sx, at(2, 1) = sx, at(2, 2) = c;
        return r;
    }
    const float length = std::sqrt(x * x + y * y + z * z);
    // The negated test also catches a NaN length. Components so large that their squares overflow
    // give an infinite length and, like a zero one, yield the identity.
    if (!(length > 0.0f) || !std::isfinite(length)) return r;
    x /= length, y /= length, z /= length;
    const float oneMinusC = 1.0f - c;
    at(0, 0) = x * x * oneMinusC + c;
    at(0, 1) = x * y * oneMinusC - z * s;
    at(0, 2) = x * z * oneMinusC + y * s;
    at(1, 0) = y * x * oneMinusC + z * s;
    at(1, 1) = y * y * oneMinusC + c;
    at(1, 2) = y * z * oneMinusC - x * s;
    at(2, 0) = z * x * oneMinusC - y * s;
    at(2, 1) = z * y * oneMinusC + x * s;
    at(2, 2) = z * z * oneMinusC + c;
    return r;
}

bool perspective(double fovy, double aspect, double zNear, double zFar, Matrix* out) {
    const double radians = fovy / 2 * M_PI / 180;
    const double deltaZ = zFar - zNear;
    const double sine = std::sin(radians);
    // These are the divisors used below, tested before *out is written.
    if (deltaZ == 0 || sine == 0 || aspect == 0) return false;
    const double cotangent = std::cos(radians) / sine;
    Matrix r{};
    r.m[0] = float(cotangent / aspect);
    r.m[5] = float(cotangent);
    r.m[10] = float(-(zFar + zNear) / deltaZ);
    // Makes clip w the negated eye z. With zNear = 1 and zFar = 3, m[10] is -2 and m[14] is -3:
    // eye z = -1 gives -1 / 1 = -1, and eye z = -3 gives 3 / 3 = 1.
    r.m[11] = -1.0f;
    r.m[14] = float(-2 * zNear * zFar / deltaZ);
    *out = r;
    return true;
}

bool normalMatrix(const Matrix& m, float out[9]) {
    // The inverse of the 3x3 block is its cofactors' transpose over the
    // determinant; the inverse's transpose is the cofactors themselves.
    auto a = [&](int row, int column) { return m.m[column * 4 + row]; };
    // Each cofactor's sign is folded into the order of its two products, so no separate negation
    // follows.
    const float c00 = a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1);
    const float c01 = a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2);
    const float c02 = a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0);
    const float c10 = a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2);
    const float c11 = a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0);
    const float c12 = a(0, 1) * a(2, 0) - a(0, 0) * a(2, 1);
    const float c20 = a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1);
    const float c21 = a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2);
    const float c22 = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
    // Expands along the first row, reusing its three cofactors. For scaling(2, 1, 1) the
    // determinant is 2 and the diagonal cofactors 1, 2, 2, giving 0.5, 1, 1.
    const float det = a(0, 0) * c00 + a(0, 1) * c01 + a(0, 2) * c02;
    if (det == 0.0f || !std::isfinite(det)) return false;
    const float inv = 1.0f / det;
    // out[column * 3 + row] = cofactor(row, column) / det
    const float cof[3][3] = {{c00, c01, c02}, {c10, c11, c12}, {c20, c21, c22}};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) out[column * 3 + row] = cof[row][column] * inv;
    return true;
}

// Both add the columns' products left to right, four rows at a time where
// the processor has SSE (every x86-64): the same operations in the same
// order per row, so the same bits.
void transformPoint(const Matrix& m, const float in[3], float out[4]) {
#if defined(__SSE2__)
    // Each load takes one column, four rows at once; the unaligned form is needed because a float
    // array promises no 16-byte alignment.
    __m128 sum = _mm_mul_ps(_mm_loadu_ps(m.m), _mm_set1_ps(in[0]));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(m.m + 4), _mm_set1_ps(in[1])));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(m.m + 8), _mm_set1_ps(in[2])));
    // The point's w is an implied 1, so the last column is added without a multiplication.
    _mm_storeu_ps(out, _mm_add_ps(sum, _mm_loadu_ps(m.m + 12)));
#else
    for (int row = 0; row < 4; ++row)
        out[row] = m.m[row] * in[0] + m.m[4 + row] * in[1] + m.m[8 + row] * in[2] + m.m[12 + row];
#endif
}

void transform(const Matrix& m, const float in[4], float out[4]) {
#if defined(__SSE2__)
    __m128 sum = _mm_mul_ps(_mm_loadu_ps(m.m), _mm_set1_ps(in[0]));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(m.m + 4), _mm_set1_ps(in[1])));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(m.m + 8), _mm_set1_ps(in[2])));
    _mm_storeu_ps(out, _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(m.m + 12), _mm_set1_ps(in[3]))));
#else
    // Here in is read again for every row after out has been partly written, so the two arrays
    // must not overlap.
    for (int row = 0; row < 4; ++row)
        out[row] = m.m[row] * in[0] + m.m[4 + row] * in[1] + m.m[8 + row] * in[2] + m.m[12 + row] * in[3];
#endif
}

}  // namespace platform::tinygl::soft
