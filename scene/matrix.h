// 4 x 4 float matrices, column-major as OpenGL keeps them, with the
// arithmetic of OpenGL's matrix stack (Mesa's, operation for operation), so
// that a projection made here is the same floats as one made with
// glRotatef, glScalef, glTranslatef, glOrtho and glMultMatrixf: the display
// lists load it, the buffers hand it to their shader.
#pragma once

// m := identity.
void matrix_identity(float *m);
// m := m x b (glMultMatrixf); b may be m.
void matrix_multiply(float *m, const float *b);
// m := m x rotation by degrees about (x, y, z) (glRotatef); an axis shorter
// than 1e-4 leaves m as it is.
void matrix_rotate(float *m, float degrees, float x, float y, float z);
// m := m x scale (glScalef).
void matrix_scale(float *m, float x, float y, float z);
// m := m x translation (glTranslatef).
void matrix_translate(float *m, float x, float y, float z);
// m := m x the orthographic box (glOrtho).
void matrix_ortho(float *m, float left, float right, float bottom, float top, float near, float far);
