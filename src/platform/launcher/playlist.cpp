// Reading .m3u/.m3u8 and .pls playlists into the paths of their entries.
#include "launcher/playlist.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "launcher/bare_words.h"

namespace {

std::string lowerCase(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The path of a file:// URL ("file:///music/a%20b.flac" -> "/music/a b.flac").
std::string fileUrlPath(const std::string& url) {
    std::string rest = url.substr(std::strlen("file://"));
    if (rest.compare(0, 9, "localhost") == 0) rest.erase(0, 9);
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        int high = -1, low = -1;
        if (rest[i] == '%' && i + 2 < rest.size() && (high = hexDigit(rest[i + 1])) >= 0 &&
            (low = hexDigit(rest[i + 2])) >= 0) {
            path += char(high * 16 + low);
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

// Adds one entry of the playlist; false (with a line) for a URL that is not
// played. `folder` ends with a slash or is empty.
bool addEntry(const std::string& playlist, const std::string& folder, const std::string& entry, int line,
              std::vector<std::string>* files) {
    if (lowerCase(entry.substr(0, 7)) == "file://") {
        files->push_back(fileUrlPath(entry));
        return true;
    }
    if (platform::isUrl(entry)) {
        std::fprintf(stderr, "zelmor: %s, line %d: %s is a URL; only files on this computer are played\n",
                     playlist.c_str(), line, entry.c_str());
        return false;
    }
    files->push_back(entry[0] == '/' ? entry : folder + entry);
    return true;
}

}  // namespace

bool platform::hasPlaylistExtension(const std::string& path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    std::string extension = lowerCase(path.substr(dot));
    return extension == ".m3u" || extension == ".m3u8" || extension == ".pls";
}

bool platform::looksLikePlaylist(const std::string& text) {
    std::string start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
    start = lowerCase(trimmed(start.substr(0, 64)));
    return start.compare(0, 7, "#extm3u") == 0 || start.compare(0, 10, "[playlist]") == 0;
}

bool platform::readPlaylist(const std::string& path, std::vector<std::string>* files, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "zelmor: " + path + ": cannot read the playlist: " + std::strerror(errno);
        return false;
    }
    std::stringstream whole;
    whole << in.rdbuf();
    std::string text = whole.str();
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // a UTF-8 byte-order mark
    // The playlist's folder with its final slash ("" for one in the current
    // folder), to go before relative entries.
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    bool pls = lowerCase(trimmed(text.substr(0, 64))).compare(0, 10, "[playlist]") == 0 ||
               (lowerCase(path).size() >= 4 && lowerCase(path).compare(path.size() - 4, 4, ".pls") == 0);

    std::vector<std::string> found;
    std::map<long, std::pair<std::string, int>> numbered;  // .pls: FileN by N
    std::istringstream lines(text);
    std::string raw;
    int line = 0;
    while (std::getline(lines, raw)) {
        ++line;
        std::string entry = trimmed(raw);
        if (entry.empty()) continue;
        if (!pls) {
            if (entry[0] != '#') addEntry(path, folder, entry, line, &found);
            continue;
        }
        size_t equals = entry.find('=');
        if (equals == std::string::npos) continue;
        std::string key = lowerCase(trimmed(entry.substr(0, equals)));
        if (key.compare(0, 4, "file") != 0 || key.size() == 4) continue;
        char* end = nullptr;
        long number = std::strtol(key.c_str() + 4, &end, 10);
        if (*end != '\0') continue;
        numbered[number] = {trimmed(entry.substr(equals + 1)), line};
    }
    for (const auto& [number, value] : numbered)
        if (!value.first.empty()) addEntry(path, folder, value.first, value.second, &found);
    if (found.empty()) {
        *error = "zelmor: " + path + ": the playlist names no files to play";
        return false;
    }
    files->insert(files->end(), found.begin(), found.end());
    return true;
}
