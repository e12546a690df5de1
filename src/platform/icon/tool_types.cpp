// Icons as text files: NAME.info holds one tool type a line, KEY=VALUE or
// KEY. Lines end with a line feed, a carriage return and line feed, or a
// carriage return alone (as editors of other systems write them); a UTF-8
// byte order mark at the start of the file is passed over. Blank lines and
// lines starting with "#" are passed over, every other line is kept as it
// stands (with its line number, for the launcher's check). The reader takes at most 1 MiB of a file and 4096 bytes of a line, so any
// file, binary junk included, gives a bounded list of strings.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "icon.h"
#include "icon/icon_internal.h"
#include "support/journal.h"
#include "support/quoted.h"

namespace {
constexpr size_t kMaxFile = size_t(1) << 20;
constexpr size_t kMaxLine = 4096;

struct Icon {
    DiskObject object{};
    std::vector<std::string> lines;
    std::vector<char*> toolTypes;
};

// icon.library's state: the icons handed out, by their object. Made on first
// use and never destroyed; any task, under `mutex`.
struct IconState {
    std::mutex mutex;
    std::unordered_map<DiskObject*, std::unique_ptr<Icon>> held;
};
IconState& state() {
    static IconState* const s = new IconState;
    return *s;
}

std::unique_ptr<Icon> parse(const std::string& text) {
    auto icon = std::make_unique<Icon>();
    for (platform::icon::ToolTypeLine& line : platform::icon::toolTypeLines(text))
        icon->lines.push_back(std::move(line.text));
    for (auto& l : icon->lines) icon->toolTypes.push_back(l.data());
    icon->toolTypes.push_back(nullptr);
    icon->object.do_ToolTypes = icon->toolTypes.data();
    return icon;
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }
}  // namespace

bool platform::icon::readIconFile(const std::string& path, std::string* text) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    // No more than the file holds (as it was a moment ago), and at most kMaxFile.
    text->resize(std::min(kMaxFile, size_t(st.st_size)));
    const size_t n = std::fread(text->data(), 1, text->size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    text->resize(n);
    return !failed;
}

std::vector<platform::icon::ToolTypeLine> platform::icon::toolTypeLines(const std::string& text) {
    std::vector<ToolTypeLine> lines;
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int number = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, std::min(end - start, kMaxLine));
        ++number;
        start = end + 1;
        // "\r\n" is one line end.
        if (end < text.size() && text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
        // A NUL would end the string early; the line is what comes before it.
        line.resize(std::strlen(line.c_str()));
        if (blank(line) || line[0] == '#') continue;
        lines.push_back(ToolTypeLine{number, std::move(line)});
    }
    return lines;
}

DiskObject* GetDiskObject(CONST_STRPTR name) {
    DiskObject* object = nullptr;
    std::string text;
    if (name && *name && platform::icon::readIconFile(std::string(name) + ".info", &text)) {
        auto icon = parse(text);
        object = &icon->object;
        std::lock_guard<std::mutex> lock(state().mutex);
        state().held.emplace(object, std::move(icon));
    }
    if (journal::on())
        journal::recordf("GetDiskObject(%s) -> %s", platform::quoted(name ? name : "").c_str(), object ? "ok" : "null");
    return object;
}

void FreeDiskObject(DiskObject* object) {
    if (!object) return;
    std::lock_guard<std::mutex> lock(state().mutex);
    state().held.erase(object);  // an icon that is not held is left alone
}

STRPTR FindToolType(STRPTR* toolTypes, CONST_STRPTR name) {
    if (!toolTypes || !name || !*name) return nullptr;
    const size_t length = std::strlen(name);
    // An entry's key is its text up to the first "=": the whole of it must
    // equal the name.
    for (STRPTR* entry = toolTypes; *entry; ++entry) {
        const size_t keyLength = std::strcspn(*entry, "=");
        if (keyLength != length || std::strncmp(*entry, name, length) != 0) continue;
        return (*entry)[length] == '=' ? *entry + length + 1 : *entry + length;  // "KEY": an empty text
    }
    return nullptr;
}
