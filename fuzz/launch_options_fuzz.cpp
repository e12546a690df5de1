// The launcher's option parser on any command line: the input is split into
// words at NUL bytes (as the words of argv), parsed, and parsed again from
// the start with the first word dropped, so both a word and the value after
// it are tried in every position.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/options.h"

namespace {

void parse(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    platform::LaunchOptions options;
    std::string error;
    if (!platform::parseLaunchOptions(int(argv.size() - 1), argv.data(), &options, &error) && error.empty())
        __builtin_trap();  // a refusal always says why
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words = {"zelmor"};
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word += char(data[i]);
        }
    }
    if (!word.empty()) words.push_back(word);
    parse(words);
    if (words.size() > 1) {
        words.erase(words.begin() + 1);
        parse(words);
    }
    return 0;
}
