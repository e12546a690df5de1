// The playlist reader on any bytes: the text is read as an .m3u and as a
// .pls; every entry it gives must be a path without a NUL byte, and every
// line it says one, of a readable length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/playlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* path : {"/music/list.m3u", "/music/list.pls"}) {
        std::vector<std::string> files, notes;
        platform::parsePlaylist(text, path, &files, &notes);
        for (const std::string& file : files)
            if (file.empty() || file.find('\0') != std::string::npos ||
                file.size() > platform::kLongestPlaylistLine + 16)
                std::abort();
        for (const std::string& note : notes)
            if (note.size() > 512 || note.find('\n') != std::string::npos) std::abort();
    }
    return 0;
}
