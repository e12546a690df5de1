/*
 * Reads a variable's text through valueOf, parses it with the C library and accepts it only when
 * the whole text was consumed, errno stayed 0 and the number is in range. Otherwise sayBad reports
 * it and the caller's fallback is returned as given, without a range check of its own.
 */
#include "support/environment.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "support/quoted.h"

namespace {
const char* valueOf(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

void sayBad(const char* name, const char* value, const char* wanted) {
    std::fprintf(stderr, "zelmor: %s=\"%s\" is not %s; it is left unused\n", name, platform::shortened(value).c_str(),
                 wanted);
}
}  // namespace

long platform::environmentNumber(const char* name, long minimum, long maximum, long fallback) {
    const char* value = valueOf(name);
    if (!value) return fallback;
    // strtol signals overflow through errno but does not reset it on success, so an older error
    // left there would reject a good value.
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(value, &end, 10);
    if (end != value && *end == '\0' && errno == 0 && number >= minimum && number <= maximum) return number;
    const std::string wanted = "a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum);
    sayBad(name, value, wanted.c_str());
    return fallback;
}

double platform::environmentSeconds(const char* name, double most, double fallback) {
    const char* value = valueOf(name);
    if (!value) return fallback;
    errno = 0;
    char* end = nullptr;
    const double seconds = std::strtod(value, &end);
    // strtod also reads "inf" and "nan", which isfinite turns away.
    if (end != value && *end == '\0' && errno == 0 && std::isfinite(seconds) && seconds > 0 && seconds <= most)
        return seconds;
    char wanted[96];
    std::snprintf(wanted, sizeof wanted, "a number of seconds above 0 and up to %g", most);
    sayBad(name, value, wanted);
    return fallback;
}
