// FFmpeg's libraries are mapped only by a process that writes a video file:
// an endless render into y4m runs without them, one into mp4 has them
// loaded once it writes (which also shows the check can see them).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/pictures.h"
#include "support/run_binary.h"

namespace {

off_t sizeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The first line of process `pid`'s mappings that names one of FFmpeg's
// libraries, or "".
std::string ffmpegMapping(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        for (const char* name : {"libavcodec", "libavformat", "libavutil", "libswresample"})
            if (line.find(name) != std::string::npos) return line;
    return "";
}

TEST(VideoLibraries, MappedOnlyWhereAVideoFileIsWritten) {
    struct Case {
        const char* file;
        bool mapped;
    };
    for (const Case& c : {Case{"out.y4m", false}, Case{"out.mp4", true}}) {
        SCOPED_TRACE(c.file);
        const std::string dir = makeTempDir(), out = dir + "/" + c.file, errPath = dir + "/stderr.txt";
        Child program = startEndlessRender(out, errPath);
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(eventually([&] { return sizeOf(out) > 0 || !program.running(); }) && program.running())
            << readFile(errPath);
        const std::string mapping = ffmpegMapping(program.pid());
        EXPECT_EQ(c.mapped, !mapping.empty()) << mapping;
        program.end(SIGTERM);
    }
}

}  // namespace
