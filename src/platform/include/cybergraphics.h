// cybergraphics: display modes. Both calls: the program's task (they may
// start the window system).
#pragma once
#include "exec_types.h"

constexpr ULONG INVALID_ID = 0xFFFFFFFF;
constexpr ULONG CYBRIDATTR_PIXFMT = 0x80000001;
constexpr ULONG CYBRIDATTR_WIDTH = 0x80000002;
constexpr ULONG CYBRIDATTR_HEIGHT = 0x80000003;
constexpr ULONG CYBRIDATTR_DEPTH = 0x80000004;
constexpr Tag CYBRBIDTG_Depth = 0x80050000;
constexpr Tag CYBRBIDTG_NominalWidth = 0x80050001;
constexpr Tag CYBRBIDTG_NominalHeight = 0x80050002;

// The attribute of a display mode; 0xFFFFFFFF for an invalid mode.
ULONG GetCyberIDAttr(ULONG attribute, ULONG modeId);
// The display mode closest to the wanted size and depth, or INVALID_ID.
ULONG BestCModeIDTagList(TagItem* tags);
