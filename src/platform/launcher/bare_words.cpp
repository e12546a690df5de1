// Telling what a bare word of the command line names: a sound file, a
// playlist, or neither.
#include "launcher/bare_words.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "launcher/option_table.h"
#include "launcher/playlist.h"
#include "player/player.h"
#include "support/quoted.h"

// Only the word just before is looked at, even when that word is itself a value: in "-w -h 5" both
// "-h" and "5" count as values. Index 0 has no word before it, so it is refused.
bool platform::isProgramValue(int argc, char** argv, int i) {
    if (i < 1 || i >= argc) return false;
    for (const platform::ProgramOption& option : platform::programOptions())
        if (option.takesValue && std::strcmp(argv[i - 1], option.name) == 0) return true;
    return false;
}

bool platform::isUrl(const std::string& word) {
    size_t colon = word.find("://");
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(word[0]))) return false;
    for (size_t i = 1; i < colon; ++i) {
        // The cast matters: isalnum is undefined for the negative values a plain char can hold in
        // UTF-8 text.
        unsigned char c = static_cast<unsigned char>(word[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

namespace {

// Gives at most the first 64 bytes. gcount() cuts the text to what was read, so a shorter file
// gives a shorter string and one that cannot be opened an empty one.
std::string beginningOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char text[64] = {};
    in.read(text, sizeof text);
    return std::string(text, size_t(in.gcount()));
}

}  // namespace

bool platform::hasSoundExtension(const std::string& word) {
    const size_t dot = word.rfind('.');
    // A slash after the last dot means the dot belongs to a folder's name: "v1.wav/song" has no
    // extension.
    if (dot == std::string::npos || word.find('/', dot) != std::string::npos) return false;
    std::string extension = word.substr(dot + 1);
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* known :
         {"wav", "wave", "aif", "aiff", "aifc", "flac", "ogg", "oga", "opus", "mp3", "au", "snd", "caf", "w64", "rf64"})
        if (extension == known) return true;
    return false;
}

bool platform::takeBareWord(const std::string& word, std::vector<std::string>* files, std::string* error) {
    const std::string name = "zelmor: " + platform::shortened(word) + ": ";
    if (isUrl(word)) {
        *error = name + "a URL; only files on this computer are played";
        return false;
    }
    struct stat st;
    if (stat(word.c_str(), &st) != 0) {
        // A word the program passes over ("800" of "-W 800"), unless it is
        // plainly meant as a sound file or a playlist.
        if (!hasSoundExtension(word) && !hasPlaylistExtension(word)) return true;
        *error = name +
                 (errno == ENOENT ? std::string("no such file") : "cannot read: " + std::string(std::strerror(errno)));
        return false;
    }
    // Tested before the extension, so a folder called "mix.m3u" is reported as a folder and not
    // read as a playlist.
    if (S_ISDIR(st.st_mode)) {
        *error = name + "a folder, not a sound file or a playlist";
        return false;
    }
    if (hasPlaylistExtension(word)) return readPlaylist(word, files, error);
    std::string why;
    if (isPlayableSoundFile(word, &why)) {
        files->push_back(word);
        return true;
    }
    // The contents are tried only after the player has refused the file, so a playable file stays
    // a sound file however it begins.
    if (looksLikePlaylist(beginningOf(word))) return readPlaylist(word, files, error);
    // *why is 'cannot read "WORD": REASON'; the line names the word once.
    size_t reason = why.find("\": ");
    *error = name + "neither a sound file nor a playlist (" +
             (reason == std::string::npos ? why : why.substr(reason + 3)) + ")";
    return false;
}

// Unlike takeBareWord, this lets missing files, folders and URLs through unchanged; only
// readPlaylist can make it fail.
bool platform::takePlayedWord(const std::string& word, std::vector<std::string>* files, std::string* error) {
    // Only a regular file is looked into: what is read of a stream is lost.
    struct stat st;
    const bool regular = word != "-" && stat(word.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (regular &&
        (hasPlaylistExtension(word) || (!isPlayableSoundFile(word, nullptr) && looksLikePlaylist(beginningOf(word)))))
        return readPlaylist(word, files, error);
    files->push_back(word);
    return true;
}
