// The rows of the launcher's option table and of the program's options it
// knows of.
#include "launcher/option_table.h"

#include <sys/stat.h>

#include <iterator>

#include "launcher/bare_words.h"
#include "launcher/playlist.h"

namespace {

using platform::LaunchOption;
using platform::OptionGroup;
using platform::OptionReader;
using platform::ValueCompletion;
using Source = platform::PlayerOptions::Source;

// An icon may be named by its file: "x.info" is the icon "x".
bool isIconFile(const std::string& word) {
    const size_t suffix = std::string(".info").size();
    // Something must stand before the suffix: ".info" alone fails on its size, and "dir/.info" on
    // the slash in front of the suffix. The size test comes first because it keeps the index from
    // running below zero.
    return word.size() > suffix && word.ends_with(".info") && word[word.size() - suffix - 1] != '/';
}
// Only the suffix goes and a directory stays: "icons/x.info" becomes "icons/x". The launcher puts
// ".info" back when it builds the icon's file name, so a suffix left on here would be doubled.
std::string iconName(const std::string& word) {
    return isIconFile(word) ? word.substr(0, word.size() - std::string(".info").size()) : word;
}
// A word after --icon names an icon unless it is plainly a sound file or a
// playlist: one with such an extension, or a file that has no icon beside
// it. Those are left to be played.
bool namesIcon(const std::string& word) {
    struct stat st;
    // An icon beside the file wins over the extension: "song.wav" is an icon when "song.wav.info"
    // exists. A word that itself ends in ".info" counts by its name alone, without a look at the
    // disk.
    if (isIconFile(word) || ::stat((word + ".info").c_str(), &st) == 0) return true;
    // With no icon beside it, a word is still an icon's name when nothing is found at that path,
    // so a mistyped "foo" is taken as an icon and not as a file to play. An existing "foo" is
    // left, and so is "foo.wav" whether it exists or not.
    return !platform::hasSoundExtension(word) && !platform::hasPlaylistExtension(word) &&
           ::stat(word.c_str(), &st) != 0;
}

// The values of a row stand in the order of LaunchOption's fields, ending with the function that
// reads the option and returns whether that worked. Switches store and report in one expression:
// the assignment of true is itself the true returned. Rows that take a value return what the
// reader's helper says, so a refused value fails the option.
const LaunchOption kLaunchOptions[] = {
    {"--play", "FILE...", ValueCompletion::Word, OptionGroup::Source,
     "play sound files (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3)\n"
     "and playlists; a FIFO or - (standard input) is read\n"
     "once, as it comes",
     [](OptionReader& r) { return r.takePlayedFiles(); }},
    {"--loop", "", ValueCompletion::Word, OptionGroup::Source, "play the files again from the first after the last",
     [](OptionReader& r) { return r.options().playerOptions.loop = true; }},
    {"--capture", "[DEV]", ValueCompletion::CaptureDevice, OptionGroup::Source,
     "show live audio: by default what the computer plays\n"
     "(the default output's monitor, followed when the\n"
     "default changes), else DEV, named as --list-devices\n"
     "gives it (the sound server's name or its description)",
     [](OptionReader& r) {
         // The source is settled before a device is looked for, so a refused choice takes no
         // further word. --no-player makes the same call with false as its second argument.
         if (!r.chooseSource(Source::Capture, true)) return false;
         // DEV may be left out, so nothing is checked here and the option succeeds either way.
         r.optionalWord(&r.options().playerOptions.captureDevice);
         return true;
     }},
    {"--list-devices", "", ValueCompletion::Word, OptionGroup::Source,
     "list the capture devices (the sound server's name, a\n"
     "tab and the description) and exit",
     [](OptionReader& r) { return r.options().listDevices = true; }},
    {"--pcm", "PATH", ValueCompletion::FileOrStdin, OptionGroup::Source,
     "raw signed 16-bit little-endian stereo PCM from a FIFO,\n"
     "a file or - (standard input)",
     [](OptionReader& r) {
         // The order matters: && reads the path only once the source has been accepted.
         return r.chooseSource(Source::Pcm, true) &&
                r.path("a path (a FIFO, a file, or - for standard input)", &r.options().playerOptions.pcmPath);
     }},
    {"--rate", "N", ValueCompletion::Nothing, OptionGroup::Source, "sample rate of --pcm (default 44100)",
     [](OptionReader& r) {
         // The bounds stand both as numbers and in the text, so change them together. This row
         // stores the rate without choosing a source; --pcm does that.
         return r.number(8000, 384000, "a sample rate from 8000 to 384000", &r.options().playerOptions.rate);
     }},
    {"--demo", "", ValueCompletion::Word, OptionGroup::Source, "the built-in demo piece",
     [](OptionReader& r) { return r.chooseSource(Source::Demo, true); }},
    {"--no-player", "", ValueCompletion::Word, OptionGroup::Source, "start without a player",
     [](OptionReader& r) { return r.chooseSource(Source::Demo, false); }},
    {"--mute", "", ValueCompletion::Word, OptionGroup::Source, "keep the source silent",
     [](OptionReader& r) { return r.options().playerOptions.mute = true; }},
    {"--gain", "auto|off|DB", ValueCompletion::GainLevel, OptionGroup::Source,
     "the level of the picture: auto brings it to one\n"
     "brightness whatever the volume (rises slowly, falls\n"
     "fast; the default for --capture and --pcm), off leaves\n"
     "the sound's own (the default for files, the demo and\n"
     "--fast --pcm), DB adds DB decibels (-40 to 40); what\n"
     "is heard or recorded is not changed",
     [](OptionReader& r) { return r.gain(&r.options().playerOptions.gain); }},
    {"--headless", "", ValueCompletion::Word, OptionGroup::System, "no window on the display, even where there is one",
     [](OptionReader& r) { return r.options().headless = true; }},
    {"--display", "N", ValueCompletion::Nothing, OptionGroup::System,
     "open on display N (0 is the first); full screen goes\n"
     "to the display the window is on",
     [](OptionReader& r) { return r.number(0, 63, "a display number (0 is the first)", &r.options().display); }},
    {"--fast", "", ValueCompletion::Word, OptionGroup::System,
     "virtual time: render as fast as the machine allows and\n"
     "end with the sound (files, the demo, a --pcm stream; not\n"
     "with --capture); on a terminal a progress line shows the\n"
     "frame, the share done, the speed and the time left",
     [](OptionReader& r) { return r.options().fast = true; }},
    {"--frames", "N", ValueCompletion::Nothing, OptionGroup::System, "quit after N frames",
     [](OptionReader& r) { return r.number(1, 100000000, "a number of frames (1 or more)", &r.options().frames); }},
    {"--record", "FILE", ValueCompletion::RecordTarget, OptionGroup::System,
     "also write every frame, 15 a second: FILE.mp4, .mkv or\n"
     ".mov (H.264 with AAC sound), FILE.webm (VP9 with Opus\n"
     "sound), FILE.y4m (YUV4MPEG2, full range), - (YUV4MPEG2\n"
     "on standard output) or a PNG pattern such as\n"
     "frames/%05d.png; video files hold the sound of\n"
     "the source, also of --capture and --pcm",
     [](OptionReader& r) {
         // The row does not compare the name with the formats listed in its text. The name goes on
         // to startRecorder, and a failure there ends the run before the program is entered.
         return r.path(
             "a file (NAME.mp4, .mkv, .webm, .mov or .y4m, a PNG pattern such as frames/%05d.png, "
             "or - for standard output)",
             &r.options().record);
     }},
    {"--renderer", "soft|mesa", ValueCompletion::Renderer, OptionGroup::System,
     "how the GL library draws: soft, its own renderer, or\n"
     "mesa, Mesa through EGL (the GPU's driver, else\n"
     "llvmpipe); by default mesa where EGL offers a GPU,\n"
     "else soft (ZELMOR_RENDERER sets it too)",
     [](OptionReader& r) { return r.renderer(&r.options().renderer); }},
    {"--crf", "N", ValueCompletion::Nothing, OptionGroup::System,
     "quality of a video file: lower is better and larger\n"
     "(H.264 0 to 51, default 20; VP9 0 to 63, default 31)",
     [](OptionReader& r) {
         // One range serves both codecs, because --crf may be read before --record has named the
         // file. The upper bound is therefore VP9's 63: a value of 55 passes here even when the
         // file turns out to be an .mp4, whose scale ends at 51.
         return r.number(0, 63, "a quality from 0 (best) to 51 (H.264) or 63 (VP9)", &r.options().crf);
     }},
    {"--icon", "[NAME...]", ValueCompletion::IconName, OptionGroup::System,
     "start as from the program's icon, with the tool types\n"
     "of zelmor.info, of ~/.config/zelmor/zelmor.info and of\n"
     "each NAME.info",
     [](OptionReader& r) {
         // Set before any name is read, so --icon with no names still starts the program as from
         // its own icon.
         r.options().fromIcon = true;
         // Names are added in the order given, which is also their order in the start-up message.
         // With neither "a" nor "song.wav.info" on the disk, "--icon a b.info song.wav" adds "a"
         // and "b" and leaves song.wav to be played.
         for (const std::string& word : r.wordsWhile(namesIcon)) r.options().iconNames.push_back(iconName(word));
         return true;
     }},
    {"--help", "", ValueCompletion::Word, OptionGroup::System, "show this text and exit",
     [](OptionReader& r) { return r.options().help = true; }},
    {"--version", "", ValueCompletion::Word, OptionGroup::System, "show the version and exit",
     [](OptionReader& r) { return r.options().version = true; }},
};

// These rows have no reader, since the options are the program's own: a start from a shell passes
// it the whole command line unchanged.
const platform::ProgramOption kProgramOptions[] = {
    {"-w", true},     {"-h", true}, {"-l", true}, {"-t", true}, {"-fs", false},
    {"-back", false}, {"-r", true}, {"-g", true}, {"-b", true},
};

}  // namespace

// The span takes its length from the array, so a new row needs no count changed, and it stays
// valid as long as the process runs.
std::span<const platform::LaunchOption> platform::launchOptions() { return kLaunchOptions; }

std::span<const platform::ProgramOption> platform::programOptions() { return kProgramOptions; }
