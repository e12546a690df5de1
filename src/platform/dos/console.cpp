// VPrintf: the console print, formatted by the platform's printf engine
// (support/format.h): the arguments are an array of 32-bit values, a %s
// argument the 32-bit address of a string. It prints on standard error.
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
    // The program's console is standard error: its lines are reports, and
    // standard output may carry a recording.
    const size_t written = std::fwrite(text.data(), 1, text.size(), stderr);
    if (std::fflush(stderr) != 0 || written != text.size()) return -1;
    return LONG(written);
}
