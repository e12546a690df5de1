// dos: console print, number conversion, file check, program exit. Every
// call: any task (Exit ends the whole program).
#pragma once
#include "exec_types.h"

constexpr LONG MODE_OLDFILE = 1005;
constexpr LONG MODE_NEWFILE = 1006;
using BPTR = struct FileHandle*;

// Prints the format (printf-style, arguments as 32-bit values in `args`, or
// none) on standard output and flushes it. Returns the number of bytes
// written, or -1.
LONG VPrintf(CONST_STRPTR format, const void* args);
// Reads a decimal number: optional white space, an optional sign,
// then digits. Stores the value in *value and returns the number of
// characters used, or -1 when there are no digits (*value is then 0).
// Values beyond the 32-bit range give the nearest limit.
LONG StrToLong(CONST_STRPTR string, LONG* value);
// Opens a file; a path starting with "PROGDIR:" names the program's data
// directory (the executable's directory first, then the installed data
// directory). Null when it cannot be opened in that mode.
BPTR Open(CONST_STRPTR path, LONG mode);
// Closes a file from Open; non-zero on success, 0 for a null file.
LONG Close(BPTR file);
// Ends the program with the exit code. Never returns.
[[noreturn]] void Exit(LONG code);
