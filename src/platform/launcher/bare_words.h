// Bare words of the command line: words that are neither options (the
// launcher's or the program's) nor the value of one. A bare word that names
// a sound file or a playlist is played as with --play.
#pragma once
#include <string>
#include <vector>

namespace platform {

// True when argv[i] is the value of one of the program's own options: the
// word after "-w", "-h", "-l", "-t", "-r", "-g" or "-b". The program compares
// every word, element 0 and values included, with its options and takes the
// next word as the value of these seven, so such a word is always the
// program's, whatever it names.
bool isProgramValue(int argc, char** argv, int i);
// True for a URL ("http://...", "rtsp://..."): a scheme of letters, digits,
// '+', '-' or '.', then "://".
bool isUrl(const std::string& word);
// True when the word ends in the extension of a sound file the player reads
// (.wav, .flac, .ogg, .mp3, ... in any case).
bool hasSoundExtension(const std::string& word);
// Appends what the bare word names to *files: a sound file itself, or the
// entries of a playlist (.m3u, .m3u8, .pls, or a file that begins like
// one). A word that names no file is passed over (nothing appended), unless
// it has the extension of a sound file or a playlist. False, with one line
// naming the word in *error, for a word that names neither (such a missing
// file, a folder, a URL, any other file).
bool takeBareWord(const std::string& word, std::vector<std::string>* files, std::string* error);
// Appends what a word after --play names to *files: the entries of a
// playlist (by its extension, or a regular file that begins like one and is
// not a sound file), else the word itself (a sound file, "-", a stream, or a
// name the player reports when it cannot read it). False, with one line in
// *error, for a playlist that cannot be read or names nothing to play.
bool takePlayedWord(const std::string& word, std::vector<std::string>* files, std::string* error);

}  // namespace platform
