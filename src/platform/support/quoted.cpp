/*
 * Turns raw bytes into printable text; quoted and shortened both pass theirs through escaped.
 */
#include "support/quoted.h"

#include <cstdio>

std::string platform::escaped(std::string_view text) {
    std::string out;
    // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative and fall under the
    // control character test.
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

std::string platform::quoted(const char* text) {
    if (!text) return "null";
    // Appended, not '"' + ... + '"': GCC 12 warns falsely (-Wrestrict) on that in Release.
    std::string out = "\"";
    out += escaped(text);
    out += '"';
    return out;
}

std::string platform::shortened(std::string_view text, size_t most) {
    if (text.size() <= most) return escaped(text);
    // Not inside a UTF-8 sequence: back to the start of the character.
    size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    // Cutting comes before escaping, so no escape is split, but the result can exceed `most`. With
    // `most` 4, "abcéd" has the second byte of é at index 4, so the cut moves back to 3 and gives
    // "abc...".
    std::string out = escaped(text.substr(0, cut));
    out += "...";
    return out;
}
