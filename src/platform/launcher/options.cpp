// Parsing of the launcher's long options, by the option table. Words that
// are not launcher options (the program's own "-w 800" and so on) are left
// alone: the program receives the whole command line unchanged and picks out
// its own. Bare words that name sound files or playlists are played as with
// --play.
#include "launcher/options.h"

#include <strings.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "launcher/bare_words.h"
#include "launcher/option_table.h"
#include "tinygl/renderers.h"

namespace {

// A lone "-" is not an option word, so path() can take it as a value. "-5" does count as one, so
// number() and gain() do not put the next word to this test.
bool isOptionWord(const char* word) { return word[0] == '-' && word[1] != '\0'; }

// A whole decimal number in [minimum, maximum].
bool parseNumber(const char* text, long minimum, long maximum, long* value) {
    // With empty text strtol leaves `end` at the terminator, and the test below would let it pass
    // as 0.
    if (!text || !*text) return false;
    // strtol sets errno on overflow but does not clear it; an old value left there would refuse a
    // good number.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // "12x" fails because `end` stops at the x. *value is written only once all the tests have
    // passed.
    if (errno != 0 || *end != '\0' || v < minimum || v > maximum) return false;
    *value = v;
    return true;
}

// The whole word must match, so "--frames=10" is not split at the "=" and finds nothing.
const platform::LaunchOption* findOption(const char* word) {
    for (const platform::LaunchOption& option : platform::launchOptions())
        if (!std::strcmp(word, option.name)) return &option;
    return nullptr;
}

// One entry of --help: the option and its value, then its lines beside them.
void addHelpEntry(std::string* text, const std::string& option, const char* help) {
    constexpr size_t kColumn = 21;
    std::string line = "  " + option;
    // The help starts after 21 characters: "  --frames N" has 12, so 9 blanks follow. An entry of
    // 21 or more gets a single blank and its first line starts further right.
    line.append(line.size() < kColumn ? kColumn - line.size() : 1, ' ');
    for (const char* c = help; *c; ++c) {
        line += *c;
        if (*c == '\n') line.append(kColumn, ' ');
    }
    *text += line;
    *text += '\n';
}

}  // namespace

// Names the option through word(), so a taker must call it before at_ moves on to a value.
bool platform::OptionReader::missing(const char* what) {
    *error_ = std::string("zelmor: ") + word() + " needs " + what;
    return false;
}

// Peeks at the next word and moves onto it only when it is accepted. A negative number is judged
// by the range alone, not mistaken for an option.
bool platform::OptionReader::number(long minimum, long maximum, const char* what, long* value) {
    const char* next = at_ + 1 < argc_ ? argv_[at_ + 1] : nullptr;
    if (!next || !parseNumber(next, minimum, maximum, value)) return missing(what);
    ++at_;
    return true;
}

// The cast loses nothing as long as the caller's bounds fit in an int, since the long version has
// already held v to them.
bool platform::OptionReader::number(long minimum, long maximum, const char* what, int* value) {
    long v = 0;
    if (!number(minimum, maximum, what, &v)) return false;
    *value = int(v);
    return true;
}

// Leaves at_ on the value itself, so that the next advance() reaches the word after it.
bool platform::OptionReader::path(const char* what, std::string* value) {
    const char* next = at_ + 1 < argc_ ? argv_[at_ + 1] : nullptr;
    if (!next || isOptionWord(next)) return missing(what);
    *value = argv_[++at_];
    return true;
}

bool platform::OptionReader::renderer(std::string* value) {
    const char* next = at_ + 1 < argc_ ? argv_[at_ + 1] : nullptr;
    if (!next || !platform::tinygl::rendererNamed(next)) return missing("a renderer: soft or mesa");
    *value = argv_[++at_];
    return true;
}

bool platform::OptionReader::gain(platform::PlayerGain* value) {
    constexpr double kMost = 40;
    const char* next = at_ + 1 < argc_ ? argv_[at_ + 1] : nullptr;
    if (!next) return missing("auto, off or a gain in decibels from -40 to 40");
    const std::string word = next;
    if (word == "auto" || word == "off") {
        // `decibels` keeps its earlier value here; it is set only together with Mode::Fixed.
        value->mode = word == "auto" ? PlayerGain::Mode::Auto : PlayerGain::Mode::Off;
    } else {
        char* end = nullptr;
        errno = 0;
        const double decibels = std::strtod(next, &end);
        // For "-6dB" strtod stops at "dB" and `end` is moved to the terminator, giving -6. The
        // form with a blank matches only when the shell passed it as one word, as in "-6 dB"
        // within quotes.
        if (end != next && (!strcasecmp(end, "dB") || !strcasecmp(end, " dB"))) end += std::strlen(end);
        // The range test is written as a negation so that "nan", which strtod accepts, is refused
        // too: both of its comparisons are false. `end == next` catches a word with no number,
        // such as a bare "dB".
        if (end == next || *end != '\0' || errno != 0 || !(decibels >= -kMost && decibels <= kMost))
            return missing("auto, off or a gain in decibels from -40 to 40");
        value->mode = PlayerGain::Mode::Fixed;
        value->decibels = decibels;
    }
    ++at_;
    return true;
}

// With no word to take, *value stays as the caller set it and at_ does not move.
void platform::OptionReader::optionalWord(std::string* value) {
    if (at_ + 1 < argc_ && !isOptionWord(argv_[at_ + 1])) *value = argv_[++at_];
}

std::vector<std::string> platform::OptionReader::words() {
    return wordsWhile([](const std::string&) { return true; });
}

// The word that ends the run is not consumed; parseLaunchOptions() sees it next. The result may be
// empty, which is left to the caller to judge.
std::vector<std::string> platform::OptionReader::wordsWhile(bool (*wanted)(const std::string& word)) {
    std::vector<std::string> taken;
    while (at_ + 1 < argc_ && !isOptionWord(argv_[at_ + 1]) && wanted(argv_[at_ + 1])) taken.push_back(argv_[++at_]);
    return taken;
}

bool platform::OptionReader::chooseSource(platform::PlayerOptions::Source source, bool player) {
    // A second choice fails even when it names the same source again.
    if (sourceChosen_) {
        *error_ = std::string("zelmor: ") + word() + ": only one audio source can be chosen";
        return false;
    }
    sourceChosen_ = true;
    options_->player = player;
    options_->playerOptions.source = source;
    return true;
}

bool platform::OptionReader::takePlayedFiles() {
    // In "a.wav --play b.wav" the bare word has already chosen the files source, so --play joins
    // it instead of failing. A second --play finds playGiven_ set, goes through chooseSource() and
    // is refused.
    if (!(bareWordChose_ && !playGiven_) && !chooseSource(PlayerOptions::Source::Files, true)) return false;
    playGiven_ = true;
    std::vector<std::string> words = this->words();
    // When no word was taken at_ is still on --play, so the message names the option.
    if (words.empty()) return missing("one or more sound files or playlists");
    for (const std::string& word : words)
        if (!platform::takePlayedWord(word, &options_->playerOptions.files, error_)) return false;
    return true;
}

// Its files are played as with --play, which it chooses unless --play did.
bool platform::OptionReader::takeBareWord() {
    // Collected apart from the options, so that a word refused below adds nothing to the list.
    std::vector<std::string> files;
    if (!platform::takeBareWord(word(), &files, error_)) return false;
    if (files.empty()) return true;  // a word passed over
    // Bare words may follow --play or other bare words, as these share the files source; after any
    // other source they are an error.
    if (sourceChosen_ && options_->playerOptions.source != platform::PlayerOptions::Source::Files) {
        *error_ = std::string("zelmor: ") + word() + ": a sound file, but only one audio source can be chosen";
        return false;
    }
    options_->playerOptions.files.insert(options_->playerOptions.files.end(), files.begin(), files.end());
    // Must come before sourceChosen_ is set. Otherwise bareWordChose_ would stay false and a later
    // --play would be refused as a second source.
    if (!sourceChosen_) bareWordChose_ = true;
    sourceChosen_ = true;
    options_->player = true;
    options_->playerOptions.source = platform::PlayerOptions::Source::Files;
    return true;
}

bool platform::OptionReader::atProgramValue() const { return platform::isProgramValue(argc_, argv_, at_); }

bool platform::parseLaunchOptions(int argc, char** argv, platform::LaunchOptions* options, std::string* error) {
    OptionReader reader(argc, argv, options, error);
    // at_ starts at 0, the program's name, so the first advance() reaches the first real word.
    while (reader.advance()) {
        const char* word = reader.word();
        // In "-w 800" the 800 is the value of a program option and must not be tried as a sound
        // file.
        if (word[0] != '-' && !reader.atProgramValue()) {
            if (!reader.takeBareWord()) return false;
            continue;
        }
        // Also passes over "-", a bare "--" and negative program values such as the -5 in "-l -5".
        // "--" does not end the options: words after it are parsed as before.
        if (std::strncmp(word, "--", 2) != 0 || word[2] == '\0') continue;  // the program's
        const platform::LaunchOption* option = findOption(word);
        if (!option) {
            *error = std::string("zelmor: unknown option ") + word + " (see zelmor --help)";
            return false;
        }
        // The taker starts on the option and leaves the reader on the last word it consumed.
        if (!option->take(reader)) return false;
    }
    // Checked after the loop because the two options may come in either order.
    if (options->fast && options->player && options->playerOptions.source == PlayerOptions::Source::Capture) {
        *error = "zelmor: --fast cannot be used with --capture: live sound comes only as fast as it is played";
        return false;
    }
    // This asks only that some recording was named; startRecorder() refuses --crf when the target
    // is not a video file.
    if (options->crf >= 0 && options->record.empty()) {
        *error = "zelmor: --crf needs --record with a video file (NAME.mp4, .mkv, .webm or .mov)";
        return false;
    }
    return true;
}

std::string platform::helpText() {
    std::string text = R"(Usage: zelmor [OPTION...] [PROGRAM OPTION...] [FILE...]
A real-time 3D audio visualiser: a 50 by 50 grid whose heights follow the
loudness of the music, spun by its energy, with a turning logo.
)";
    auto addGroup = [&](platform::OptionGroup group) {
        // Each group walks the whole table, so rows keep their table order within a group even
        // where the groups are mixed.
        for (const platform::LaunchOption& option : platform::launchOptions()) {
            if (option.group != group) continue;
            std::string shown = option.name;
            if (*option.value) shown += std::string(" ") + option.value;
            addHelpEntry(&text, shown, option.help);
        }
    };
    text += "\nAudio source (one at a time; the built-in demo, repeated, when none is named):\n";
    // Bare words are taken by takeBareWord() and not through a row's `take`, so their entry is
    // written by hand.
    addHelpEntry(&text, "FILE...",
                 "play sound files or playlists (.m3u, .m3u8, .pls) in\n"
                 "order and quit at the end of the last");
    addGroup(platform::OptionGroup::Source);
    text += "System:\n";
    addGroup(platform::OptionGroup::System);
    text += R"(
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

On the desktop: the media keys and controls (MPRIS, e.g. playerctl) play,
pause, stop, skip and seek files and the demo; a sound file or playlist
dropped on the window plays now.
)";
    return text;
}
