// The GL library: OpenGL 1.x with the context as every call's first
// argument, plus the context operations and the two per-frame entries.
// Drawing lands in the attached bitmap's pixels by glFinishFrame, drawn
// there by the library's own renderer or read back from Mesa's framebuffer
// (the renderer is the library's choice; see tinygl/renderers.h).
// Every call: the task that created the context, for that context.
#pragma once
#include "exec_types.h"
#include "graphics.h"

struct GLContext;

using GLenum = unsigned int;
using GLbitfield = unsigned int;
using GLuint = unsigned int;
using GLint = int;
using GLsizei = int;
using GLfloat = float;
using GLdouble = double;
using GLboolean = unsigned char;
using GLvoid = void;

#ifndef __gl_h_
constexpr GLenum GL_FRONT = 0x0404;
constexpr GLenum GL_DIFFUSE = 0x1201;
constexpr GLenum GL_NORMALIZE = 0x0BA1;
constexpr GLenum GL_SRC_ALPHA = 0x0302;
constexpr GLenum GL_ONE_MINUS_SRC_ALPHA = 0x0303;
constexpr GLenum GL_FILL = 0x1B02;
constexpr GLenum GL_LIGHTING = 0x0B50;
constexpr GLenum GL_LIGHT0 = 0x4000;
constexpr GLenum GL_LIGHT1 = 0x4001;
constexpr GLenum GL_LIGHT2 = 0x4002;
constexpr GLenum GL_LIGHT3 = 0x4003;
constexpr GLenum GL_TEXTURE_2D = 0x0DE1;
constexpr GLenum GL_RGB = 0x1907;
constexpr GLenum GL_RGBA = 0x1908;
constexpr GLenum GL_ALPHA = 0x1906;
constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
constexpr GLenum GL_TEXTURE_MIN_FILTER = 0x2801;
constexpr GLenum GL_TEXTURE_MAG_FILTER = 0x2800;
constexpr GLenum GL_LINEAR = 0x2601;
constexpr GLenum GL_BLEND = 0x0BE2;
constexpr GLenum GL_DEPTH_TEST = 0x0B71;
constexpr GLenum GL_CULL_FACE = 0x0B44;
constexpr GLenum GL_COLOR_BUFFER_BIT = 0x4000;
constexpr GLenum GL_DEPTH_BUFFER_BIT = 0x0100;
constexpr GLenum GL_PROJECTION = 0x1701;
constexpr GLenum GL_MODELVIEW = 0x1700;
constexpr GLenum GL_TRIANGLE_FAN = 0x0006;
constexpr GLenum GL_TRIANGLE_STRIP = 0x0005;
constexpr GLenum GL_SMOOTH = 0x1D01;
constexpr GLenum GL_NO_ERROR = 0;
#endif

// Context operations. Null when no GL can be started on this machine.
GLContext* glCreateContext();
// Attaches the context to the bitmap: from then on drawing lands in an
// off-screen framebuffer of the bitmap's size (with a depth buffer). Non-zero
// on success.
LONG glAttachBitMap(GLContext* context, BitMap* bitmap);
// Detaches the bitmap (none attached is harmless); returns nothing.
void glDetachBitMap(GLContext* context);
// Frees the context and its framebuffer (null is harmless); returns nothing.
void glDestroyContext(GLContext* context);
// The first per-frame entry: finishes the frame into the attached bitmap,
// top row first.
void glFinishFrame(GLContext* context);
// The second per-frame entry: marks the end of the frame.
void glEndFrame(GLContext* context);

// GL 1.x calls, each on the given context, as OpenGL defines them: none
// returns anything; errors are kept for glGetError.
void glEnable(GLContext* c, GLenum cap);
void glDisable(GLContext* c, GLenum cap);
void glViewport(GLContext* c, GLfloat x, GLfloat y, GLfloat width, GLfloat height);
void glColorMaterial(GLContext* c, GLenum face, GLenum mode);
void glBlendFunc(GLContext* c, GLenum sfactor, GLenum dfactor);
void glPolygonMode(GLContext* c, GLenum face, GLenum mode);
void glBindTexture(GLContext* c, GLenum target, GLuint texture);
void glTexImage2D(GLContext* c, GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const GLvoid* pixels);
void glTexParameteri(GLContext* c, GLenum target, GLenum pname, GLint param);
void glDeleteTextures(GLContext* c, GLsizei n, const GLuint* textures);
void glClearColor(GLContext* c, GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
void glClear(GLContext* c, GLbitfield mask);
void glMatrixMode(GLContext* c, GLenum mode);
void glLoadIdentity(GLContext* c);
void gluPerspective(GLContext* c, GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar);
void glScalef(GLContext* c, GLfloat x, GLfloat y, GLfloat z);
void glTranslatef(GLContext* c, GLfloat x, GLfloat y, GLfloat z);
void glRotatef(GLContext* c, GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
void glPushMatrix(GLContext* c);
void glPopMatrix(GLContext* c);
void glColor3f(GLContext* c, GLfloat red, GLfloat green, GLfloat blue);
void glColor4f(GLContext* c, GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
void glBegin(GLContext* c, GLenum mode);
void glEnd(GLContext* c);
void glVertex3f(GLContext* c, GLfloat x, GLfloat y, GLfloat z);
void glTexCoord2f(GLContext* c, GLfloat s, GLfloat t);
void glShadeModel(GLContext* c, GLenum mode);
// For tests and tools: the GL error state and a texture's image.
GLenum glGetError(GLContext* c);
void glGetTexImage(GLContext* c, GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels);
