// The launcher's options: values, sources and the errors for bad values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/options.h"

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
    Parsed p = parse({"-w", "800", "-fs", "-h", "600", "stray"});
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

    p = parse({"--no-player"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_FALSE(p.options.player);

    p = parse({"--icon", "project", "other", "-w", "5"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.options.fromIcon);
    EXPECT_EQ((std::vector<std::string>{"project", "other"}), p.options.iconNames);

    // An icon named by its file is the icon itself.
    p = parse({"--icon", "project.info", "songs/other.info", "songs/.info", "plain"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ((std::vector<std::string>{"project", "songs/other", "songs/.info", "plain"}), p.options.iconNames);
}

TEST(LaunchOptions, BadValuesAreNamed) {
    // The words, and the option the one-line error must name.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--frames"}, "--frames"}, {{"--frames", "abc"}, "--frames"}, {{"--frames", "0"}, "--frames"},
        {{"--frames", "12x"}, "--frames"}, {{"--record"}, "--record"}, {{"--record", "-w"}, "--record"},
        {{"--rate", "10"}, "--rate"}, {{"--rate"}, "--rate"}, {{"--play"}, "--play"},
        {{"--play", "-w", "3"}, "--play"}, {{"--pcm"}, "--pcm"},
        {{"--play", "a.wav", "--capture"}, "--capture"}, {{"--demo", "--no-player"}, "--no-player"},
        {{"--unknown"}, "--unknown"},
    };
    for (const auto& [words, named] : cases) {
        Parsed p = parse(words);
        EXPECT_FALSE(p.ok) << words[0];
        EXPECT_NE(std::string::npos, p.error.find(named)) << p.error;
        EXPECT_EQ(std::string::npos, p.error.find('\n')) << "one line: " << p.error;
    }
}

}  // namespace
