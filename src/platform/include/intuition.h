// intuition: the public screen, custom screens, windows and their input
// messages, requesters. Every call: the program's (main) task, where the
// window system runs; a window's messages go to the task that opened it.
#pragma once
#include "exec.h"
#include "graphics.h"

struct Screen {
    WORD LeftEdge, TopEdge, Width, Height;
    ::ViewPort ViewPort;
    ::RastPort RastPort;
    struct ScreenImpl* impl;
};

struct Window {
    WORD LeftEdge, TopEdge;
    WORD Width, Height;
    WORD MouseX, MouseY;  // pointer relative to the window's top-left corner
    ULONG Flags;
    ULONG IDCMPFlags;
    MsgPort* UserPort;  // null when IDCMPFlags is 0
    RastPort* RPort;
    Screen* WScreen;
    struct WindowImpl* impl;
};

struct IntuiMessage {
    Message ExecMessage;
    ULONG Class;
    UWORD Code;
    UWORD Qualifier;
    APTR32 IAddress;
    WORD MouseX, MouseY;
    ULONG Seconds, Micros;
    APTR32 IDCMPWindow;
};

// IDCMP classes.
constexpr ULONG IDCMP_SIZEVERIFY = 0x1;
constexpr ULONG IDCMP_NEWSIZE = 0x2;
constexpr ULONG IDCMP_REFRESHWINDOW = 0x4;
constexpr ULONG IDCMP_MOUSEBUTTONS = 0x8;
constexpr ULONG IDCMP_MOUSEMOVE = 0x10;
constexpr ULONG IDCMP_CLOSEWINDOW = 0x200;
constexpr ULONG IDCMP_RAWKEY = 0x400;
constexpr ULONG IDCMP_ACTIVEWINDOW = 0x40000;
constexpr ULONG IDCMP_INACTIVEWINDOW = 0x80000;
constexpr ULONG IDCMP_VANILLAKEY = 0x200000;
constexpr ULONG IDCMP_INTUITICKS = 0x400000;

// Mouse button codes.
constexpr UWORD IECODE_UP_PREFIX = 0x80;
constexpr UWORD SELECTDOWN = 0x68;
constexpr UWORD SELECTUP = SELECTDOWN | IECODE_UP_PREFIX;
constexpr UWORD MENUDOWN = 0x69;
constexpr UWORD MENUUP = MENUDOWN | IECODE_UP_PREFIX;
constexpr UWORD MIDDLEDOWN = 0x6A;
constexpr UWORD MIDDLEUP = MIDDLEDOWN | IECODE_UP_PREFIX;
// Raw key codes.
constexpr UWORD RAWKEY_ESC = 0x45;
constexpr UWORD NM_WHEEL_UP = 0x7A;
constexpr UWORD NM_WHEEL_DOWN = 0x7B;

// Window flags.
constexpr ULONG WFLG_SIZEGADGET = 0x1;
constexpr ULONG WFLG_DRAGBAR = 0x2;
constexpr ULONG WFLG_DEPTHGADGET = 0x4;
constexpr ULONG WFLG_CLOSEGADGET = 0x8;
constexpr ULONG WFLG_BACKDROP = 0x100;
constexpr ULONG WFLG_REPORTMOUSE = 0x200;
constexpr ULONG WFLG_BORDERLESS = 0x800;
constexpr ULONG WFLG_ACTIVATE = 0x1000;
constexpr ULONG WFLG_RMBTRAP = 0x10000;

// Window tags.
constexpr Tag WA_Left = 0x80000064;
constexpr Tag WA_Top = 0x80000065;
constexpr Tag WA_Width = 0x80000066;
constexpr Tag WA_Height = 0x80000067;
constexpr Tag WA_IDCMP = 0x8000006A;
constexpr Tag WA_Flags = 0x8000006B;
constexpr Tag WA_CustomScreen = 0x80000070;
constexpr Tag WA_DragBar = 0x80000082;
constexpr Tag WA_DepthGadget = 0x80000083;
constexpr Tag WA_Backdrop = 0x80000085;
constexpr Tag WA_ReportMouse = 0x80000086;
constexpr Tag WA_Borderless = 0x80000088;
constexpr Tag WA_Activate = 0x80000089;
constexpr Tag WA_RMBTrap = 0x8000008A;

// Screen tags.
constexpr Tag SA_Width = 0x80000023;
constexpr Tag SA_Height = 0x80000024;
constexpr Tag SA_Depth = 0x80000025;
constexpr Tag SA_Type = 0x8000002D;
constexpr Tag SA_DisplayID = 0x80000032;
constexpr Tag SA_ShowTitle = 0x80000036;
constexpr Tag SA_Quiet = 0x80000038;
constexpr ULONG CUSTOMSCREEN = 0xF;

struct NewScreen;
struct NewWindow;

// The default public screen (name null), locked until unlocked; null when
// there is none.
Screen* LockPubScreen(CONST_STRPTR name);
// Gives back one lock of LockPubScreen (one too many is harmless); returns
// nothing.
void UnlockPubScreen(CONST_STRPTR name, Screen* screen);
// A custom screen (a full-screen window of its own) for the tags' size and
// display mode; null when the mode is invalid or the screen cannot open.
Screen* OpenScreenTagList(NewScreen* newScreen, TagItem* tags);
// Closes a custom screen; returns nothing. Refused (nothing happens) while a
// window is on it.
void CloseScreen(Screen* screen);
// A window for the tags, on the public screen or WA_CustomScreen, with a
// message port when WA_IDCMP is not 0; null when it cannot open.
Window* OpenWindowTagList(NewWindow* newWindow, TagItem* tags);
// Closes the window; its queued messages go with it. Returns nothing.
void CloseWindow(Window* window);

struct EasyStruct {
    ULONG es_StructSize;
    ULONG es_Flags;
    CONST_STRPTR es_Title;
    CONST_STRPTR es_TextFormat;
    CONST_STRPTR es_GadgetFormat;
};
// Shows a modal requester and returns the number of the button pressed
// (1 for the first, 0 for the last).
LONG EasyRequestArgs(Window* window, EasyStruct* easy, ULONG* idcmp, APTR args);
