// The settings from the command line and from the start-up icons' tool types.
#include "app/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/command_line.h"
#include "support/journal_lines.h"

namespace {

// Runs the parser from a known state: the global settings go back to their defaults first, so
// nothing from an earlier call shows through. The words are passed as they are, so the caller
// supplies the word at index 0, normally the program's name. The result is a copy, which a later
// call cannot change.
Settings readFrom(std::vector<std::string> words) {
    setDefaultSettings();
    CommandLine line(std::move(words));
    readCommandLine(line.count(), line.vector.data());
    return settings;
}

// The fields one case looks at; the others keep the defaults.
struct Expected {
    // These defaults repeat by hand what setDefaultSettings is expected to store. A case that
    // changes nothing therefore still checks all nine fields, and a changed default must be
    // changed here too.
    LONG width = 640, height = 480, left = 0, top = 0;
    WORD fullScreen = 0, backdrop = 0;
    float red = 0, green = 0, blue = 0;
};

// Failures are reported at these lines, whatever the case, so table tests set a SCOPED_TRACE
// before the call to tell which case failed.
void expectSettings(const Expected& e, const Settings& s) {
    EXPECT_EQ(e.width, s.width);
    EXPECT_EQ(e.height, s.height);
    EXPECT_EQ(e.left, s.left);
    EXPECT_EQ(e.top, s.top);
    EXPECT_EQ(e.fullScreen, s.fullScreen);
    EXPECT_EQ(e.backdrop, s.backdrop);
    // Exact: single-precision value / 255.0f.
    EXPECT_EQ(e.red, s.clearRed);
    // Equality without a tolerance holds because the tables write their expected colours as the
    // same division, for example 128.0f / 255.0f, and not as a rounded decimal.
    EXPECT_EQ(e.green, s.clearGreen);
    EXPECT_EQ(e.blue, s.clearBlue);
}

struct CommandLineCase {
    const char* name;
    std::vector<std::string> words;  // after the program's name
    Expected expected;
};

// Builds an expectation inside a table's initialiser by changing a fresh set of defaults. The
// parameter is a plain function pointer, so the lambdas passed in cannot capture anything.
Expected with(void (*change)(Expected&)) {
    Expected e;
    change(e);
    return e;
}

}  // namespace

TEST(Settings, DefaultsAreAWindowedBlack640By480AtTheOrigin) {
    // None of these values equals its default, so a field that setDefaultSettings failed to write
    // would show up in the comparison.
    settings = Settings{1, 2, 3, 4, 5, 6, 7, 8, 9};
    setDefaultSettings();
    expectSettings(Expected{}, settings);
}

TEST(Settings, CommandLineTable) {
    const std::vector<CommandLineCase> cases = {
        {"no options", {}, Expected{}},
        {"words that are no options", {"hello", "800", "--w", "-"}, Expected{}},
        {"size and position", {"-w", "800", "-h", "600", "-l", "10", "-t", "20"}, with([](Expected& e) {
             e.width = 800, e.height = 600, e.left = 10, e.top = 20;
         })},
        {"a value is compared with the options too", {"-w", "-fs"}, with([](Expected& e) {
             // The scan moves on by one word even after an option that took a value. "-fs" is
             // first read as the width, where it has no digits and gives 0, and is then matched as
             // an option itself.
             e.width = 0, e.fullScreen = 1;
         })},
        {"an option as the value of another", {"-l", "-t", "20"}, with([](Expected& e) { e.left = 0, e.top = 20; })},
        {"upper case is no option", {"-W", "800"}, Expected{}},
        {"a longer word is no option", {"-width", "800", "-fullscreen", "-backdrop"}, Expected{}},
        {"a word with a blank is no option", {"-w ", "800", " -fs"}, Expected{}},
        {"the last occurrence wins", {"-w", "800", "-w", "1024"}, with([](Expected& e) { e.width = 1024; })},
        {"digits up to the first non-digit", {"-w", "12abc"}, with([](Expected& e) { e.width = 12; })},
        {"leading blanks and a sign", {"-l", "  -42", "-t", "+7"}, with([](Expected& e) { e.left = -42, e.top = 7; })},
        {"no digits give 0", {"-h", "abc"}, with([](Expected& e) { e.height = 0; })},
        {"beyond the range: the upper limit", {"-w", "99999999999"}, with([](Expected& e) { e.width = INT32_MAX; })},
        {"beyond the range: the lower limit", {"-l", "-99999999999"}, with([](Expected& e) { e.left = INT32_MIN; })},
        {"far beyond every range", {"-t", "123456789012345678901234567890"}, with([](Expected& e) {
             // This number does not fit a 64-bit integer either, while 99999999999 above does. The
             // two cases cover an overflow in the conversion itself and one that appears only when
             // narrowing to 32 bits.
             e.top = INT32_MAX;
         })},
        {"no range test on size", {"-w", "-5", "-h", "100000"}, with([](Expected& e) {
             // The command line stores sizes as given, unlike the tool types, where a width of 5
             // becomes 10 and one of 3001 becomes 640.
             e.width = -5, e.height = 100000;
         })},
        {"colours", {"-r", "255", "-g", "128", "-b", "0"}, with([](Expected& e) {
             e.red = 1.0f, e.green = 128.0f / 255.0f, e.blue = 0.0f;
         })},
        {"a colour beyond 1 is stored unchanged", {"-r", "510", "-b", "-255"}, with([](Expected& e) {
             // The division by 255 is the whole conversion: 510 / 255 = 2 and -255 / 255 = -1,
             // with no clamp to the range 0 to 1.
             e.red = 2.0f, e.blue = -1.0f;
         })},
        {"-h is the height, -b is blue, -back the backdrop", {"-h", "300", "-b", "51", "-back"}, with([](Expected& e) {
             // Options match as whole words, so "-back" is not taken for "-b" with something after
             // it. Blue becomes 51 / 255 = 0.2.
             e.height = 300, e.blue = 51.0f / 255.0f, e.backdrop = 1;
         })},
        {"flags", {"-fs", "-back"}, with([](Expected& e) { e.fullScreen = 1, e.backdrop = 1; })},
        {"a value option as the last word changes nothing", {"-w"}, Expected{}},
        {"a colour option as the last word changes nothing", {"-r", "255", "-g"}, with([](Expected& e) {
             // With no word left to read, "-g" is ignored and green keeps its default, while the
             // complete pair before it still counts.
             e.red = 1.0f;
         })},
        {"a flag as the last word still counts", {"-w", "800", "-fs"}, with([](Expected& e) {
             e.width = 800, e.fullScreen = 1;
         })},
    };
    // Each case is independent of its neighbours, because readFrom resets the settings before it
    // parses.
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = {"zelmor"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        expectSettings(c.expected, readFrom(words));
    }
}

TEST(Settings, TheProgramsNameIsScannedToo) {
    // The option stands at index 0, where the program's name normally is. The scan must therefore
    // start at the first word and not at the second.
    Settings s = readFrom({"-fs"});
    EXPECT_EQ(1, s.fullScreen);
    s = readFrom({"-w", "320"});
    EXPECT_EQ(320, s.width);
}

TEST(Settings, TheCountBoundsTheScan) {
    // Only the first two words count; "-fs" lies beyond the count.
    setDefaultSettings();
    // The vector really holds a third word, so a scan that ran to the end of the list instead of
    // stopping at the count would turn full screen on.
    CommandLine line({"zelmor", "-back", "-fs"});
    readCommandLine(2, line.vector.data());
    EXPECT_EQ(1, settings.backdrop);
    EXPECT_EQ(0, settings.fullScreen);
}

// Tool types: each start-up argument's icon is NAME.info in the directory of
// its lock.
class ToolTypes : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/zelmor-settings-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
        setDefaultSettings();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void writeIcon(const std::string& name, const std::vector<std::string>& toolTypes) {
        // Opening the stream truncates an icon of the same name from an earlier case, and its
        // destructor closes the file, so the icon is complete on disk when read looks for it.
        std::ofstream out(dir + "/" + name + ".info");
        for (const std::string& t : toolTypes) out << t << "\n";
    }
    // Reads the icons of these names, all in the temporary directory.
    void read(const std::vector<std::string>& names) {
        // WBArg holds raw, writable character pointers, so the names are copied into a member that
        // outlives the call. The copy must be finished before the loop takes the pointers, since
        // changing the vector could move the strings. The settings are not reset here.
        storage = names;
        args.clear();
        for (std::string& name : storage) args.push_back(WBArg{reinterpret_cast<BPTR_LOCK>(dir.data()), name.data()});
        WBStartup startup{LONG(args.size()), args.data()};
        readToolTypes(&startup);
    }
    // The program's own icon with these tool types, read alone.
    Settings readOne(const std::vector<std::string>& toolTypes) {
        // The reset makes each table case start from the defaults, although all of them share one
        // fixture and one icon file.
        setDefaultSettings();
        writeIcon("zelmor", toolTypes);
        read({"zelmor"});
        return settings;
    }

    std::string dir;
    std::vector<std::string> storage;
    std::vector<WBArg> args;
};

TEST_F(ToolTypes, EachToolTypeAndTheClamp) {
    struct Case {
        std::vector<std::string> toolTypes;
        Expected expected;
    };
    // One rule covers position and size alike: a value below 10 becomes 10 and one above 3000
    // becomes 640, even for HEIGHT and Y. So 9 gives 10, 3000 stays and 3001 gives 640. Text
    // without digits counts as 0 and so ends at 10, while an absent tool type keeps the default.
    // Flags count by their presence, whatever follows the equals sign, and names are
    // case-sensitive.
    const std::vector<Case> cases = {
        {{}, Expected{}},
        {{"# a comment", "UNUSED=1"}, Expected{}},
        {{"X=100", "Y=200", "WIDTH=800", "HEIGHT=600"},
         with([](Expected& e) { e.left = 100, e.top = 200, e.width = 800, e.height = 600; })},
        {{"WIDTH=5"}, with([](Expected& e) { e.width = 10; })},
        {{"WIDTH=9"}, with([](Expected& e) { e.width = 10; })},
        {{"WIDTH=10"}, with([](Expected& e) { e.width = 10; })},
        {{"WIDTH=3000"}, with([](Expected& e) { e.width = 3000; })},
        {{"WIDTH=3001"}, with([](Expected& e) { e.width = 640; })},
        {{"HEIGHT=4000"}, with([](Expected& e) { e.height = 640; })},
        {{"Y=5000"}, with([](Expected& e) { e.top = 640; })},
        {{"X=0"}, with([](Expected& e) { e.left = 10; })},
        {{"X=-50"}, with([](Expected& e) { e.left = 10; })},
        {{"X= 25"}, with([](Expected& e) { e.left = 25; })},
        {{"X=abc"}, with([](Expected& e) { e.left = 10; })},
        {{"X"}, with([](Expected& e) { e.left = 10; })},
        {{"WIDTH=12abc"}, with([](Expected& e) { e.width = 12; })},
        {{"BACKDROP"}, with([](Expected& e) { e.backdrop = 1; })},
        {{"BACKDROP=NO"}, with([](Expected& e) { e.backdrop = 1; })},
        {{"FULLSCREEN=0"}, with([](Expected& e) { e.fullScreen = 1; })},
        {{"RED=255", "GREEN=128", "BLUE=0"},
         with([](Expected& e) { e.red = 1.0f, e.green = 128.0f / 255.0f, e.blue = 0.0f; })},
        {{"RED=510", "BLUE=-255"}, with([](Expected& e) { e.red = 2.0f, e.blue = -1.0f; })},
        {{"GREEN=abc"}, Expected{}},
        {{"width=800", "backdrop", "Red=255"}, Expected{}},
    };
    for (const Case& c : cases) {
        // front() must not be called on an empty vector, so the case without tool types gets a
        // label of its own.
        SCOPED_TRACE(c.toolTypes.empty() ? std::string("(none)") : c.toolTypes.front());
        expectSettings(c.expected, readOne(c.toolTypes));
    }
}

TEST_F(ToolTypes, AProjectIconOverridesTheProgramsOwn) {
    writeIcon("zelmor", {"WIDTH=640", "HEIGHT=400", "BACKDROP"});
    writeIcon("project", {"WIDTH=800"});
    // The icons are read in argument order, so the project's values are written over those of the
    // program's icon.
    read({"zelmor", "project"});
    EXPECT_EQ(800, settings.width);
    EXPECT_EQ(400, settings.height);  // absent in the project: left as the program's icon set it
    EXPECT_EQ(1, settings.backdrop);  // no tool type switches a flag off
}

TEST_F(ToolTypes, EmptyNamesAndMissingIconsArePassedOver) {
    writeIcon("zelmor", {"WIDTH=700"});
    writeIcon("last", {"HEIGHT=300"});
    journal::enable(true);
    // "last" stands behind both gaps, so its height arrives only if neither the empty name nor the
    // missing icon ends the loop.
    read({"zelmor", "", "missing", "last"});
    EXPECT_EQ(700, settings.width);
    EXPECT_EQ(300, settings.height);
    // An icon is fetched for every named argument, in the directory of its
    // lock; the empty name is not looked up.
    EXPECT_EQ((std::vector<std::string>{
                  "GetDiskObject(\"" + dir + "/zelmor\") -> ok",
                  "GetDiskObject(\"" + dir + "/missing\") -> null",
                  "GetDiskObject(\"" + dir + "/last\") -> ok",
              }),
              journal::linesStartingWith("GetDiskObject("));
}

TEST_F(ToolTypes, AnArgumentWithoutALockIsInTheCurrentDirectory) {
    writeIcon("here", {"WIDTH=555"});
    char previous[4096];
    ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
    // The current directory belongs to the whole process, so it is put back below, before the
    // result is checked and the temporary directory removed.
    ASSERT_EQ(0, chdir(dir.c_str()));
    char name[] = "here";
    // With a null lock the name alone has to lead to the icon, relative to the directory entered
    // above.
    WBArg arg{nullptr, name};
    WBStartup startup{1, &arg};
    readToolTypes(&startup);
    ASSERT_EQ(0, chdir(previous));
    EXPECT_EQ(555, settings.width);
}
