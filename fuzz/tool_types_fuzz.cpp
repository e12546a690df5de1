// The tool-type reader on any bytes: the icon file is read, every tool type
// the program asks for is looked up, and a key taken from the input too.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "icon.h"

namespace {

// The icon's name (its file is NAME.info), in a directory of this process
// in memory where there is one (a disk is a hundred times slower here);
// removed at the end.
std::string directory;
void removeDirectory() {
    std::remove((directory + "/icon.info").c_str());
    rmdir(directory.c_str());
}
const std::string& iconName() {
    static const std::string name = [] {
        for (const char* base : {"/dev/shm", "/tmp"}) {
            std::string pattern = std::string(base) + "/zelmor-fuzz-XXXXXX";
            if (mkdtemp(pattern.data())) {
                directory = pattern;
                std::atexit(removeDirectory);
                return directory + "/icon";
            }
        }
        return std::string();
    }();
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& name = iconName();
    if (name.empty()) return 0;
    std::FILE* file = std::fopen((name + ".info").c_str(), "wb");
    if (!file) return 0;
    const bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) return 0;

    DiskObject* icon = GetDiskObject(name.c_str());
    if (!icon) return 0;
    for (const char* key : {"X", "Y", "WIDTH", "HEIGHT", "BACKDROP", "FULLSCREEN", "RED", "GREEN", "BLUE"})
        if (STRPTR value = FindToolType(icon->do_ToolTypes, key)) (void)std::strlen(value);
    // A key made of the input's first bytes (up to a NUL or "=").
    std::string key(reinterpret_cast<const char*>(data), size < 16 ? size : 16);
    key = key.substr(0, key.find_first_of(std::string("=\0", 2)));
    FindToolType(icon->do_ToolTypes, key.c_str());
    FreeDiskObject(icon);
    return 0;
}
