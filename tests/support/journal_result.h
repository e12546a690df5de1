// The result a journal line reports after " -> ", or "" when it reports none.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "support/journal_lines.h"

inline std::string resultOf(const std::string& line) {
    const size_t at = line.rfind(" -> ");
    return at == std::string::npos ? std::string() : line.substr(at + 4);
}

// The journal's name of the GL context created last ("ctx3"), read from its
// glCreateContext line, or "" when none was: tests name a context by what it
// is, never by a number that depends on what the process made before.
inline std::string createdContext() {
    const std::vector<std::string> lines = journal::linesStartingWith("glCreateContext() -> ");
    return lines.empty() ? "" : lines.back().substr(std::strlen("glCreateContext() -> "));
}

// How many journal lines start with `prefix`.
inline size_t journalCount(const std::string& prefix) { return journal::linesStartingWith(prefix).size(); }
