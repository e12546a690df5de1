// Reading .m3u/.m3u8 and .pls playlists into the paths of their entries.
#include "launcher/playlist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "launcher/bare_words.h"
#include "support/quoted.h"

namespace {

std::string lowerCase(std::string text) {
    // The cast matters for bytes above 127, as in UTF-8 names: tolower is undefined for a negative
    // char.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Also drops the '\r' of files with CRLF line ends; blanks inside the text stay.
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

// The path of a file: URL ("file:///music/a%20b.flac" -> "/music/a b.flac",
// also "file://localhost/..." and "file:/..."); empty when it names a file
// on another computer.
std::string fileUrlPath(const std::string& url) {
    // The caller has already matched the prefix in any case, so "FILE:" is cut off just as well.
    std::string rest = url.substr(std::strlen("file:"));
    if (rest.compare(0, 2, "//") == 0) {
        rest.erase(0, 2);
        // Ten characters are compared but nine removed, so the slash stays as the start of the
        // path: "localhost/a.mp3" becomes "/a.mp3".
        if (lowerCase(rest.substr(0, 10)) == "localhost/") rest.erase(0, 9);
        // With another host, "server/a.mp3" is left, which has no leading slash.
        if (rest.empty() || rest[0] != '/') return std::string();
    }
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        int high = -1, low = -1;
        // Both digits must be present and valid; otherwise the % is kept as it stands, as in
        // "100%.mp3". "%20" gives 2 * 16 + 0 = 32, a blank.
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

// Borrows the path and both lists from parsePlaylist()'s caller, so it must not outlive that call.
// The const methods still append, through the pointers.
struct Reader {
    const std::string& path;
    std::string folder;  // ends with a slash, or empty
    std::vector<std::string>* files;
    std::vector<std::string>* notes;

    void note(int line, const std::string& what) const {
        notes->push_back("zelmor: " + platform::shortened(path) + ", line " + std::to_string(line) + ": " + what);
    }

    // One entry; a line of its own for one that is not played.
    void add(const std::string& entry, int line) const {
        // Still needed after the cut in parsePlaylist(), which lets lines of up to 64 bytes more
        // through.
        if (entry.size() > platform::kLongestPlaylistLine) return note(line, "longer than 4 KiB; passed over");
        std::string file;
        // Tested before isUrl(), so that a file URL is turned into a path and not turned away with
        // the other URLs.
        if (lowerCase(entry.substr(0, 5)) == "file:") {
            file = fileUrlPath(entry);
            if (file.empty())
                return note(line, platform::shortened(entry) + " names a file on another computer; passed over");
        } else if (platform::isUrl(entry)) {
            return note(line, platform::shortened(entry) + " is a URL; only files on this computer are played");
        } else {
            // entry[0] relies on callers passing no empty entry. "a.flac" in "/music/list.m3u"
            // becomes "/music/a.flac".
            file = entry[0] == '/' ? entry : folder + entry;
        }
        // A path ends at its first NUL: what follows would be lost, and
        // another file opened.
        if (file.find('\0') != std::string::npos)
            return note(line, platform::shortened(entry) + " holds a NUL byte; passed over");
        // Whether the file exists is not checked here.
        files->push_back(file);
    }
};

bool startsWith(const std::string& text, const char* start) { return text.compare(0, std::strlen(start), start) == 0; }

}  // namespace

bool platform::hasPlaylistExtension(const std::string& path) {
    size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder, so "/my.m3u/song" has no extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    std::string extension = lowerCase(path.substr(dot));
    return extension == ".m3u" || extension == ".m3u8" || extension == ".pls";
}

bool platform::looksLikePlaylist(const std::string& text) {
    std::string start = startsWith(text, "\xEF\xBB\xBF") ? text.substr(3) : text;
    // The 64 bytes are cut before trimming, so leading blanks count towards them.
    start = lowerCase(trimmed(start.substr(0, 64)));
    return startsWith(start, "#extm3u") || startsWith(start, "[playlist]");
}

void platform::parsePlaylist(const std::string& whole, const std::string& path, std::vector<std::string>* files,
                             std::vector<std::string>* notes) {
    const size_t start = startsWith(whole, "\xEF\xBB\xBF") ? 3 : 0;  // a UTF-8 byte-order mark
    const size_t slash = path.rfind('/');
    // Without a slash the folder is empty and relative entries stay relative to the current
    // directory.
    const Reader reader{path, slash == std::string::npos ? std::string() : path.substr(0, slash + 1), files, notes};
    const std::string beginning = lowerCase(trimmed(whole.substr(start, 64)));
    // Either sign is enough: a "[playlist]" heading under any file name, or a .pls name without
    // the heading.
    const bool pls = startsWith(beginning, "[playlist]") ||
                     (path.size() >= 4 && lowerCase(path.substr(path.size() - 4)) == ".pls");

    // The map sorts by value, so File2 comes before File10 whatever their order in the text. A
    // repeated number keeps its last entry.
    std::map<long, std::pair<std::string, int>> numbered;  // .pls: FileN by N
    int line = 0;
    for (size_t at = start; at < whole.size();) {
        size_t end = whole.find('\n', at);
        if (end == std::string::npos) end = whole.size();
        // Blank lines and comments are counted too, so that notes give the line's place in the
        // file.
        ++line;
        // A line far too long is not even copied.
        const std::string raw = whole.substr(at, std::min(end - at, kLongestPlaylistLine + 64));
        // The 64 spare bytes leave room for a key or blanks around an entry: "File1=" with a path
        // of 4096 bytes makes 4102, within 4160.
        const bool tooLong = end - at > kLongestPlaylistLine + 64;
        at = end + 1;
        const std::string entry = trimmed(raw);
        if (entry.empty()) continue;
        if (tooLong) {
            // An overlong comment in an .m3u is dropped without a note, like a short one.
            if (pls || entry[0] != '#') reader.note(line, "longer than 4 KiB; passed over");
            continue;
        }
        if (!pls) {
            if (entry[0] != '#') reader.add(entry, line);
            continue;
        }
        // Splits at the first "=", so a path may hold others. The "[playlist]" heading has none
        // and is skipped.
        const size_t equals = entry.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = lowerCase(trimmed(entry.substr(0, equals)));
        if (!startsWith(key, "file") || key.size() == 4) continue;
        char* last = nullptr;
        errno = 0;
        const long number = std::strtol(key.c_str() + 4, &last, 10);
        // Skips keys such as "filename", where text follows instead of a number, and numbers too
        // large for a long.
        if (*last != '\0' || errno != 0) continue;
        // The line is kept because add() runs after the loop, when `line` has moved on.
        numbered[number] = {trimmed(entry.substr(equals + 1)), line};
    }
    // An empty "File3=" is skipped here without a note, but it has already replaced an earlier
    // File3.
    for (const auto& [number, value] : numbered)
        if (!value.first.empty()) reader.add(value.first, value.second);
}

bool platform::readPlaylist(const std::string& path, std::vector<std::string>* files, std::string* error) {
    const std::string name = "zelmor: " + platform::shortened(path) + ": ";
    // Not blocking: a FIFO named like a playlist must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = name + "cannot read the playlist: " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    std::string text, why;
    // Asks the open descriptor, not the path, so the type and size are those of the file actually
    // read.
    if (::fstat(fd, &st) != 0) {
        why = name + "cannot read the playlist: " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = name + "not a regular file; a playlist is read only from a file";
    } else if (size_t(st.st_size) > kMostPlaylistBytes) {
        why = name + "larger than 16 MiB; not a playlist";
    } else {
        // No more than the limit, even from a file that grows meanwhile.
        text.resize(kMostPlaylistBytes + 1);
        size_t got = 0;
        for (;;) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            // A signal interrupted the read before any data came; try again.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                why = name + "cannot read the playlist: " + std::strerror(errno);
                break;
            }
            if (n == 0) break;
            got += size_t(n);
            // The buffer has one byte more than the limit: exactly 16 MiB passes, and one further
            // byte shows the file is too large. Stopping here also means read() is not called with
            // no room left, where its 0 would look like the end.
            if (got > kMostPlaylistBytes) {
                why = name + "larger than 16 MiB; not a playlist";
                break;
            }
        }
        text.resize(got);
    }
    ::close(fd);
    // Failures are gathered in `why` so that all paths past open() reach the one close().
    if (!why.empty()) {
        *error = why;
        return false;
    }
    std::vector<std::string> found, notes;
    parsePlaylist(text, path, &found, &notes);
    // Printed before the test below, so the user sees why each entry was passed over even when
    // none is left.
    for (const std::string& note : notes) std::fprintf(stderr, "%s\n", note.c_str());
    if (found.empty()) {
        *error = name + "the playlist names no files to play";
        return false;
    }
    // Appended only on success; a failed playlist leaves *files as it was.
    files->insert(files->end(), found.begin(), found.end());
    return true;
}
