// Playlists: what their entries become, which are passed over (each with
// one line), and what is refused as a playlist at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "launcher/playlist.h"
#include "support/run_binary.h"

namespace {

// Tests playlist handling at two levels: the parser on text held in memory, and the reader on real
// paths in a temporary folder. parse() collects the two lists the parser fills, files to play and
// notes on entries passed over, so that a test can compare both. The path given to the parser need
// not exist: it supplies the folder for relative entries and the name that opens each note. The
// reader is tested on what it must refuse, which has to give a reason and no files.
struct Entries {
    std::vector<std::string> files, notes;
};

Entries parse(const std::string& text, const std::string& path = "/music/list.m3u") {
    Entries e;
    platform::parsePlaylist(text, path, &e.files, &e.notes);
    return e;
}

TEST(Playlist, FileUrlsAreDecodedAndEntriesThatCannotBePlayedArePassedOverInOneLine) {
    using Files = std::vector<std::string>;
    // The length is given because a plain C string would end at the NUL; a, NUL, b and .flac make
    // 8 bytes.
    const std::string nul("a\0b.flac", 8);
    const std::string longLine(5000, 'x');
    struct Case {
        std::string text;
        Files files;
        std::string note;  // the one line, when there is one
    };
    const std::vector<Case> cases = {
        {"file:///x.flac\n", {"/x.flac"}, ""},
        {"file://localhost/x.flac\n", {"/x.flac"}, ""},
        {"FILE://LocalHost/a%20b%C3%A9.flac\n", {"/a b\xC3\xA9.flac"}, ""},
        {"file:/x%2Fy.flac\n", {"/x/y.flac"}, ""},
        {"file://server/x.flac\n",
         {},
         "zelmor: /music/list.m3u, line 1: file://server/x.flac names a file on another computer; passed over"},
        {"#EXTM3U\r\n" + nul + "\r\nc.flac\r\n",
         {"/music/c.flac"},
         "zelmor: /music/list.m3u, line 2: a\\x00b.flac holds a NUL byte; passed over"},
        {"file:///a%00b.flac\n",
         {},
         "zelmor: /music/list.m3u, line 1: file:///a%00b.flac holds a NUL byte; passed over"},
        {longLine + "\nc.flac\n", {"/music/c.flac"}, "zelmor: /music/list.m3u, line 1: longer than 4 KiB; passed over"},
        {"http://radio.example/" + longLine + "\n",
         {},
         "zelmor: /music/list.m3u, line 1: longer than 4 KiB; passed over"},
        {"https://radio.example/a.mp3\n",
         {},
         "zelmor: /music/list.m3u, line 1: https://radio.example/a.mp3 is a URL; only files on this computer are "
         "played"},
        {"[playlist]\nFile2=file:///b.flac\nFile1=" + nul + "\n",
         {"/b.flac"},
         "zelmor: /music/list.m3u, line 3: a\\x00b.flac holds a NUL byte; passed over"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        const Entries e = parse(c.text);
        EXPECT_EQ(c.files, e.files);
        // An empty note stands for no notes at all, not for one empty line.
        EXPECT_EQ(c.note.empty() ? Files{} : Files{c.note}, e.notes);
    }
}

TEST(Playlist, ALongNameIsCutInItsLine) {
    // The path alone has 305 characters, so the note stays under 300 only if the path is cut as
    // well as the URL.
    const std::string path = "/" + std::string(300, 'p') + ".m3u";
    const Entries e = parse("https://" + std::string(3000, 'u') + "\n", path);
    ASSERT_EQ(1u, e.notes.size());
    EXPECT_LT(e.notes[0].size(), 300u) << e.notes[0];
    EXPECT_NE(std::string::npos, e.notes[0].find("... is a URL")) << e.notes[0];
}

TEST(Playlist, OnlyRegularFilesUpTo16MiBAreRead) {
    const std::string dir = makeTempDir();
    // Reading this to its end would never finish, and opening the pipe below for reading would
    // block, since nothing writes to it.
    std::filesystem::create_symlink("/dev/zero", dir + "/zero.m3u");
    ASSERT_EQ(0, mkfifo((dir + "/fifo.m3u").c_str(), 0600));
    {
        // The inner scope closes the stream, so the text is on disk before the file is resized.
        std::ofstream big(dir + "/big.m3u");
        big << "a.flac\n";
    }
    std::filesystem::resize_file(dir + "/big.m3u", platform::kMostPlaylistBytes + 1);
    struct Case {
        std::string name;
        std::string reason;
    };
    for (const Case& c : {Case{"zero.m3u", "not a regular file; a playlist is read only from a file"},
                          Case{"fifo.m3u", "not a regular file; a playlist is read only from a file"},
                          Case{"big.m3u", "larger than 16 MiB; not a playlist"}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> files;
        std::string error;
        EXPECT_FALSE(platform::readPlaylist(dir + "/" + c.name, &files, &error));
        EXPECT_EQ("zelmor: " + dir + "/" + c.name + ": " + c.reason, error);
        EXPECT_TRUE(files.empty());
    }
    // Just within the limit it is read.
    std::filesystem::resize_file(dir + "/big.m3u", platform::kMostPlaylistBytes);
    std::vector<std::string> files;
    std::string error;
    EXPECT_TRUE(platform::readPlaylist(dir + "/big.m3u", &files, &error)) << error;
    // Growing the file filled it with NUL bytes after the first line; they add no entry.
    EXPECT_EQ(std::vector<std::string>{dir + "/a.flac"}, files);
}

}  // namespace
