// A process that draws only with the soft renderer never maps Mesa, LLVM or
// the system's EGL and OpenGL libraries. Checked in a fresh copy of the test
// binary, which has loaded nothing else yet.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "exec.h"
#include "graphics.h"
#include "tinygl.h"
#include "tinygl/renderers.h"

namespace {

// Draws frames like the program's (strips, and a textured blended fan),
// then exits 0 where no mapping names a GL library, else 1 with the first.
void drawThenCheckTheMappings() {
    platform::setRenderer("soft");
    Library* base = OpenLibrary("tinygl.library", 0);
    GLContext* c = glCreateContext();
    BitMap* bm = AllocBitMap(64, 48, 32, BMF_CLEAR, nullptr);
    if (!base || !c || !bm || !glAttachBitMap(c, bm)) _exit(2);
    std::vector<UBYTE> logo(16 * 16 * 4, 0x80);
    glTexImage2D(c, GL_TEXTURE_2D, 0, 4, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, logo.data());
    glTexParameteri(c, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    for (int frame = 0; frame < 3; ++frame) {
        glClear(c, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(c, GL_BLEND);
        glEnable(c, GL_TEXTURE_2D);
        glBegin(c, GL_TRIANGLE_FAN);
        for (float x : {-1.0f, 1.0f, 1.0f}) {
            glTexCoord2f(c, x, 0.3f);
            glVertex3f(c, x, x * 0.5f, 0);
        }
        glEnd(c);
        glDisable(c, GL_BLEND);
        glEnable(c, GL_DEPTH_TEST);
        glBegin(c, GL_TRIANGLE_STRIP);
        glColor3f(c, 0.5f, 0.5f, 0.5f);
        for (float v : {-0.9f, 0.2f, 0.4f, 0.9f}) glVertex3f(c, v, -v, 0.1f);
        glEnd(c);
        glFinishFrame(c);
    }
    glDestroyContext(c);
    FreeBitMap(bm);
    CloseLibrary(base);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        for (const char* name : {"libLLVM", "libgallium", "_dri.so", "libEGL", "libGL", "libOpenGL", "libglapi"}) {
            if (line.find(name) != std::string::npos) {
                std::fprintf(stderr, "mapped: %s\n", line.c_str());
                _exit(1);
            }
        }
    }
    _exit(0);
}

TEST(SoftRendererMemoryDeathTest, DrawingMapsNoGlLibrary) {
    EXPECT_EXIT(drawThenCheckTheMappings(), testing::ExitedWithCode(0), "");
}

}  // namespace
