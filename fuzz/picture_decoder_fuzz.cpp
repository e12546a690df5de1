// The picture decoder on any bytes: a file that opens is read whole, the way
// the logo loader reads it (attributes, then every pixel as RGBA), and
// released. The bytes go to an in-memory file named by its descriptor.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "datatypes.h"

namespace {

const std::string& memoryFile() {
    static const std::string path = [] {
        const int fd = memfd_create("picture", 0);
        return fd < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = memoryFile();
    if (path.empty()) return 0;
    const int fd = std::stoi(path.substr(path.rfind('/') + 1));
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;

    TagItem tags[] = {{DTA_GroupID, GID_PICTURE}, {PDTA_DestMode, PMODE_V43}, {PDTA_Remap, 0}, {TAG_DONE, 0}};
    Object* object = NewDTObjectA(const_cast<char*>(path.c_str()), tags);
    if (!object) return 0;
    ULONG* registers = nullptr;
    ULONG colours = 0, alpha = 0;
    BitMapHeader* header = nullptr;
    BitMap* bitmap = nullptr;
    TagItem attributes[] = {{PDTA_CRegs, uintptr_t(&registers)},     {PDTA_NumColors, uintptr_t(&colours)},
                            {PDTA_BitMapHeader, uintptr_t(&header)}, {PDTA_BitMap, uintptr_t(&bitmap)},
                            {PDTA_AlphaChannel, uintptr_t(&alpha)},  {TAG_DONE, 0}};
    if (GetDTAttrsA(object, attributes) == 5 && header) {
        const ULONG width = header->bmh_Width, height = header->bmh_Height;
        std::vector<UBYTE> pixels(size_t(width) * height * 4);
        pdtBlitPixelArray read{PDTM_READPIXELARRAY, pixels.data(), PBPAFMT_RGBA, width * 4, 0, 0, width, height};
        DoMethodA(object, reinterpret_cast<Msg>(&read));
        // The bitmap's pens, as a palette picture's reader takes them.
        if (bitmap && bitmap->Pixels) {
            volatile UBYTE sum = 0;
            for (ULONG y = 0; y < bitmap->Rows; ++y) sum = UBYTE(sum + bitmap->Pixels[size_t(y) * bitmap->BytesPerRow]);
        }
    }
    DisposeDTObject(object);
    return 0;
}
