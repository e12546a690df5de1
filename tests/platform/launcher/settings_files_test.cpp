// The user's settings file and the lines the launcher names in icon files.
#include "launcher/settings_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include "support/run_binary.h"

namespace {

// Sets (or unsets) an environment variable for one scope.
class Variable {
public:
    Variable(const char* name, const char* value) : name_(name) {
        if (const char* before = getenv(name)) before_ = before;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Variable() {
        if (before_)
            setenv(name_, before_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> before_;
};

TEST(SettingsFiles, TheUserFileFollowsXdgConfigHome) {
    struct Case {
        const char* config;
        const char* home;
        std::string folder;
    };
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg/zelmor"},
        {nullptr, "/home/u", "/home/u/.config/zelmor"},
        {"", "/home/u", "/home/u/.config/zelmor"},  // empty: as unset
        {"relative/cfg", "/home/u", "/home/u/.config/zelmor"},  // only an absolute path counts
    };
    for (const Case& c : cases) {
        Variable config("XDG_CONFIG_HOME", c.config), home("HOME", c.home);
        EXPECT_EQ(c.folder, platform::userSettingsDirectory()) << (c.config ? c.config : "(unset)");
    }
}

// Each bad line gets one line with the file and its line number, counted
// the way an editor counts them (CR LF is one line end, CR alone is one too).
TEST(SettingsFiles, BadLinesAreNamedWithTheirFileAndLine) {
    const std::string path = makeTempDir() + "/zelmor.info";
    std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF# my settings\r\n"
                                             "WIDTH=800\r\n"
                                             "WIDHT=640\r\n"
                                             "\r\n"
                                             "HEIGHT=abc\r"
                                             "X= -12 \n"
                                             "RED\n"
                                             "BACKDROP=NO\n"
                                             "FULLSCREEN\n"
                                             "width=10\n"
                                             "BLUE=12px\n"
                                             "Y=\n";
    std::FILE* out = std::tmpfile();
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(6, platform::reportBadToolTypes(path, out));
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += char(c);
    std::fclose(out);
    const std::string known =
        "not a tool type (they are X, Y, WIDTH, HEIGHT, BACKDROP, FULLSCREEN, RED, GREEN or BLUE)";
    const std::string file = "zelmor: " + path + ", line ";
    EXPECT_EQ(file + "3: WIDHT=640: " + known + "\n" +  //
                  file + "5: HEIGHT=abc: needs a whole number (HEIGHT=N)\n" +  //
                  file + "7: RED: needs a whole number (RED=N)\n" +  //
                  file + "10: width=10: " + known + "\n" +  // tool types are case-sensitive
                  file + "11: BLUE=12px: needs a whole number (BLUE=N)\n" +  //
                  file + "12: Y=: needs a whole number (Y=N)\n",
              text);
    EXPECT_EQ(0, platform::reportBadToolTypes(path + ".absent", stderr));
}

}  // namespace
