// `cmake --install` puts the executable, its data, the desktop entry, the
// icons, the manual page and the bash completion in place, and the installed
// program finds its logo from any working directory; `cpack -G DEB` builds a
// package of it all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "support/run_binary.h"
#include "support/sound_files.h"

namespace {

bool isFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True when `tool` is found on the PATH.
bool haveTool(const std::string& tool) { return runCommand({"sh", "-c", "command -v " + tool}).exitCode == 0; }

std::string installed() {
    std::string prefix = makeTempDir() + "/prefix";
    RunResult install = runCommand({"cmake", "--install", ZELMOR_BUILD_DIR, "--prefix", prefix});
    EXPECT_EQ(0, install.exitCode) << install.err;
    return prefix;
}

// The width and height of a PNG file from its header (0 when it is none).
std::pair<int, int> pngSize(const std::string& path) {
    std::string bytes = readFile(path);
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    auto be32 = [&](size_t at) {
        return int((unsigned char)bytes[at] << 24 | (unsigned char)bytes[at + 1] << 16 |
                   (unsigned char)bytes[at + 2] << 8 | (unsigned char)bytes[at + 3]);
    };
    return {be32(16), be32(20)};
}

TEST(Install, InstalledProgramFindsItsData) {
    std::string prefix = installed();
    EXPECT_TRUE(isFile(prefix + "/bin/zelmor"));
    EXPECT_TRUE(isFile(prefix + "/libexec/zelmor/zelmor-gl-worker"));  // the GL frame worker process
    EXPECT_TRUE(isFile(prefix + "/share/zelmor/ZelmorData/KAVRO.png"));
    EXPECT_TRUE(isFile(prefix + "/share/zelmor/zelmor.info"));
    // The window's icon, beside zelmor.info where "PROGDIR:" finds it.
    EXPECT_EQ(std::make_pair(128, 128), pngSize(prefix + "/share/zelmor/zelmor.png"));

    std::string journal = makeTempDir() + "/journal.txt";
    RunResult run = runCommand({"sh", "-c", "cd / && " + prefix + "/bin/zelmor --headless --fast --demo --frames 2"},
                               {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ZELMOR_JOURNAL=" + journal});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, readFile(journal).find("Open(\"PROGDIR:ZelmorData/KAVRO.png\", 1005) -> ok"));
}

TEST(Install, DesktopEntryIconsAndCompletionAreInstalled) {
    std::string prefix = installed();
    std::string entry = prefix + "/share/applications/zelmor.desktop";
    ASSERT_TRUE(isFile(entry));
    std::string text = readFile(entry);
    EXPECT_NE(std::string::npos, text.find("\nExec=zelmor --icon %F\n")) << text;
    EXPECT_NE(std::string::npos, text.find("\nIcon=zelmor\n")) << text;
    if (haveTool("desktop-file-validate")) {
        RunResult valid = runCommand({"desktop-file-validate", entry});
        EXPECT_EQ(0, valid.exitCode) << valid.out << valid.err;
        EXPECT_EQ("", valid.out + valid.err);  // not even a hint
    } else {
        ADD_FAILURE() << "desktop-file-validate is missing (scripts/install-deps.sh --test installs it)";
    }
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        std::string dir = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_EQ(std::make_pair(size, size), pngSize(prefix + "/share/icons/hicolor/" + dir + "/apps/zelmor.png"))
            << dir;
    }
    std::string completion = prefix + "/share/bash-completion/completions/zelmor";
    ASSERT_TRUE(isFile(completion));
    RunResult complete = runCommand({"bash", "-c",
                                     "source " + completion +
                                         " && COMP_WORDS=(zelmor --lo) && COMP_CWORD=1 && "
                                         "_zelmor && printf '%s\\n' \"${COMPREPLY[@]}\""});
    EXPECT_EQ(0, complete.exitCode) << complete.err;
    EXPECT_EQ("--loop\n", complete.out) << complete.err;
}

// The desktop entry's command, as a menu or a file manager runs it, starts
// as from the icon: the installed tool types, then the user's settings
// file; the files it is given are played.
TEST(Install, TheDesktopEntryStartsAsFromTheIconWithTheUsersSettings) {
    const std::string prefix = installed();
    const std::string text = readFile(prefix + "/share/applications/zelmor.desktop");
    const size_t exec = text.find("\nExec=");
    ASSERT_NE(std::string::npos, exec);
    std::string command = text.substr(exec + 6, text.find('\n', exec + 1) - exec - 6);
    const std::string dir = makeTempDir();
    // A fifth of a second: an offline render of it has a few frames (the
    // demo, had the file not been played, 480).
    ASSERT_TRUE(writeSoundFile(dir + "/short song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 8820,
                               [](long i, int) { return short(i % 100 < 50 ? 20000 : -20000); }));
    command.replace(command.find("%F"), 2, "'" + dir + "/short song.wav'");
    ASSERT_EQ(0u, command.find("zelmor "));
    command = prefix + "/bin/" + command + " --headless --fast";
    ASSERT_EQ(0, mkdir((dir + "/config").c_str(), 0755));
    ASSERT_EQ(0, mkdir((dir + "/config/zelmor").c_str(), 0755));
    std::ofstream(dir + "/config/zelmor/zelmor.info") << "WIDTH=320\nHEIGHT=200\n";
    const RunResult r = runCommand({"sh", "-c", "cd / && " + command},
                                   {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                    "XDG_CONFIG_HOME=" + dir + "/config", "ZELMOR_JOURNAL=" + dir + "/journal.txt"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ("", r.err);
    const std::string journal = readFile(dir + "/journal.txt");
    const size_t own = journal.find("GetDiskObject(\"" + prefix + "/bin/../share/zelmor/zelmor\") -> ok");
    const size_t user = journal.find("GetDiskObject(\"" + dir + "/config/zelmor/zelmor\") -> ok");
    EXPECT_NE(std::string::npos, own) << journal.substr(0, 2000);
    EXPECT_LT(own, user) << journal.substr(0, 2000);
    EXPECT_NE(std::string::npos, journal.find("WA_Width=320, WA_Height=200,")) << journal.substr(0, 2000);
    size_t frames = 0;
    for (size_t at = journal.find("BltBitMapRastPort("); at != std::string::npos;
         at = journal.find("BltBitMapRastPort(", at + 1))
        ++frames;
    EXPECT_GE(frames, 3u);
    EXPECT_LE(frames, 4u);
}

TEST(Install, ManualPageRendersAndDescribesEveryOption) {
    std::string prefix = installed();
    std::string page = prefix + "/share/man/man1/zelmor.1.gz";
    ASSERT_TRUE(isFile(page));
    if (!haveTool("man")) GTEST_SKIP() << "man is missing (scripts/install-deps.sh --test installs man-db)";
    RunResult man = runCommand(
        {"man", "-l", page}, {"MANWIDTH=100", "MAN_KEEP_FORMATTING=0", "MANPAGER=cat", "PAGER=cat", "LC_ALL=C.UTF-8"});
    ASSERT_EQ(0, man.exitCode) << man.err;
    EXPECT_EQ("", man.err);  // no warnings from the formatter
    // Without the backspace overstrikes of bold and underlined text.
    std::string text;
    for (char c : man.out) {
        if (c == '\b' && !text.empty())
            text.pop_back();
        else
            text += c;
    }
    for (const char* heading : {"NAME", "SYNOPSIS", "OPTIONS", "KEYS AND MOUSE", "RECORDING", "EXIT STATUS"})
        EXPECT_NE(std::string::npos, text.find(std::string("\n") + heading + "\n")) << heading;
    // Every option, tool type and key that --help names.
    RunResult help = runZelmor({"--help"});
    std::set<std::string> words;
    std::istringstream tokens(help.out);
    std::string token;
    while (tokens >> token) {
        if (token[0] == '[') token.erase(0, 1);
        while (!token.empty() && (token.back() == ']' || token.back() == ',' || token.back() == '.')) token.pop_back();
        bool option = token.size() > 1 && token[0] == '-' && std::islower(static_cast<unsigned char>(token.back()));
        bool upper = !token.empty() && std::all_of(token.begin(), token.end(), [](char c) {
            return std::isupper(static_cast<unsigned char>(c)) || c == '=';
        });
        bool toolType = token.size() > 2 && token.ends_with("=N") && upper;
        if (option || toolType || token == "BACKDROP" || token == "FULLSCREEN" || token == "TAB" || token == "ESC")
            words.insert(token);
    }
    EXPECT_GT(words.size(), 30u);
    for (std::string word : words) {
        if (word.ends_with("=N")) word = word.substr(0, word.size() - 1);  // "WIDTH=n" in the page
        EXPECT_NE(std::string::npos, text.find(word)) << word;
    }
    for (const char* format : {".y4m", "YUV4MPEG2", "PNG"}) EXPECT_NE(std::string::npos, text.find(format)) << format;
}

// lintian's note on a hardening flag this build does not give.
bool notHardenedHere(const std::string& tag) {
    if (tag.find("hardening-no-fortify-functions") != std::string::npos) return !ZELMOR_FORTIFIED;
    return tag.find(": hardening-no-") != std::string::npos && !ZELMOR_HARDENED;
}

TEST(Install, DebianPackageHoldsTheProgramAndNamesItsDependencies) {
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"})
        if (!haveTool(tool)) GTEST_SKIP() << tool << " is missing";
    std::string out = makeTempDir();
    RunResult pack = runCommand(
        {"cpack", "-G", "DEB", "--config", std::string(ZELMOR_BUILD_DIR) + "/CPackConfig.cmake", "-B", out});
    ASSERT_EQ(0, pack.exitCode) << pack.out << pack.err;
    std::string deb = out + "/zelmor_" ZELMOR_VERSION "_" + runCommand({"dpkg", "--print-architecture"}).out;
    deb = deb.substr(0, deb.size() - 1) + ".deb";  // without the line break
    ASSERT_TRUE(isFile(deb)) << deb << "\n" << pack.out;
    RunResult list = runCommand({"dpkg-deb", "-c", deb});
    ASSERT_EQ(0, list.exitCode) << list.err;
    for (const char* path :
         {"./usr/bin/zelmor", "./usr/share/zelmor/ZelmorData/KAVRO.png", "./usr/share/applications/zelmor.desktop",
          "./usr/share/man/man1/zelmor.1.gz", "./usr/share/icons/hicolor/256x256/apps/zelmor.png"})
        EXPECT_NE(std::string::npos, list.out.find(path)) << path << "\n" << list.out;
    RunResult depends = runCommand({"dpkg-deb", "-f", deb, "Depends"});
    for (const char* package : {"libsdl2-2.0-0", "libsndfile1", "libsamplerate0", "libpng16-16", "libegl1",
                                "libgl1-mesa-dri", "libavcodec", "libavformat", "libswresample"})
        EXPECT_NE(std::string::npos, depends.out.find(package)) << package << " in: " << depends.out;

    // Its changelog's newest entry is the version built.
    RunResult changelog = runCommand(
        {"sh", "-c",
         "dpkg-deb --fsys-tarfile '" + deb + "' | tar -xOf - ./usr/share/doc/zelmor/changelog.gz | gzip -dc"});
    EXPECT_EQ(0, changelog.exitCode) << changelog.err;
    EXPECT_EQ("zelmor (" ZELMOR_VERSION ")", changelog.out.substr(0, changelog.out.find(' ', 7))) << changelog.out;
    // lintian finds nothing: no error, no warning, not even a note (its
    // notes name the hardening flags and the sections a stripped file
    // leaves out). A build without the hardening (the sanitizers' builds,
    // fortified functions not in Debug) gets the notes that name it.
    if (!haveTool("lintian")) {
        ADD_FAILURE() << "lintian is missing (scripts/install-deps.sh --test installs it)";
        return;
    }
    RunResult lintian = runCommand({"lintian", "--display-info", deb});
    std::string tags;
    std::istringstream lines(lintian.out + lintian.err);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 2 && line[1] == ':' && line[2] == ' ' && !notHardenedHere(line)) tags += line + "\n";
    EXPECT_EQ("", tags);
    EXPECT_EQ(0, lintian.exitCode) << lintian.out << lintian.err;
}

}  // namespace
