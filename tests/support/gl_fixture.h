// Tests of the GL library on a real headless GL: each is skipped where no
// EGL display with desktop OpenGL can be had.
#pragma once
#include <gtest/gtest.h>

#include "exec.h"

class GLTest : public testing::Test {
protected:
    void SetUp() override {
        // The library's probe makes a context without the journal and
        // without using up a context number.
        Library* base = OpenLibrary("tinygl.library", 0);
        if (!base) GTEST_SKIP() << "no EGL display with desktop OpenGL on this machine";
        CloseLibrary(base);
    }
};
