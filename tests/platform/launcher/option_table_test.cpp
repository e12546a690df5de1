// What is written from the option table: the shell's completion offers every
// option and quotes what it offers, and the manual page describes exactly
// the options of the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/option_table.h"
#include "support/run_binary.h"

namespace {

std::set<std::string> tableNames() {
    std::set<std::string> names;
    for (const platform::LaunchOption& option : platform::launchOptions()) names.insert(option.name);
    for (const platform::ProgramOption& option : platform::programOptions()) names.insert(option.name);
    return names;
}

// The shell's completion script, and a folder to complete in.
class Completion : public ::testing::Test {
protected:
    void SetUp() override {
        dir = makeTempDir();
        std::ofstream(dir + "/completion.bash") << platform::bashCompletion();
    }
    void touch(const std::string& name) { std::ofstream(dir + "/" + name) << ""; }
    // What completing the last of `words` offers, one entry a line, in `dir`
    // and with `dir` first on the PATH.
    std::vector<std::string> complete(const std::vector<std::string>& words) {
        std::string array;
        for (const std::string& word : words) array += " '" + word + "'";
        std::string script = "cd '" + dir + "' && source ./completion.bash && COMP_WORDS=(zelmor" + array +
                             ") && COMP_CWORD=" + std::to_string(words.size()) +
                             " && _zelmor; printf '%s\\n' \"${COMPREPLY[@]}\"";
        RunResult r = runCommand({"bash", "-c", script}, {"PATH=" + dir + ":/usr/bin:/bin"});
        EXPECT_EQ(0, r.exitCode) << r.err;
        EXPECT_EQ("", r.err);
        std::vector<std::string> offered;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) offered.push_back(line);
        std::sort(offered.begin(), offered.end());
        return offered;
    }
    std::string dir;
};

TEST_F(Completion, OffersEveryOptionOfTheTable) {
    std::vector<std::string> offered = complete({"-"});
    EXPECT_EQ(tableNames(), std::set<std::string>(offered.begin(), offered.end()));
    EXPECT_EQ((std::vector<std::string>{"--display"}), complete({"--di"}));
}

TEST_F(Completion, ValuesAreCompletedByWhatTheyAreAndOfferedWhole) {
    for (const char* name : {"my song.wav", "b.flac", "notes.txt", "my clip.mp4", "a b.info"}) touch(name);
    std::filesystem::create_directory(dir + "/sub dir");
    using Offered = std::vector<std::string>;
    EXPECT_EQ((Offered{"b.flac", "my song.wav", "sub dir"}), complete({""}));
    EXPECT_EQ((Offered{"my song.wav"}), complete({"--loop", "my"}));
    EXPECT_EQ((Offered{"-", "my clip.mp4", "sub dir"}), complete({"--record", ""}));
    EXPECT_EQ((Offered{"-", "notes.txt"}), complete({"--pcm", "n"}));
    EXPECT_EQ((Offered{"a b"}), complete({"--icon", "a"}));
    EXPECT_EQ((Offered{"auto", "off"}), complete({"--gain", ""}));
    EXPECT_EQ((Offered{"mesa", "soft"}), complete({"--renderer", ""}));
    EXPECT_EQ((Offered{"off"}), complete({"--gain", "o"}));
    for (const char* number : {"--frames", "--display", "--crf", "--rate", "-w"})
        EXPECT_EQ(Offered{}, complete({number, ""})) << number;
}

TEST_F(Completion, CaptureDevicesAreOfferedQuoted) {
    // A zelmor on the PATH that lists a sound server's source (its name, a
    // tab, its description) and a device known by its description alone,
    // with characters the shell reads.
    std::ofstream(dir + "/zelmor") << "#!/bin/sh\n"
                                      "[ \"$1\" = --list-devices ] || exit 1\n"
                                      "printf '%s\\t%s\\n' 'null.monitor' 'Monitor of Null Output'\n"
                                      "printf '%s\\n' 'USB $mic (2)'\n";
    std::filesystem::permissions(dir + "/zelmor", std::filesystem::perms::owner_all);
    using Offered = std::vector<std::string>;
    EXPECT_EQ((Offered{"Monitor\\ of\\ Null\\ Output", "USB\\ \\$mic\\ \\(2\\)", "null.monitor"}),
              complete({"--capture", ""}));
    EXPECT_EQ((Offered{"null.monitor"}), complete({"--capture", "nu"}));
    EXPECT_EQ((Offered{"Monitor\\ of\\ Null\\ Output"}), complete({"--capture", "Monitor\\ of"}));
    EXPECT_EQ((Offered{"USB\\ \\$mic\\ \\(2\\)"}), complete({"--capture", "\"USB"}));
}

// The options the manual page describes: the tags of the paragraphs in its
// OPTIONS section, as "--name" and "-w".
std::set<std::string> manualPageOptions(const std::string& page) {
    std::set<std::string> names;
    std::istringstream lines(page);
    bool inOptions = false, tag = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(".SH")) inOptions = line == ".SH OPTIONS";
        if (!inOptions) continue;
        if (line == ".TP") {
            tag = true;
            continue;
        }
        if (!tag) continue;
        tag = false;
        // The macro's arguments; those outside quotes that begin with "\-"
        // name options.
        std::istringstream words(line);
        std::string word;
        words >> word;  // .B, .BI, .BR
        while (words >> word) {
            if (!word.starts_with("\\-")) continue;
            std::string name;
            for (size_t i = 0; i < word.size(); ++i)
                if (!(word[i] == '\\' && i + 1 < word.size() && word[i + 1] == '-')) name += word[i];
            names.insert(name);
        }
    }
    return names;
}

TEST(ManualPage, DescribesEveryOptionOfTheTableAndNoOther) {
    std::set<std::string> described = manualPageOptions(readFile(ZELMOR_SOURCE_DIR "/data/zelmor.1"));
    EXPECT_EQ(tableNames(), described);
}

}  // namespace
