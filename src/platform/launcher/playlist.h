// Playlists: .m3u/.m3u8 (one entry a line; comments and #EXTINF lines
// skipped) and .pls (File1=..., File2=... in the order of their numbers).
#pragma once
#include <string>
#include <vector>

namespace platform {

// True when the path's extension names a playlist (.m3u, .m3u8, .pls, in any
// case).
bool hasPlaylistExtension(const std::string& path);
// True when the text begins like a playlist ("#EXTM3U" or "[playlist]").
bool looksLikePlaylist(const std::string& text);
// The most a playlist may hold, and the longest line read as an entry.
constexpr size_t kMostPlaylistBytes = size_t(16) << 20;
constexpr size_t kLongestPlaylistLine = 4096;

// Reads the playlist at `path` and appends its entries to *files: a relative
// entry is taken relative to the playlist's folder, a file:// URL as its
// path. An entry that is not played (another URL, a line too long, a NUL
// byte) gets one line on standard error. False, with a one-line reason in
// *error, when the playlist is not a regular file, is larger than
// kMostPlaylistBytes, cannot be read or names nothing that can be played.
bool readPlaylist(const std::string& path, std::vector<std::string>* files, std::string* error);
// The entries of a playlist's `text` (read from `path`, which places its
// relative entries and names it in the lines), appended to *files; one line
// (without its line end) for each entry passed over appended to *notes.
void parsePlaylist(const std::string& text, const std::string& path, std::vector<std::string>* files,
                   std::vector<std::string>* notes);

}  // namespace platform
