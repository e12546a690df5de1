// The soft renderer's 4x4 matrices, in single precision and column by column
// as GL keeps them (m[column * 4 + row]), and the operations GL builds them
// with. Every product is summed in the order of the terms' index, so the
// same inputs give the same bits on every machine.
#pragma once

namespace platform::tinygl::soft {

struct Matrix {
    float m[16];

    static Matrix identity();
    bool isIdentity() const;
};

// a · b: b is applied first.
Matrix multiply(const Matrix& a, const Matrix& b);
// The matrices glScalef, glTranslatef and glRotatef multiply onto the
// current one. A rotation about a zero axis is the identity.
Matrix scaling(float x, float y, float z);
Matrix translation(float x, float y, float z);
Matrix rotation(float degrees, float x, float y, float z);
// gluPerspective's matrix, built in double precision; false (no matrix) for
// a zero depth range, field of view or aspect ratio, which leave the
// current matrix as it is.
bool perspective(double fovy, double aspect, double zNear, double zFar, Matrix* out);
// The upper 3x3 block of the inverse's transpose (normals go through it),
// column by column; false where the block is singular.
bool normalMatrix(const Matrix& m, float out[9]);
// out = m · (x, y, z, 1).
void transformPoint(const Matrix& m, const float in[3], float out[4]);
// out = m · v.
void transform(const Matrix& m, const float in[4], float out[4]);

}  // namespace platform::tinygl::soft
