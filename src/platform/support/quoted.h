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
}  // namespace platform
