// The journal's one way of writing a text: in double quotes, with \n, \t,
// \r, \" and \\ escaped and every other control character as \xNN, so that a
// journal line is always one printable line.
#pragma once
#include <string>
#include <string_view>

namespace platform {
// `text` escaped, without the quotes. Any task may call it.
std::string escaped(std::string_view text);
// `text` escaped and in double quotes; a null text as null. Any task.
std::string quoted(const char* text);
// `text` escaped, and cut to its first `most` bytes with "..." after them
// when it is longer: a name the user gave, fit for a one-line message
// however long or odd it is. Any task.
std::string shortened(std::string_view text, size_t most = 96);
}  // namespace platform
