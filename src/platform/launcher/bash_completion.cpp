// The bash completion script, written from the option tables: every option
// is offered, and the word after one is completed by what its value is.
// What it offers reaches the command line quoted: files through bash's own
// file name quoting, device names quoted here.
#include <map>
#include <string>

#include "launcher/option_table.h"

namespace {

using platform::ValueCompletion;

// The case branch for the word after the options of one kind.
const char* completionOf(ValueCompletion kind) {
    switch (kind) {
        case ValueCompletion::Word: return nullptr;
        case ValueCompletion::Nothing: return "            return ;;  # a number\n";
        case ValueCompletion::RecordTarget:
            return "            COMPREPLY=($(compgen -f -X '!*.@(y4m|mp4|mkv|webm|mov)' -- \"$cur\") $(compgen -d -- "
                   "\"$cur\") "
                   "- )\n"
                   "            compopt -o filenames 2>/dev/null\n"
                   "            return ;;\n";
        case ValueCompletion::FileOrStdin:
            return "            COMPREPLY=($(compgen -f -- \"$cur\") -)\n"
                   "            compopt -o filenames 2>/dev/null\n"
                   "            return ;;\n";
        case ValueCompletion::CaptureDevice:
            // A line of the listing is a device's name, or the sound server's
            // name of it, a tab and its description: both are offered. Names
            // hold spaces and other characters the shell reads: each is
            // offered quoted, matched against the word typed so far unquoted.
            return "            local name description device typed=${cur//\\\\/}\n"
                   "            typed=${typed#[\\\"\\']}\n"
                   "            while IFS=$'\\t' read -r name description; do\n"
                   "                for device in \"$name\" \"$description\"; do\n"
                   "                    [[ -n $device && $device == \"$typed\"* ]] && COMPREPLY+=(\"$(printf '%q' "
                   "\"$device\")\")\n"
                   "                done\n"
                   "            done < <(zelmor --list-devices 2>/dev/null)\n"
                   "            return ;;\n";
        case ValueCompletion::GainLevel:
            return "            COMPREPLY=($(IFS=' '; compgen -W 'auto off' -- \"$cur\"))\n"
                   "            return ;;\n";
        case ValueCompletion::Renderer:
            return "            COMPREPLY=($(IFS=' '; compgen -W 'soft mesa' -- \"$cur\"))\n"
                   "            return ;;\n";
        case ValueCompletion::IconName:
            return "            COMPREPLY=($(compgen -f -X '!*.info' -- \"$cur\" | sed 's/\\.info$//'))\n"
                   "            compopt -o filenames 2>/dev/null\n"
                   "            return ;;\n";
    }
    return nullptr;
}

}  // namespace

std::string platform::bashCompletion() {
    // The options whose values complete alike share one branch; the
    // program's options that take a value are numbers.
    std::map<ValueCompletion, std::string> branches;
    std::string numbers;
    for (const platform::ProgramOption& option : platform::programOptions())
        if (option.takesValue) numbers += (numbers.empty() ? "" : "|") + std::string(option.name);
    branches[ValueCompletion::Nothing] = numbers;
    for (const platform::LaunchOption& option : platform::launchOptions()) {
        if (option.completion == ValueCompletion::Word) continue;
        std::string& names = branches[option.completion];
        names += (names.empty() ? "" : "|") + std::string(option.name);
    }
    std::string offered;
    for (const platform::LaunchOption& option : platform::launchOptions()) offered += std::string(option.name) + " ";
    for (const platform::ProgramOption& option : platform::programOptions()) offered += std::string(option.name) + " ";
    offered.pop_back();

    std::string script =
        "# bash completion for zelmor: its options, and sound files and playlists\n"
        "# for the words that are not options. Written by the build from the\n"
        "# launcher's option table.\n"
        "_zelmor() {\n"
        "    local cur prev IFS=$'\\n'\n"
        "    cur=${COMP_WORDS[COMP_CWORD]}\n"
        "    prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    COMPREPLY=()\n"
        "    shopt -s extglob\n"
        "    local "
        "sounds='@(wav|WAV|aif|aiff|AIFF|flac|FLAC|ogg|OGG|oga|opus|mp3|MP3|au|caf|w64|m3u|m3u8|pls|M3U|PLS)'\n"
        "    case $prev in\n";
    for (const auto& [kind, names] : branches) {
        script += "        " + names + ")\n";
        script += completionOf(kind);
    }
    script +=
        "    esac\n"
        "    if [[ $cur == -* ]]; then\n"
        "        COMPREPLY=($(IFS=' '; compgen -W '" +
        offered +
        "' -- \"$cur\"))\n"
        "        return\n"
        "    fi\n"
        "    COMPREPLY=($(compgen -f -X \"!*.$sounds\" -- \"$cur\") $(compgen -d -- \"$cur\"))\n"
        "    compopt -o filenames 2>/dev/null\n"
        "}\n"
        "complete -F _zelmor zelmor\n";
    return script;
}
