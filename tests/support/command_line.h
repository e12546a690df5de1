// The words of a command line as the program's entry receives them: the
// program's name first, then the words, then the null end.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "exec_types.h"

struct CommandLine {
    std::vector<std::string> words;
    std::vector<char*> vector;
    explicit CommandLine(std::vector<std::string> w) : words(std::move(w)) {
        for (std::string& word : words) vector.push_back(word.data());
        vector.push_back(nullptr);
    }
    LONG count() const { return LONG(words.size()); }
};
