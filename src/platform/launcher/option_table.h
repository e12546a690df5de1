// The launcher's options as one table: the parser, --help and the shell's
// completion all read it, so an option is added by adding its row (and its
// paragraph in the manual page, which a test holds to the table).
#pragma once
#include <span>
#include <string>
#include <vector>

#include "launcher/options.h"

namespace platform {

// What the shell offers for the word after an option.
enum class ValueCompletion {
    Word,  // the option takes no value of its own: the next word is any word
    Nothing,  // a number: nothing to offer
    RecordTarget,  // a recording's file (by its formats), a folder, or "-"
    FileOrStdin,  // any file, or "-"
    CaptureDevice,  // a capture device's name
    IconName,  // an icon, named by its .info file without the suffix
    GainLevel,  // auto, off or a number of decibels
    Renderer,  // the GL library's renderers by name
};

// The part of --help an option is listed in.
enum class OptionGroup { Source, System };

class OptionReader;

// One launcher option.
struct LaunchOption {
    const char* name;  // "--frames"
    const char* value;  // the value's name in --help ("N", "FILE...", "[DEV]"); "" for none
    ValueCompletion completion;
    OptionGroup group;
    const char* help;  // its lines in --help, '\n' between them
    // Takes the option (and its values) at reader.word(); false, with the
    // message in reader's error, for a missing or wrong value.
    bool (*take)(OptionReader& reader);
};

// Every launcher option, in the order --help lists them within a group.
std::span<const platform::LaunchOption> launchOptions();

// One of the program's own options, which the launcher leaves alone but
// knows of: the word after one that takes a value is that value (never a
// bare word), and the shell offers them with the launcher's.
struct ProgramOption {
    const char* name;
    bool takesValue;
};
std::span<const platform::ProgramOption> programOptions();

// What a row's take sees: the command line at the option word, the options
// being filled, and the choice of audio source so far. Each taker moves past
// the words it consumes.
class OptionReader {
public:
    OptionReader(int argc, char** argv, platform::LaunchOptions* options, std::string* error)
        : argc_(argc), argv_(argv), options_(options), error_(error) {}

    platform::LaunchOptions& options() { return *options_; }
    const char* word() const { return argv_[at_]; }

    // The next word as a whole decimal number in [minimum, maximum]; else an
    // error that the option needs `what`.
    bool number(long minimum, long maximum, const char* what, long* value);
    bool number(long minimum, long maximum, const char* what, int* value);
    // The next word, which may not look like an option.
    bool path(const char* what, std::string* value);
    // The next word when it does not look like an option.
    void optionalWord(std::string* value);
    // The next word as a gain: auto, off, or decibels (a number, perhaps
    // negative, from -40 to 40, "dB" after it or not).
    bool gain(platform::PlayerGain* value);
    // The next word as the name of one of the GL library's renderers.
    bool renderer(std::string* value);
    // Every following word up to the next that looks like an option.
    std::vector<std::string> words();
    // The following words up to the first that looks like an option or
    // fails `wanted`.
    std::vector<std::string> wordsWhile(bool (*wanted)(const std::string& word));
    // Chooses the audio source (and whether there is a player at all); only
    // one option may choose it.
    bool chooseSource(platform::PlayerOptions::Source source, bool player);
    // --play: the files source, chosen by it unless bare words already chose
    // it; then its files, at least one.
    bool takePlayedFiles();
    // A bare word (a sound file or a playlist) at the current word.
    bool takeBareWord();
    // The error "<option> needs <what>"; returns false.
    bool missing(const char* what);

    // Moves to the next word of the command line; false past the end.
    bool advance() { return ++at_ < argc_; }
    bool atProgramValue() const;

private:
    int argc_;
    char** argv_;
    platform::LaunchOptions* options_;
    std::string* error_;
    int at_ = 0;
    bool sourceChosen_ = false;
    bool bareWordChose_ = false;  // the files source, by a bare word before any --play
    bool playGiven_ = false;
};

// The bash completion script for zelmor, from the tables above.
std::string bashCompletion();

}  // namespace platform
