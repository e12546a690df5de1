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
// Reads the playlist at `path` and appends its entries to *files: a relative
// entry is taken relative to the playlist's folder, a file:// URL as its
// path. Other URLs are not played: each gets one line on standard error.
// False, with a one-line reason in *error, when the playlist cannot be read
// or names nothing that can be played.
bool readPlaylist(const std::string& path, std::vector<std::string>* files, std::string* error);

}  // namespace platform
