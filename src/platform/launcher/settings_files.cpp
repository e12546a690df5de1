// Finding the user's settings file and naming the bad lines of an icon file.
#include "launcher/settings_files.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "icon/icon_internal.h"

namespace {

// The tool types the program reads, and whether each takes a number.
struct ToolType {
    const char* name;
    bool number;
};
constexpr ToolType kToolTypes[] = {
    {"X", true},           {"Y", true},   {"WIDTH", true}, {"HEIGHT", true}, {"BACKDROP", false},
    {"FULLSCREEN", false}, {"RED", true}, {"GREEN", true}, {"BLUE", true},
};
constexpr const char* kToolTypeList = "X, Y, WIDTH, HEIGHT, BACKDROP, FULLSCREEN, RED, GREEN or BLUE";

const ToolType* findToolType(const std::string& key) {
    for (const ToolType& t : kToolTypes)
        if (key == t.name) return &t;
    return nullptr;
}

// Blanks, an optional sign, digits, blanks.
bool isWholeNumber(const std::string& text) {
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) return false;
    if (text[i] == '+' || text[i] == '-') ++i;
    const size_t digits = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    return i > digits && text.find_first_not_of(" \t", i) == std::string::npos;
}

// A line as the message shows it: at most 60 bytes, control bytes as '?'.
std::string shown(const std::string& line) {
    constexpr size_t kMost = 60;
    std::string text = line.size() > kMost ? line.substr(0, kMost) + "..." : line;
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

}  // namespace

std::string platform::userSettingsDirectory() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/zelmor";
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) {
        home = user->pw_dir;
    }
    return home.empty() ? std::string() : home + "/.config/zelmor";
}

int platform::reportBadToolTypes(const std::string& path, std::FILE* out) {
    std::string text;
    if (!platform::icon::readIconFile(path, &text)) return 0;
    int bad = 0;
    for (const platform::icon::ToolTypeLine& line : platform::icon::toolTypeLines(text)) {
        const size_t equals = line.text.find('=');
        const std::string key = line.text.substr(0, equals);
        const ToolType* type = findToolType(key);
        std::string why;
        if (!type)
            why = "not a tool type (they are " + std::string(kToolTypeList) + ")";
        else if (type->number && (equals == std::string::npos || !isWholeNumber(line.text.substr(equals + 1))))
            why = "needs a whole number (" + key + "=N)";
        if (why.empty()) continue;
        std::fprintf(out, "zelmor: %s, line %d: %s: %s\n", path.c_str(), line.number, shown(line.text).c_str(),
                     why.c_str());
        ++bad;
    }
    return bad;
}
