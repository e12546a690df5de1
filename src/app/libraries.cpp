// The six system libraries the program needs, opened in a fixed order and
// closed in another.
//
// Call order fixed by tests: the OpenLibrary and CloseLibrary lines, their
// names, versions and order, are read from the journal
// (tests/app/lifecycle_test.cpp). Keep the order.
#include "app/lifecycle.h"
#include "dos.h"

Library* IntuitionBase = nullptr;
Library* GfxBase = nullptr;
Library* TinyGLBase = nullptr;
Library* DataTypesBase = nullptr;
Library* CyberGfxBase = nullptr;
Library* IconBase = nullptr;

namespace {

struct LibraryEntry {
    CONST_STRPTR name;
    ULONG version;
    CONST_STRPTR failureLine;
    Library** base;
};

// In the order of opening.
const LibraryEntry libraryTable[] = {
    {"intuition.library", 50, "Cannot open intuition.library!\n", &IntuitionBase},
    {"graphics.library", 50, "Cannot open graphics.library!\n", &GfxBase},
    {"tinygl.library", 0, "Cannot open tinygl.library!\n", &TinyGLBase},
    {"datatypes.library", 50, "Cannot open datatypes.library!\n", &DataTypesBase},
    {"cybergraphics.library", 50, "Cannot open cybergraphics.library!\n", &CyberGfxBase},
    {"icon.library", 10, "Cannot open icon.library!\n", &IconBase},
};

void closeBase(Library*& base) {
    if (base == nullptr) return;
    CloseLibrary(base);
    base = nullptr;
}

}  // namespace

LONG openLibraries() {
    for (const LibraryEntry& entry : libraryTable) {
        *entry.base = OpenLibrary(entry.name, entry.version);
        if (*entry.base == nullptr) {
            VPrintf(entry.failureLine, nullptr);
            return -1;
        }
    }
    return 0;
}

void closeLibraries() {
    closeBase(DataTypesBase);
    closeBase(TinyGLBase);
    closeBase(IntuitionBase);
    closeBase(CyberGfxBase);
    closeBase(GfxBase);
    closeBase(IconBase);
}
