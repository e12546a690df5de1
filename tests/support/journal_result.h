// The result a journal line reports after " -> ", or "" when it reports none.
#pragma once
#include <string>

inline std::string resultOf(const std::string& line) {
    const size_t at = line.rfind(" -> ");
    return at == std::string::npos ? std::string() : line.substr(at + 4);
}
