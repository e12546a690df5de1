/*
 * Expands a printf-style text by rebuilding each conversion as a small spec and letting snprintf
 * format it with one value. formatText walks the text, take pulls words from the caller's argument
 * cursor and appendFormatted adds the result. The cursor moves in place, so words must be taken in
 * their order in memory: width, precision, then value.
 */
#include "support/format.h"

#include <cstdio>
#include <cstring>

#include "address_map.h"

namespace {
// One conversion of `spec` with `value`, however wide the field is.
template <typename T>
void appendFormatted(std::string& out, const std::string& spec, T value) {
    // The first call only measures; the extra byte below holds the terminator, which the last
    // resize drops.
    const int n = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (n <= 0) return;
    std::string piece(size_t(n) + 1, '\0');
    std::snprintf(piece.data(), piece.size(), spec.c_str(), value);
    piece.resize(size_t(n));
    out += piece;
}

ULONG take(platform::FormatArguments& arguments) {
    if (!arguments.next) return 0;
    ULONG v;
    std::memcpy(&v, arguments.next, sizeof v);
    arguments.next += sizeof v;
    return v;
}
}  // namespace

std::string platform::formatText(const char* f, FormatArguments& args, const FormatStyle& style) {
    std::string out;
    if (!f) return out;
    const bool verbatim = style.verbatimWithoutArguments && !args.next;
    while (*f) {
        if (*f != '%') {
            out += *f++;
            continue;
        }
        const char* start = f++;
        if (*f == '%') {
            out += '%';
            ++f;
            continue;
        }
        if (verbatim) {
            // Only the percent sign is added here; the rest of the conversion follows as ordinary
            // characters.
            out += '%';
            continue;
        }
        std::string spec = "%";
        while (*f && std::strchr("-+ 0#", *f)) spec += *f++;
        auto number = [&] {
            if (*f == '*') {
                // The word becomes digits in the spec: 8 turns "%*d" into "%8d", and a width of -8
                // gives "%-8d", which aligns left.
                spec += std::to_string(LONG(take(args)));
                ++f;
            }
            while (*f >= '0' && *f <= '9') spec += *f++;
        };
        number();
        if (*f == '.') {
            spec += *f++;
            number();
        }
        while (*f == 'l' || *f == 'h') ++f;  // every argument is 32 bits
        const char conversion = *f ? *f++ : '\0';
        switch (conversion) {
            case 'd':
            case 'i': appendFormatted(out, spec + "d", int(LONG(take(args)))); break;
            case 'u':
            case 'x':
            case 'X':
            case 'o': appendFormatted(out, spec + conversion, unsigned(take(args))); break;
            case 'c': appendFormatted(out, spec + "c", int(UBYTE(take(args)))); break;
            case 's': {
                const char* s = static_cast<const char*>(ResolveAddress(take(args)));
                appendFormatted(out, spec + "s", s ? s : style.nullString);
                break;
            }
            case '%': out += '%'; break;
            default:  // not a conversion: print it as it stands
                // Copies from the percent sign through the unknown letter, so "%5q" comes out
                // unchanged; a text that ends inside a conversion lands here too.
                out.append(start, f);
        }
    }
    return out;
}
