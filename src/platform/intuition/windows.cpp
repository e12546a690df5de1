// Windows: on the public screen each is an SDL window of its own; on a
// custom screen a window is a part of the screen's picture and takes the
// input of the screen's SDL window.
//
// Every window of its own can be made larger or smaller by the user (by
// its edges when borderless, or by the window manager); what the program
// drew keeps its size and is shown scaled into the window, so the window's
// size, position and pointer stay in the program's own terms. Borderless
// windows have no frame; with a drag bar they can be moved by their top
// strip. A backdrop window is an X11 desktop-type window (set
// before it is mapped), which window managers keep below every other
// window and leave undecorated; on other drivers it is an ordinary window
// that opens without being raised. Gadget flags (depth, close) give no
// gadgets of their own: framed windows get the window manager's.
//
// Faults: "OpenWindowTagList" (the window does not open).
#include <algorithm>

#include "address_map.h"
#include "graphics/shown_frames.h"
#include "intuition/display_connection.h"
#include "intuition/displays.h"
#include "intuition/intuition_state.h"
#include "intuition/intuition_testing.h"
#include "intuition/tag_text.h"
#include "intuition/window_identity.h"
#include "support/faults.h"
#include "support/journal.h"

namespace {
// The top strip of a borderless window with a drag bar.
constexpr int kDragBarHeight = 10;
// The edges of a borderless window that resize it.
constexpr int kResizeEdge = 4;

// Borderless windows: their edges and corners resize them; a window with a
// drag bar (data non-null) moves by its top strip.
SDL_HitTestResult borderlessHitTest(SDL_Window* sdl, const SDL_Point* point, void* dragBar) {
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    const bool left = point->x < kResizeEdge, right = point->x >= w - kResizeEdge;
    const bool top = point->y < kResizeEdge, bottom = point->y >= h - kResizeEdge;
    if (top && left) return SDL_HITTEST_RESIZE_TOPLEFT;
    if (top && right) return SDL_HITTEST_RESIZE_TOPRIGHT;
    if (bottom && left) return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    if (bottom && right) return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    if (top) return SDL_HITTEST_RESIZE_TOP;
    if (bottom) return SDL_HITTEST_RESIZE_BOTTOM;
    if (left) return SDL_HITTEST_RESIZE_LEFT;
    if (right) return SDL_HITTEST_RESIZE_RIGHT;
    if (dragBar && point->y < kDragBarHeight) return SDL_HITTEST_DRAGGABLE;
    return SDL_HITTEST_NORMAL;
}

bool taskHasWindows(Task* task) {
    for (const Window* w : platform::intuition::state().windows)
        if (w->impl->task == task) return true;
    return false;
}

void setFlag(ULONG& flags, ULONG flag, uintptr_t on) { flags = on ? flags | flag : flags & ~flag; }

void destroyWindow(Window* window) {
    WindowImpl* impl = window->impl;
    view::release(impl->view);
    if (impl->ownsSdl && impl->sdl) SDL_DestroyWindow(impl->sdl);
    if (window->UserPort) DeleteMsgPort(window->UserPort);
    UnmapAddress(window);
    delete impl;
    delete window;
}

SDL_Window* createSdlWindow(LONG left, LONG top, LONG width, LONG height, ULONG flags) {
    Uint32 sdlFlags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (flags & WFLG_BORDERLESS) sdlFlags |= SDL_WINDOW_BORDERLESS;
    const bool backdrop = flags & WFLG_BACKDROP;
    if (backdrop) SDL_SetHintWithPriority(SDL_HINT_X11_WINDOW_TYPE, "_NET_WM_WINDOW_TYPE_DESKTOP", SDL_HINT_OVERRIDE);
    SDL_Window* sdl = SDL_CreateWindow("Zelmor", left, top, width, height, sdlFlags);
    if (backdrop) SDL_ResetHint(SDL_HINT_X11_WINDOW_TYPE);
    if (!sdl) return nullptr;
    platform::intuition::identify(sdl);
    // On a scaled X11 desktop the window opens that much larger; the
    // program's picture keeps its size and is shown scaled into it.
    if (const int scale = platform::intuition::desktopScale(sdl); scale > 1)
        SDL_SetWindowSize(sdl, width * scale, height * scale);
    if (flags & WFLG_BORDERLESS) SDL_SetWindowHitTest(sdl, borderlessHitTest, (flags & WFLG_DRAGBAR) ? sdl : nullptr);
    SDL_ShowWindow(sdl);
    return sdl;
}

void activate(SDL_Window* sdl, ULONG flags) {
    if (!(flags & WFLG_ACTIVATE)) return;
    // A backdrop window takes the keyboard but stays below the others.
    if (flags & WFLG_BACKDROP)
        SDL_SetWindowInputFocus(sdl);
    else
        SDL_RaiseWindow(sdl);
}
}  // namespace

namespace platform::intuition {
bool isOpenWindow(const Window* window) {
    if (!window) return false;
    std::lock_guard<std::mutex> guard(platform::intuition::state().lock);
    return std::find(platform::intuition::state().windows.begin(), platform::intuition::state().windows.end(),
                     window) != platform::intuition::state().windows.end();
}

std::string windowId(const Window* window) {
    if (!window) return "null";
    if (!isOpenWindow(window)) return "win?";
    return "win" + std::to_string(window->impl->serial);
}

WindowView& shownView(Window* window, bool* onCustomScreen) {
    *onCustomScreen = !window->impl->ownsSdl;
    return *onCustomScreen ? window->WScreen->impl->view : window->impl->view;
}

Window* windowForSdl(Uint32 sdlWindowId) {
    std::lock_guard<std::mutex> guard(platform::intuition::state().lock);
    // The newest window first: on a custom screen it is the one in front.
    for (auto it = platform::intuition::state().windows.rbegin(); it != platform::intuition::state().windows.rend();
         ++it)
        if (SDL_GetWindowID((*it)->impl->sdl) == sdlWindowId) return *it;
    return nullptr;
}

void closeAllWindows() {
    std::vector<Window*> open;
    {
        std::lock_guard<std::mutex> guard(platform::intuition::state().lock);
        open = platform::intuition::state().windows;
    }
    for (auto it = open.rbegin(); it != open.rend(); ++it) CloseWindow(*it);
    platform::intuition::state().windowSerials = 0;  // a new window system numbers its windows from 1 again
}
}  // namespace platform::intuition

SDL_Window* platform::sdlWindowOf(const Window* window) {
    return platform::intuition::isOpenWindow(window) ? window->impl->sdl : nullptr;
}

namespace {

// What a window's tags ask for.
struct WindowRequest {
    LONG left = 0, top = 0, width = 0, height = 0;
    bool widthGiven = false, heightGiven = false;
    ULONG idcmp = 0, flags = 0;
    Screen* custom = nullptr;
    bool customGiven = false;
};

WindowRequest readWindowTags(const TagItem* tags) {
    WindowRequest r;
    for (const TagItem* t = tags; t && t->ti_Tag != TAG_DONE; ++t) {
        const LONG v = LONG(ULONG(t->ti_Data));
        switch (t->ti_Tag) {
            case WA_Left: r.left = v; break;
            case WA_Top: r.top = v; break;
            case WA_Width:
                r.width = v;
                r.widthGiven = true;
                break;
            case WA_Height:
                r.height = v;
                r.heightGiven = true;
                break;
            case WA_IDCMP: r.idcmp = ULONG(t->ti_Data); break;
            case WA_Flags: r.flags |= ULONG(t->ti_Data); break;
            case WA_CustomScreen:
                r.custom = reinterpret_cast<Screen*>(t->ti_Data);
                r.customGiven = true;
                break;
            case WA_DragBar: setFlag(r.flags, WFLG_DRAGBAR, t->ti_Data); break;
            case WA_DepthGadget: setFlag(r.flags, WFLG_DEPTHGADGET, t->ti_Data); break;
            case WA_Backdrop: setFlag(r.flags, WFLG_BACKDROP, t->ti_Data); break;
            case WA_ReportMouse: setFlag(r.flags, WFLG_REPORTMOUSE, t->ti_Data); break;
            case WA_Borderless: setFlag(r.flags, WFLG_BORDERLESS, t->ti_Data); break;
            case WA_Activate: setFlag(r.flags, WFLG_ACTIVATE, t->ti_Data); break;
            case WA_RMBTrap: setFlag(r.flags, WFLG_RMBTRAP, t->ti_Data); break;
            default: break;
        }
    }
    return r;
}

// Makes the window's SDL side: on a custom screen the screen's window, else
// a window of its own, black until the program draws. Null when it cannot.
Window* makeWindow(const WindowRequest& r, Screen* screen) {
    auto* window = new Window{};
    auto* impl = new WindowImpl;
    window->impl = impl;
    impl->task = FindTask(nullptr);
    if (r.customGiven) {
        impl->sdl = screen->impl->sdl;
        if (r.flags & WFLG_ACTIVATE) SDL_RaiseWindow(impl->sdl);
    } else {
        impl->origin = displays::origin();
        impl->sdl = createSdlWindow(r.left + impl->origin.x, r.top + impl->origin.y, r.width, r.height, r.flags);
        impl->ownsSdl = true;
    }
    if (!impl->sdl || (r.idcmp && !(window->UserPort = CreateMsgPort()))) {
        destroyWindow(window);
        return nullptr;
    }
    if (impl->ownsSdl) {
        view::attach(impl->view, impl->sdl, r.width, r.height);
        // Where only the frames' readers look, nothing is ever shown in a
        // window of virtual video: it gets no surface to be black in.
        const bool unseen = platform::intuition::videoVirtual() && platform::onlyReadersLook();
        SDL_Surface* surface = unseen ? nullptr : view::straightSurface(impl->view);
        if (surface) {
            SDL_FillRect(surface, nullptr, 0);
            SDL_UpdateWindowSurface(impl->sdl);
        } else if (!unseen) {
            view::present(impl->view);
        }
        activate(impl->sdl, r.flags);
    }
    return window;
}

// Fills in the window's fields and makes it one of the open windows, with
// its task's event pump and its ticks.
void addWindow(Window* window, const WindowRequest& r, Screen* screen) {
    WindowImpl* impl = window->impl;
    impl->reportMouse = r.flags & WFLG_REPORTMOUSE;
    impl->rmbTrap = r.flags & WFLG_RMBTRAP;
    impl->rastPort.rp_Window = window;
    window->LeftEdge = WORD(r.left);
    window->TopEdge = WORD(r.top);
    window->Width = WORD(r.width);
    window->Height = WORD(r.height);
    window->Flags = r.flags;
    window->IDCMPFlags = r.idcmp;
    window->RPort = &impl->rastPort;
    window->WScreen = screen;
    MapAddress(window, sizeof(Window));
    bool firstOfTask;
    {
        std::lock_guard<std::mutex> guard(platform::intuition::state().lock);
        firstOfTask = !taskHasWindows(impl->task);
        impl->serial = ++platform::intuition::state().windowSerials;
        impl->active = r.flags & WFLG_ACTIVATE;
        platform::intuition::state().windows.push_back(window);
    }
    if (r.customGiven) ++screen->impl->windows;
    platform::intuition::learnDisplayConnection(impl->sdl);
    if (firstOfTask) platform::intuition::installPump(impl->task, true);
    if (r.idcmp & IDCMP_INTUITICKS) platform::intuition::startTicks(window);
}

Window* openWindow(WindowRequest r) {
    if (faults::hit("OpenWindowTagList") || !platform::intuition::startVideo()) return nullptr;
    Screen* screen = r.customGiven ? r.custom : platform::intuition::publicScreen();
    if (!screen || !platform::intuition::isOpenScreen(screen) || (r.customGiven && screen->impl->isPublic))
        return nullptr;
    // Without a size the window reaches to the screen's right and bottom.
    if (!r.widthGiven) r.width = screen->Width - r.left;
    if (!r.heightGiven) r.height = screen->Height - r.top;
    if (r.width <= 0 || r.height <= 0 || r.width > 0x7FFF || r.height > 0x7FFF) return nullptr;
    Window* window = makeWindow(r, screen);
    if (window) addWindow(window, r, screen);
    return window;
}

}  // namespace

Window* OpenWindowTagList(NewWindow*, TagItem* tags) {
    Window* window = openWindow(readWindowTags(tags));
    if (journal::on())
        journal::record("OpenWindowTagList(" + platform::tagtext::list(tags) + ") -> " +
                        platform::intuition::windowId(window));
    return window;
}

void CloseWindow(Window* window) {
    if (!platform::intuition::isOpenWindow(window)) return;
    if (journal::on()) journal::record("CloseWindow(" + platform::intuition::windowId(window) + ")");
    WindowImpl* impl = window->impl;
    platform::intuition::stopTicks(window);
    bool lastOfTask;
    {
        std::lock_guard<std::mutex> guard(platform::intuition::state().lock);
        std::erase(platform::intuition::state().windows, window);
        lastOfTask = !taskHasWindows(impl->task);
    }
    platform::intuition::dropQueued(window);
    if (impl->ownsSdl) displays::noteWindow(impl->sdl);
    if (!impl->ownsSdl) {
        Screen* screen = window->WScreen;
        --screen->impl->windows;
    }
    if (lastOfTask) platform::intuition::installPump(impl->task, false);
    destroyWindow(window);
}
