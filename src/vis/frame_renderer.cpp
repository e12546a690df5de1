// The frame renderer: one whole frame of the scene, the turning logo in the
// top-right corner and the grid landscape, drawn into the off-screen bitmap
// and copied into the window. It keeps no state of its own.
//
// Call order fixed by tests: the GL call stream of a frame is compared with
// the journal (tests/vis/frame_renderer_test.cpp) and recordings must stay
// byte-identical. Do not reorder or batch calls here.
#include "vis/frame_renderer.h"

#include "app/settings.h"
#include "display/display_surface.h"
#include "display/logo_texture.h"
#include "graphics.h"
#include "host/sample_buffer.h"
#include "intuition.h"
#include "tinygl.h"
#include "vis/audio_analysis.h"
#include "vis/event_loop.h"

namespace {
constexpr ULONG COPY_MINTERM = 0xC0;

void drawLogo(GLContext* gl) {
    glEnable(gl, GL_TEXTURE_2D);
    glRotatef(gl, -motionState.spinAngle, 0.0f, 0.0f, 1.0f);
    glColor4f(gl, 1.0f, 1.0f, 1.0f, 0.95f);
    glBindTexture(gl, GL_TEXTURE_2D, logoTextureName);
    glDisable(gl, GL_CULL_FACE);
    glBegin(gl, GL_TRIANGLE_FAN);
    // Each coordinate follows its vertex, so every vertex takes the one that
    // was current before it; the fan ends with (1, 1) current.
    glVertex3f(gl, -12.0f, -12.0f, 0.0f);
    glTexCoord2f(gl, 1.0f, 0.01f);
    glVertex3f(gl, -12.0f, 12.0f, 0.0f);
    glTexCoord2f(gl, 0.0f, 0.01f);
    glVertex3f(gl, 12.0f, 10.0f, 0.0f);
    glTexCoord2f(gl, 0.0f, 1.0f);
    glVertex3f(gl, 12.0f, -12.0f, 0.0f);
    glTexCoord2f(gl, 1.0f, 1.0f);
    glEnd(gl);
}

void drawGridCells(GLContext* gl) {
    for (int i = 0; i < GRID_SIZE - 1; ++i) {
        for (int j = 0; j < GRID_SIZE - 1; ++j) {
            const GridNode& n00 = gridMesh.nodes[i][j];
            const GridNode& n10 = gridMesh.nodes[i + 1][j];
            const GridNode& n01 = gridMesh.nodes[i][j + 1];
            const GridNode& n11 = gridMesh.nodes[i + 1][j + 1];
            glBegin(gl, GL_TRIANGLE_STRIP);
            glColor3f(gl, n00.colour[0], n00.colour[1], n00.colour[2]);
            glVertex3f(gl, n00.position[0], n00.peak, n00.position[1]);
            glVertex3f(gl, n10.position[0], n10.peak, n10.position[1]);
            glVertex3f(gl, n01.position[0], n01.peak, n01.position[1]);
            glVertex3f(gl, n11.position[0], n11.peak, n11.position[1]);
            glEnd(gl);
        }
    }
}
}  // namespace

void drawFrame() {
    GLContext* gl = displaySurface.context;

    // Clear and camera; the aspect ratio is fixed whatever the window size.
    glClearColor(gl, settings.clearRed, settings.clearGreen, settings.clearBlue, 1.0f);
    glClear(gl, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(gl, GL_PROJECTION);
    glLoadIdentity(gl);
    gluPerspective(gl, 35.0, 1.333, 1.0, 250.0);
    glMatrixMode(gl, GL_MODELVIEW);
    glLoadIdentity(gl);
    glScalef(gl, 1.0f, 1.0f, -1.0f);

    // Logo pass.
    glEnable(gl, GL_BLEND);
    glEnable(gl, GL_ALPHA);
    glDisable(gl, GL_TEXTURE_2D);
    glPushMatrix(gl);
    glBlendFunc(gl, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTranslatef(gl, 72.0f, 50.0f, 200.0f);
    glDisable(gl, GL_DEPTH_TEST);
    glDisable(gl, GL_LIGHTING);
    glBlendFunc(gl, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (viewState.logoFlag == 1) drawLogo(gl);
    glPopMatrix(gl);

    // Grid pass; texturing stays as the logo pass left it.
    glDisable(gl, GL_BLEND);
    glDisable(gl, GL_ALPHA);
    glEnable(gl, GL_DEPTH_TEST);
    glShadeModel(gl, GL_SMOOTH);
    glDisable(gl, GL_LIGHTING);
    glDisable(gl, GL_CULL_FACE);
    glRotatef(gl, -45.0f, 1.0f, 0.0f, 0.0f);
    glTranslatef(gl, 0.0f, -100.0f, 80.0f);
    glScalef(gl, viewState.zoom, viewState.zoom, viewState.zoom);
    glRotatef(gl, motionState.spinAngle, 0.0f, 1.0f, 0.0f);
    glRotatef(gl, viewState.turn, 0.0f, 0.0f, 1.0f);
    glRotatef(gl, viewState.tilt, 1.0f, 0.0f, 0.0f);
    glColor4f(gl, 1.0f, 1.0f, 1.0f, 0.9f);
    glScalef(gl, 1.5f, 7.5f, 1.5f);
    glPushMatrix(gl);
    updateGrid(currentSampleBuffer());
    drawGridCells(gl);
    glPopMatrix(gl);
    glDisable(gl, GL_TEXTURE_2D);
    glDisable(gl, GL_LIGHTING);
    glBlendFunc(gl, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glFinishFrame(gl);

    // Motion, then the copy; the new angle shows in the next frame.
    updateMotion(currentSampleBuffer(), viewState.autoSpinFlag);
    WaitBlit();
    BltBitMapRastPort(displaySurface.bitmap, 0, 0, displaySurface.window->RPort, 0, 0, settings.width, settings.height,
                      COPY_MINTERM);
    glEndFrame(gl);
}
