// Numbers from environment variables, read one way: a variable that is
// unset (or empty) gives the fallback in silence; one that is set must be a
// whole number (or, for seconds, a decimal one) within its range, else it
// gets one line on standard error that names it and its range, and the
// fallback is used. Any task may call these.
#pragma once

namespace platform {

// The value of `name` as a whole decimal number in [minimum, maximum].
long environmentNumber(const char* name, long minimum, long maximum, long fallback);
// The value of `name` as a decimal number of seconds in (0, most].
double environmentSeconds(const char* name, double most, double fallback);

}  // namespace platform
