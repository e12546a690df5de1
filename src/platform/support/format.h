// The platform's one printf engine, for VPrintf and the requesters' texts.
// The arguments are 32-bit words in memory, one per conversion (also for a
// "*" width or precision); a %s argument is the 32-bit address of a string
// (address_map.h). Understands the flags "-+ 0#", a width and a precision
// (also "*"), the sizes "l" and "h" (every argument is 32 bits anyway), the
// conversions d i u x X o c s and "%%". Anything else is printed as it stands.
#pragma once
#include <string>

namespace platform {
// Where the next argument word is; null: there are no arguments.
struct FormatArguments {
    const unsigned char* next = nullptr;
};

struct FormatStyle {
    // Without arguments the text stands as it is ("%%" still gives "%"),
    // instead of each conversion taking a zero. The requesters do this.
    bool verbatimWithoutArguments = false;
    // What a %s whose address resolves to nothing prints.
    const char* nullString = "";
};

// `format` with its conversions filled in from `arguments`, which moves on
// past the words it used (texts that share one argument list are formatted
// one after the other). Any task may call it.
std::string formatText(const char* format, FormatArguments& arguments, const FormatStyle& style = {});
}  // namespace platform
