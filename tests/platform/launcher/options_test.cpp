// The launcher's options: values, sources and the errors for bad values;
// bare words that name sound files and playlists.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "launcher/bare_words.h"
#include "launcher/options.h"
#include "support/command_line.h"
#include "support/run_binary.h"
#include "support/sound_files.h"

namespace {

struct Parsed {
    bool ok;
    platform::LaunchOptions options;
    std::string error;
};

Parsed parse(std::vector<std::string> words) {
    words.insert(words.begin(), "zelmor");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    Parsed p;
    p.ok = platform::parseLaunchOptions(int(words.size()), argv.data(), &p.options, &p.error);
    return p;
}

TEST(LaunchOptions, ProgramWordsAreLeftAlone) {
    Parsed p = parse({"-w", "800", "-fs", "-h", "600", "-x", "-"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.options.player);
    EXPECT_EQ(platform::PlayerOptions::Source::Demo, p.options.playerOptions.source);
    EXPECT_FALSE(p.options.fromIcon);
}

TEST(LaunchOptions, SourcesAndValues) {
    Parsed p = parse({"--play", "a.flac", "b.mp3", "-w", "320", "--fast", "--frames", "30", "--record", "-"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(platform::PlayerOptions::Source::Files, p.options.playerOptions.source);
    EXPECT_EQ((std::vector<std::string>{"a.flac", "b.mp3"}), p.options.playerOptions.files);
    EXPECT_TRUE(p.options.fast);
    EXPECT_EQ(30, p.options.frames);
    EXPECT_EQ("-", p.options.record);
    EXPECT_EQ(-1, p.options.crf);

    EXPECT_EQ("", p.options.renderer);

    p = parse({"--demo", "--crf", "18", "--record", "a.mp4", "--renderer", "mesa"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(18, p.options.crf);
    EXPECT_EQ("mesa", p.options.renderer);

    p = parse({"--pcm", "-", "--rate", "48000", "--mute"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(platform::PlayerOptions::Source::Pcm, p.options.playerOptions.source);
    EXPECT_EQ("-", p.options.playerOptions.pcmPath);
    EXPECT_EQ(48000, p.options.playerOptions.rate);
    EXPECT_TRUE(p.options.playerOptions.mute);

    p = parse({"--capture", "-w", "100"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(platform::PlayerOptions::Source::Capture, p.options.playerOptions.source);
    EXPECT_EQ("", p.options.playerOptions.captureDevice);
    p = parse({"--capture", "Monitor of Null Output"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ("Monitor of Null Output", p.options.playerOptions.captureDevice);

    p = parse({"--no-player", "--display", "1"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_FALSE(p.options.player);
    EXPECT_EQ(1, p.options.display);

    p = parse({"--icon", "project", "other", "-w", "5"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.options.fromIcon);
    EXPECT_EQ((std::vector<std::string>{"project", "other"}), p.options.iconNames);

    // The gain: auto, off or decibels (negative ones too, which look like
    // options).
    struct GainCase {
        const char* word;
        platform::PlayerGain::Mode mode;
        double decibels;
    };
    for (const GainCase& c :
         {GainCase{"auto", platform::PlayerGain::Mode::Auto, 0}, GainCase{"off", platform::PlayerGain::Mode::Off, 0},
          GainCase{"6", platform::PlayerGain::Mode::Fixed, 6},
          GainCase{"-12.5", platform::PlayerGain::Mode::Fixed, -12.5},
          GainCase{"3dB", platform::PlayerGain::Mode::Fixed, 3}}) {
        p = parse({"--capture", "--gain", c.word, "-w", "5"});
        ASSERT_TRUE(p.ok) << c.word << ": " << p.error;
        EXPECT_EQ(c.mode, p.options.playerOptions.gain.mode) << c.word;
        EXPECT_EQ(c.decibels, p.options.playerOptions.gain.decibels) << c.word;
    }
    EXPECT_EQ(platform::PlayerGain::Mode::Default, parse({"--capture"}).options.playerOptions.gain.mode);

    // An icon named by its file is the icon itself.
    p = parse({"--icon", "project.info", "songs/other.info", "songs/.info", "plain"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ((std::vector<std::string>{"project", "songs/other", "songs/.info", "plain"}), p.options.iconNames);
}

TEST(LaunchOptions, BadValuesAreNamed) {
    // The words, and the option the one-line error must name.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--frames"}, "--frames"},
        {{"--frames", "abc"}, "--frames"},
        {{"--frames", "0"}, "--frames"},
        {{"--frames", "12x"}, "--frames"},
        {{"--record"}, "--record"},
        {{"--record", "-w"}, "--record"},
        {{"--rate", "10"}, "--rate"},
        {{"--rate"}, "--rate"},
        {{"--play"}, "--play"},
        {{"--play", "-w", "3"}, "--play"},
        {{"--pcm"}, "--pcm"},
        {{"--play", "a.wav", "--capture"}, "--capture"},
        {{"--demo", "--no-player"}, "--no-player"},
        {{"--display"}, "--display"},
        {{"--display", "-1"}, "--display"},
        {{"--display", "one"}, "--display"},
        {{"--unknown"}, "--unknown"},
        {{"-w", "1", "stray.wav"}, "stray.wav"},
        {{"http://example.com/a.mp3"}, "http://example.com/a.mp3"},
        {{"/"}, "/"},
        {{"--fast", "--capture"}, "--capture"},
        {{"--capture", "--fast"}, "--fast"},
        {{"--crf", "20"}, "--crf"},
        {{"--crf", "64", "--record", "a.webm"}, "--crf"},
        {{"--crf", "x", "--record", "a.mp4"}, "--crf"},
        {{"--gain"}, "--gain"},
        {{"--gain", "loud"}, "--gain"},
        {{"--gain", "41"}, "--gain"},
        {{"--gain", "-40.5"}, "--gain"},
        {{"--gain", "nan"}, "--gain"},
        {{"--gain", "6x"}, "--gain"},
        {{"--renderer"}, "--renderer"},
        {{"--renderer", "llvmpipe"}, "--renderer"},
    };
    for (const auto& [words, named] : cases) {
        Parsed p = parse(words);
        EXPECT_FALSE(p.ok) << words[0];
        EXPECT_NE(std::string::npos, p.error.find(named)) << p.error;
        EXPECT_EQ(std::string::npos, p.error.find('\n')) << "one line: " << p.error;
    }
}

// A folder with sound files, a text file and playlists.
class BareWords : public ::testing::Test {
protected:
    void SetUp() override {
        dir = makeTempDir();
        std::filesystem::create_directory(dir + "/sub");
        for (const char* name : {"a.wav", "b.flac", "sub/c.wav"}) {
            std::string path = dir + "/" + name;
            int format = (std::string(name).ends_with(".flac") ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
            ASSERT_TRUE(writeSoundFile(path, format, 44100, 2, 10, [](long, int) { return short(1); })) << path;
        }
        write("notes.txt", "just some words\n");
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }
    std::string dir;
};

TEST_F(BareWords, SoundFilesAndPlaylistsArePlayedInOrder) {
    write("list.m3u", "#EXTM3U\r\n#EXTINF:12,Artist - Title\r\nb.flac\r\n\r\n# a comment\r\n" + dir +
                          "/a.wav\r\nfile://" + dir + "/sub/c%2Ewav\r\n");
    write("sub/list.pls", "[playlist]\nFile2=../b.flac\nTitle1=One\nfile1=c.wav\nNumberOfEntries=2\nVersion=2\n");
    // A playlist with another name is known by its first line.
    write("sub/other.txt", "#EXTM3U\nc.wav\n");
    Parsed p = parse({dir + "/a.wav", "-w", "320", dir + "/list.m3u", "--play", dir + "/b.flac", "--fast",
                      dir + "/sub/list.pls", dir + "/sub/other.txt"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(platform::PlayerOptions::Source::Files, p.options.playerOptions.source);
    EXPECT_EQ(
        (std::vector<std::string>{dir + "/a.wav", dir + "/b.flac", dir + "/a.wav", dir + "/sub/c.wav", dir + "/b.flac",
                                  dir + "/sub/c.wav", dir + "/sub/../b.flac", dir + "/sub/c.wav"}),
        p.options.playerOptions.files);
    EXPECT_TRUE(p.options.fast);
    EXPECT_FALSE(p.options.playerOptions.loop);
    EXPECT_TRUE(parse({"--loop", dir + "/a.wav"}).options.playerOptions.loop);
}

// After --play a playlist is read as a bare word is: by its extension or by
// its first line; sound files, standard input and names that are not there
// stay as they are (the player reports those).
TEST_F(BareWords, PlayTakesPlaylistsAsBareWordsDo) {
    write("list.m3u", "b.flac\nsub/c.wav\n");
    write("sub/other.txt", "[playlist]\nFile1=c.wav\n");
    Parsed p = parse({"--play", dir + "/a.wav", dir + "/list.m3u", "-", dir + "/sub/other.txt", dir + "/gone.wav"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ((std::vector<std::string>{dir + "/a.wav", dir + "/b.flac", dir + "/sub/c.wav", "-", dir + "/sub/c.wav",
                                        dir + "/gone.wav"}),
              p.options.playerOptions.files);
    // A playlist that names nothing to play is refused as a bare word is.
    write("empty.m3u", "#EXTM3U\n");
    p = parse({"--play", dir + "/a.wav", dir + "/empty.m3u"});
    EXPECT_FALSE(p.ok);
    EXPECT_NE(std::string::npos, p.error.find("names no files")) << p.error;
}

// The words the launcher leaves to the program as values are exactly those
// that the program's settings take as one: for every option word, the
// settings read with "7" and with "8" after it differ only for those.
TEST(BareWordsOfTheProgram, ProgramValuesAreTheOnesTheSettingsTake) {
    std::vector<std::string> words = {"-fs", "-back", "-width", "-"};
    for (char c = 'a'; c <= 'z'; ++c) words.push_back(std::string("-") + c);
    for (char c = 'A'; c <= 'Z'; ++c) words.push_back(std::string("-") + c);
    auto read = [](const std::string& option, const char* value) {
        setDefaultSettings();
        CommandLine line({"zelmor", option, value});
        readCommandLine(line.count(), line.vector.data());
        return settings;
    };
    for (const std::string& option : words) {
        Settings seven = read(option, "7"), eight = read(option, "8");
        bool takesValue = std::memcmp(&seven, &eight, sizeof(Settings)) != 0;
        CommandLine line({"zelmor", option, "x"});
        EXPECT_EQ(takesValue, platform::isProgramValue(line.count(), line.vector.data(), 2)) << option;
    }
}

// Words that match no option and name no file are the program's to pass
// over; a missing word that is plainly a sound file or a playlist is named.
TEST_F(BareWords, WordsThatNameNothingArePassedOverUnlessTheyLookLikeSoundFiles) {
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"-W", "800"}, {"-width", "800"}, {"-fs", "800"}, {"stray"}, {"-w", "640", "over", "there"}}) {
        Parsed p = parse(words);
        ASSERT_TRUE(p.ok) << words[0] << ": " << p.error;
        EXPECT_EQ(platform::PlayerOptions::Source::Demo, p.options.playerOptions.source) << words[0];
        EXPECT_TRUE(p.options.playerOptions.files.empty()) << words[0];
    }
    for (const char* missing : {"gone.wav", "gone.FLAC", "gone.m3u", "gone.pls", "gone.opus"}) {
        Parsed p = parse({"-fs", dir + "/" + missing});
        EXPECT_FALSE(p.ok) << missing;
        EXPECT_EQ("zelmor: " + dir + "/" + missing + ": no such file", p.error);
    }
    // A word passed over chooses no source: the one named later is taken.
    Parsed p = parse({"stray", "--capture"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(platform::PlayerOptions::Source::Capture, p.options.playerOptions.source);
}

// --icon takes the icons' names and leaves sound files and playlists to be
// played.
TEST_F(BareWords, IconTakesIconsAndLeavesSoundFilesAndPlaylists) {
    write("sm.info", "WIDTH=800\n");
    write("l.m3u", "a.wav\n");
    Parsed p = parse({"--icon", dir + "/sm", dir + "/l.m3u", dir + "/b.flac", "--mute"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ((std::vector<std::string>{dir + "/sm"}), p.options.iconNames);
    EXPECT_EQ((std::vector<std::string>{dir + "/a.wav", dir + "/b.flac"}), p.options.playerOptions.files);
    // A playing file with an icon of its own beside it is the icon.
    write("b.flac.info", "");
    p = parse({"--icon", dir + "/b.flac"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ((std::vector<std::string>{dir + "/b.flac"}), p.options.iconNames);
    EXPECT_TRUE(p.options.playerOptions.files.empty());
}

TEST_F(BareWords, TheValuesOfOptionsAreNeverTaken) {
    // A file may be named like a value: after the program's value options,
    // and as the value of the launcher's, it stays what it is.
    std::string a = dir + "/a.wav";
    for (const char* option : {"-w", "-h", "-l", "-t", "-r", "-g", "-b"}) {
        Parsed p = parse({option, a});
        ASSERT_TRUE(p.ok) << option << ": " << p.error;
        EXPECT_EQ(platform::PlayerOptions::Source::Demo, p.options.playerOptions.source) << option;
        EXPECT_TRUE(p.options.playerOptions.files.empty()) << option;
    }
    // The program compares values with its options too: "-w -h 600" gives
    // -h the value 600, so a file after "-h" stays the program's.
    Parsed p = parse({"-w", "-h", a});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.options.playerOptions.files.empty());
    // Flags take no value: the word after one is a bare word.
    p = parse({"-fs", a, "-back", a});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ((std::vector<std::string>{a, a}), p.options.playerOptions.files);
    p = parse({"--record", a + ".y4m", "--frames", "3", "--capture", a});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(platform::PlayerOptions::Source::Capture, p.options.playerOptions.source);
    EXPECT_EQ(a, p.options.playerOptions.captureDevice);
}

TEST_F(BareWords, WhatCannotBePlayedIsNamedInOneLine) {
    write("empty.m3u", "#EXTM3U\n# nothing here\n");
    write("remote.pls", "[playlist]\nFile1=https://radio.example/stream\n");
    write("mixed.m3u", "http://example.com/a.mp3\na.wav\n");
    // The words, and what the one line must say.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{dir + "/missing.mp3"}, "no such file"},
        {{dir + "/notes.txt"}, "neither a sound file"},
        {{dir}, "a folder"},
        {{"rtsp://camera/stream"}, "URL"},
        {{dir + "/empty.m3u"}, "names no files"},
        {{dir + "/remote.pls"}, "names no files"},
        {{dir + "/none.pls"}, "no such file"},
        {{"--capture", "--mute", dir + "/a.wav"}, "only one audio source"},
        {{dir + "/a.wav", "--demo"}, "only one audio source"},
    };
    for (const auto& [words, says] : cases) {
        Parsed p = parse(words);
        EXPECT_FALSE(p.ok) << words[0];
        EXPECT_NE(std::string::npos, p.error.find(says)) << p.error;
        EXPECT_EQ(std::string::npos, p.error.find('\n')) << "one line: " << p.error;
    }
    // A URL inside a playlist is skipped with a line of its own; the rest plays.
    testing::internal::CaptureStderr();
    Parsed p = parse({dir + "/mixed.m3u"});
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ((std::vector<std::string>{dir + "/a.wav"}), p.options.playerOptions.files);
    EXPECT_NE(std::string::npos, err.find("mixed.m3u, line 1: http://example.com/a.mp3 is a URL")) << err;
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
}

}  // namespace
