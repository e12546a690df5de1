// StrToLong: decimal text to a signed 32-bit number, saturating at the
// limits of the range.
#include "dos.h"

LONG StrToLong(CONST_STRPTR string, LONG* value) {
    if (value) *value = 0;
    if (!string) return -1;
    const char* p = string;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return -1;
    // Accumulate the magnitude, stopping growth once past the range.
    const uint64_t limit = negative ? 2147483648u : 2147483647u;
    uint64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (magnitude <= limit) magnitude = magnitude * 10 + uint64_t(*p - '0');
    if (magnitude > limit) magnitude = limit;
    if (value) *value = negative ? LONG(-int64_t(magnitude)) : LONG(magnitude);
    return LONG(p - string);
}
