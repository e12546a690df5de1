// What the launcher needs from icon.library: the icon files' lines as the
// tool types read them, with their line numbers, so that it can name a bad
// line of a settings file.
#pragma once
#include <string>
#include <vector>

namespace platform::icon {

// Reads an icon file (NAME.info) when it is a regular file: at most its
// first MiB. False when it is not there or cannot be read. Any task.
bool readIconFile(const std::string& path, std::string* text);

// A tool type and the line of its file it stands on (the first is 1).
struct ToolTypeLine {
    int number;
    std::string text;
};
// The tool types of an icon file's text, in order: one a line, blank lines
// and lines starting with "#" passed over, each at most 4096 bytes.
std::vector<ToolTypeLine> toolTypeLines(const std::string& text);

}  // namespace platform::icon
