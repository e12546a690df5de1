// VPrintf: the console print, formatted by the platform's printf engine
// (support/format.h): the arguments are an array of 32-bit values, a %s
// argument the 32-bit address of a string.
#include <cstdio>
#include <string>

#include "dos.h"
#include "support/format.h"
#include "support/journal.h"
#include "support/quoted.h"

LONG VPrintf(CONST_STRPTR formatString, const void* args) {
    if (!formatString) return -1;
    platform::FormatArguments arguments{static_cast<const unsigned char*>(args)};
    const std::string text = platform::formatText(formatString, arguments);
    if (journal::on()) journal::record("VPrintf(\"" + platform::escaped(text) + "\")");
    const size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || written != text.size()) return -1;
    return LONG(written);
}
