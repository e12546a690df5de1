// VPrintf: the console print. The arguments are an array of 32-bit values;
// a %s argument is the 32-bit address of a string (see address_map.h).
// Understands flags "-+ 0#", a width and precision (also "*"), the "l"
// size, and the conversions d i u x X o c s %.
#include <cstdio>
#include <cstring>
#include <string>

#include "dos.h"
#include "address_map.h"
#include "support/journal.h"

namespace {
std::string escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                } else {
                    out += char(c);
                }
        }
    }
    return out;
}

// One conversion of `spec` with `value`, however wide the field is.
template <typename T>
void appendFormatted(std::string& out, const std::string& spec, T value) {
    const int n = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (n <= 0) return;
    std::string piece(size_t(n) + 1, '\0');
    std::snprintf(piece.data(), piece.size(), spec.c_str(), value);
    piece.resize(size_t(n));
    out += piece;
}

struct Args {
    const unsigned char* next;
    ULONG take() {
        if (!next) return 0;
        ULONG v;
        std::memcpy(&v, next, sizeof v);
        next += sizeof v;
        return v;
    }
};

std::string format(const char* f, const void* argArray) {
    Args args{static_cast<const unsigned char*>(argArray)};
    std::string out;
    while (*f) {
        if (*f != '%') {
            out += *f++;
            continue;
        }
        const char* start = f++;
        std::string spec = "%";
        while (*f && std::strchr("-+ 0#", *f)) spec += *f++;
        auto number = [&] {
            if (*f == '*') {
                spec += std::to_string(LONG(args.take()));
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
            case 'i':
                appendFormatted(out, spec + "d", int(LONG(args.take())));
                break;
            case 'u':
            case 'x':
            case 'X':
            case 'o':
                appendFormatted(out, spec + conversion, unsigned(args.take()));
                break;
            case 'c':
                appendFormatted(out, spec + "c", int(UBYTE(args.take())));
                break;
            case 's': {
                const char* s = static_cast<const char*>(ResolveAddress(args.take()));
                appendFormatted(out, spec + "s", s ? s : "");
                break;
            }
            case '%':
                out += '%';
                break;
            default:  // not a conversion: print it as it stands
                out.append(start, f);
        }
    }
    return out;
}
}  // namespace

LONG VPrintf(CONST_STRPTR formatString, const void* args) {
    if (!formatString) return -1;
    const std::string text = format(formatString, args);
    if (journal::on()) journal::record("VPrintf(\"" + escaped(text) + "\")");
    const size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || written != text.size()) return -1;
    return LONG(written);
}
