// icon: start-up icons and their tool types. An icon NAME is the text file
// NAME.info: one tool type a line, KEY=VALUE or KEY; blank lines and lines
// starting with "#" are passed over. Every call: any task.
#pragma once
#include "exec_types.h"

using BPTR_LOCK = struct FileLock*;

struct DiskObject {
    STRPTR* do_ToolTypes;  // null-terminated array of "KEY=VALUE" / "KEY"
};
// The icon of `name` (NAME.info), or null when there is none or it cannot be
// read. The name is taken relative to the current directory.
DiskObject* GetDiskObject(CONST_STRPTR name);
// Frees an icon from GetDiskObject (null is harmless); returns nothing.
void FreeDiskObject(DiskObject* icon);
// The text after "=" of tool type `name` (exact, case-sensitive key), "" for
// a tool type without "=", or null when absent.
STRPTR FindToolType(STRPTR* toolTypes, CONST_STRPTR name);

// The Workbench start-up message.
struct WBArg {
    BPTR_LOCK wa_Lock;  // directory of the icon; null means the current one
    STRPTR wa_Name;
};
struct WBStartup {
    LONG sm_NumArgs;
    WBArg* sm_ArgList;
};
