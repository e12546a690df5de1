// Parsing of the launcher's long options. Words that are not launcher
// options (the program's own "-w 800" and so on) are left alone: the program
// receives the whole command line unchanged and picks out its own. Bare
// words that name sound files or playlists are played as with --play.
#include "launcher/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "launcher/bare_words.h"

namespace {

bool isOptionWord(const char* word) { return word[0] == '-' && word[1] != '\0'; }

// An icon may be named by its file: "x.info" is the icon "x".
std::string iconName(const std::string& word) {
    const std::string suffix = ".info";
    const bool isFile = word.size() > suffix.size() &&
                        word.compare(word.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                        word[word.size() - suffix.size() - 1] != '/';
    return isFile ? word.substr(0, word.size() - suffix.size()) : word;
}

// A whole decimal number in [minimum, maximum].
bool parseNumber(const char* text, long minimum, long maximum, long* value) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < minimum || v > maximum) return false;
    *value = v;
    return true;
}

bool chooseSource(platform::LaunchOptions* options, platform::PlayerOptions::Source source, bool player,
                  const char* name, bool* chosen, std::string* error) {
    if (*chosen) {
        *error = std::string("zelmor: ") + name + ": only one audio source can be chosen";
        return false;
    }
    *chosen = true;
    options->player = player;
    options->playerOptions.source = source;
    return true;
}

// A bare word: its files are played as with --play, which it chooses unless
// --play did.
bool chooseBareWord(platform::LaunchOptions* options, const char* word, bool* chosen, bool* bareWordChose,
                    std::string* error) {
    std::vector<std::string> files;
    if (!platform::takeBareWord(word, &files, error)) return false;
    if (*chosen && options->playerOptions.source != platform::PlayerOptions::Source::Files) {
        *error = std::string("zelmor: ") + word + ": a sound file, but only one audio source can be chosen";
        return false;
    }
    options->playerOptions.files.insert(options->playerOptions.files.end(), files.begin(), files.end());
    if (!*chosen) *bareWordChose = true;
    *chosen = true;
    options->player = true;
    options->playerOptions.source = platform::PlayerOptions::Source::Files;
    return true;
}

}  // namespace

bool platform::parseLaunchOptions(int argc, char** argv, platform::LaunchOptions* options, std::string* error) {
    bool sourceChosen = false;
    bool bareWordChose = false;  // the files source, by a bare word before any --play
    bool playGiven = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (word[0] != '-' && !platform::isProgramValue(argc, argv, i)) {
            if (!chooseBareWord(options, word, &sourceChosen, &bareWordChose, error)) return false;
            continue;
        }
        if (std::strncmp(word, "--", 2) != 0 || word[2] == '\0') continue;  // the program's
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        auto missing = [&](const char* what) {
            *error = std::string("zelmor: ") + word + " needs " + what;
            return false;
        };
        if (!std::strcmp(word, "--help")) {
            options->help = true;
        } else if (!std::strcmp(word, "--version")) {
            options->version = true;
        } else if (!std::strcmp(word, "--list-devices")) {
            options->listDevices = true;
        } else if (!std::strcmp(word, "--headless")) {
            options->headless = true;
        } else if (!std::strcmp(word, "--display")) {
            long display = 0;
            if (!next || !parseNumber(next, 0, 63, &display)) return missing("a display number (0 is the first)");
            options->display = int(display);
            ++i;
        } else if (!std::strcmp(word, "--fast")) {
            options->fast = true;
        } else if (!std::strcmp(word, "--mute")) {
            options->playerOptions.mute = true;
        } else if (!std::strcmp(word, "--loop")) {
            options->playerOptions.loop = true;
        } else if (!std::strcmp(word, "--icon")) {
            options->fromIcon = true;
            while (i + 1 < argc && !isOptionWord(argv[i + 1])) options->iconNames.push_back(iconName(argv[++i]));
        } else if (!std::strcmp(word, "--frames")) {
            if (!next || !parseNumber(next, 1, 100000000, &options->frames))
                return missing("a number of frames (1 or more)");
            ++i;
        } else if (!std::strcmp(word, "--record")) {
            if (!next || isOptionWord(next))
                return missing(
                    "a file (NAME.mp4, .mkv, .webm, .mov or .y4m, a PNG pattern such as frames/%05d.png, "
                    "or - for standard output)");
            options->record = argv[++i];
        } else if (!std::strcmp(word, "--crf")) {
            long crf = 0;
            if (!next || !parseNumber(next, 0, 63, &crf))
                return missing("a quality from 0 (best) to 51 (H.264) or 63 (VP9)");
            options->crf = int(crf);
            ++i;
        } else if (!std::strcmp(word, "--rate")) {
            long rate = 0;
            if (!next || !parseNumber(next, 8000, 384000, &rate)) return missing("a sample rate from 8000 to 384000");
            options->playerOptions.rate = int(rate);
            ++i;
        } else if (!std::strcmp(word, "--play")) {
            if (!(bareWordChose && !playGiven) &&
                !chooseSource(options, PlayerOptions::Source::Files, true, word, &sourceChosen, error))
                return false;
            playGiven = true;
            size_t before = options->playerOptions.files.size();
            while (i + 1 < argc && !isOptionWord(argv[i + 1])) options->playerOptions.files.push_back(argv[++i]);
            if (options->playerOptions.files.size() == before) return missing("one or more sound files");
        } else if (!std::strcmp(word, "--capture")) {
            if (!chooseSource(options, platform::PlayerOptions::Source::Capture, true, word, &sourceChosen, error))
                return false;
            if (next && !isOptionWord(next)) options->playerOptions.captureDevice = argv[++i];
        } else if (!std::strcmp(word, "--pcm")) {
            if (!chooseSource(options, platform::PlayerOptions::Source::Pcm, true, word, &sourceChosen, error))
                return false;
            if (!next || isOptionWord(next)) return missing("a path (a FIFO, a file, or - for standard input)");
            options->playerOptions.pcmPath = argv[++i];
        } else if (!std::strcmp(word, "--demo")) {
            if (!chooseSource(options, platform::PlayerOptions::Source::Demo, true, word, &sourceChosen, error))
                return false;
        } else if (!std::strcmp(word, "--no-player")) {
            if (!chooseSource(options, platform::PlayerOptions::Source::Demo, false, word, &sourceChosen, error))
                return false;
        } else {
            *error = std::string("zelmor: unknown option ") + word + " (see zelmor --help)";
            return false;
        }
    }
    if (options->fast && options->player && options->playerOptions.source == PlayerOptions::Source::Capture) {
        *error = "zelmor: --fast cannot be used with --capture: live sound comes only as fast as it is played";
        return false;
    }
    if (options->crf >= 0 && options->record.empty()) {
        *error = "zelmor: --crf needs --record with a video file (NAME.mp4, .mkv, .webm or .mov)";
        return false;
    }
    return true;
}

std::string platform::helpText() {
    return R"(Usage: zelmor [OPTION...] [PROGRAM OPTION...] [FILE...]
A real-time 3D audio visualiser: a 50 by 50 grid whose heights follow the
loudness of the music, spun by its energy, with a turning logo.

Audio source (one at a time; the built-in demo, repeated, when none is named):
  FILE...            play sound files or playlists (.m3u, .m3u8, .pls) in
                     order and quit at the end of the last
  --play FILE...     play sound files (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3);
                     a FIFO or - (standard input) is read once, as it comes
  --loop             play the files again from the first after the last
  --capture [DEV]    show live audio (by default what the computer plays)
  --list-devices     list the capture devices and exit
  --pcm PATH         raw signed 16-bit little-endian stereo PCM from a FIFO,
                     a file or - (standard input)
  --rate N           sample rate of --pcm (default 44100)
  --demo             the built-in demo piece
  --no-player        start without a player
  --mute             keep the source silent
System:
  --headless         no window on the display, even where there is one
  --display N        open on display N (0 is the first); full screen goes
                     to the display the window is on
  --fast             virtual time: render as fast as the machine allows and
                     end with the sound (files, the demo, a --pcm stream; not
                     with --capture); on a terminal a progress line shows the
                     frame, the share done, the speed and the time left
  --frames N         quit after N frames
  --record FILE      also write every frame, 15 a second: FILE.mp4, .mkv or
                     .mov (H.264 with AAC sound), FILE.webm (VP9 with Opus
                     sound), FILE.y4m (YUV4MPEG2, full range), - (YUV4MPEG2
                     on standard output) or a PNG pattern such as
                     frames/%05d.png; video files hold the sound of
                     files, the demo and (with --fast) a --pcm stream
  --crf N            quality of a video file: lower is better and larger
                     (H.264 0 to 51, default 20; VP9 0 to 63, default 31)
  --icon [NAME...]   start as from the program's icon, with the tool types
                     of zelmor.info and of each NAME.info
  --help             show this text and exit
  --version          show the version and exit

Program options:
  -w N  -h N         window width and height (default 640 by 480)
  -l N  -t N         window left and top edge (default 0, 0)
  -fs                full-screen on a screen of its own
  -back              backdrop window
  -r N  -g N  -b N   clear colour, 0 to 255 each (default black)
Tool types (in NAME.info, one a line): X=N Y=N WIDTH=N HEIGHT=N (10 to
3000), BACKDROP, FULLSCREEN, RED=N GREEN=N BLUE=N.

Keys and mouse:
  f / d, wheel       zoom in / out        c / v    tilt
  x / z              turn                 drag     turn and tilt
  l                  logo on or off       r        spin on or off
  b                  backdrop window on or off (windowed mode)
  TAB                full-screen on or off
  ESC                quit (also the window's close button and Ctrl-C)
)";
}
