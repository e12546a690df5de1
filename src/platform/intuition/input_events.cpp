// Input messages. SDL's events become IntuiMessages on the port of the
// window they belong to, delivered on the window's task by its event pump
// (inside Wait); only the classes in the window's IDCMP set are sent. Each
// message is made for its event and freed once the program has replied it
// (they carry no reply port, so a reply only marks them; the pump frees the
// marked ones). The interval ticks are sent by the pump too, when due.
// Files dropped on a window go to the launcher's drop listener, not to the
// program.
// Messages that other tasks send (a quit request) are queued by those tasks
// themselves, which wakes the window's task on every video driver.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "address_map.h"
#include "intuition/display_connection.h"
#include "intuition/intuition_internal.h"
#include "intuition/intuition_state.h"
#include "intuition/intuition_testing.h"
#include "intuition/window_view.h"

// A message with what the window system keeps about it.
struct platform::intuition::Posted {
    IntuiMessage message;  // first: the Message the program sees is this record's start
    int windowSerial;
    bool tick;
};

namespace {
// Input qualifiers.
constexpr UWORD QUAL_LSHIFT = 0x1, QUAL_RSHIFT = 0x2, QUAL_CAPSLOCK = 0x4, QUAL_CONTROL = 0x8, QUAL_LALT = 0x10,
                QUAL_RALT = 0x20, QUAL_LCOMMAND = 0x40, QUAL_RCOMMAND = 0x80, QUAL_REPEAT = 0x200,
                QUAL_MIDBUTTON = 0x1000, QUAL_RBUTTON = 0x2000, QUAL_LEFTBUTTON = 0x4000;
constexpr Uint32 kTickMilliseconds = 100;
constexpr int kMaxWheelSteps = 10;
constexpr UBYTE kNoRawKey = 0xFF;

using platform::intuition::Posted;
std::vector<Posted*>& inFlight() { return platform::intuition::state().inFlight; }

// Raw key codes by key position: the rows of the main block from the top,
// then the keys around it. Codes stay below 0x80 (the release bit) and
// leave 0x7A/0x7B to the wheel.
struct RawKeys {
    UBYTE code[SDL_NUM_SCANCODES];
    RawKeys() {
        for (UBYTE& c : code) c = kNoRawKey;
        auto row = [this](UBYTE first, std::initializer_list<SDL_Scancode> keys) {
            for (SDL_Scancode k : keys) code[k] = first++;
        };
        row(0x00, {SDL_SCANCODE_GRAVE, SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4, SDL_SCANCODE_5,
                   SDL_SCANCODE_6, SDL_SCANCODE_7, SDL_SCANCODE_8, SDL_SCANCODE_9, SDL_SCANCODE_0, SDL_SCANCODE_MINUS,
                   SDL_SCANCODE_EQUALS, SDL_SCANCODE_BACKSLASH});
        row(0x10, {SDL_SCANCODE_Q, SDL_SCANCODE_W, SDL_SCANCODE_E, SDL_SCANCODE_R, SDL_SCANCODE_T, SDL_SCANCODE_Y,
                   SDL_SCANCODE_U, SDL_SCANCODE_I, SDL_SCANCODE_O, SDL_SCANCODE_P, SDL_SCANCODE_LEFTBRACKET,
                   SDL_SCANCODE_RIGHTBRACKET});
        row(0x20, {SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D, SDL_SCANCODE_F, SDL_SCANCODE_G, SDL_SCANCODE_H,
                   SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_L, SDL_SCANCODE_SEMICOLON, SDL_SCANCODE_APOSTROPHE,
                   SDL_SCANCODE_NONUSHASH});
        row(0x30, {SDL_SCANCODE_NONUSBACKSLASH, SDL_SCANCODE_Z, SDL_SCANCODE_X, SDL_SCANCODE_C, SDL_SCANCODE_V,
                   SDL_SCANCODE_B, SDL_SCANCODE_N, SDL_SCANCODE_M, SDL_SCANCODE_COMMA, SDL_SCANCODE_PERIOD,
                   SDL_SCANCODE_SLASH});
        row(0x40, {SDL_SCANCODE_SPACE, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_TAB, SDL_SCANCODE_KP_ENTER,
                   SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_DELETE, SDL_SCANCODE_INSERT,
                   SDL_SCANCODE_PAGEUP, SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_KP_MINUS, SDL_SCANCODE_F11, SDL_SCANCODE_UP,
                   SDL_SCANCODE_DOWN, SDL_SCANCODE_RIGHT, SDL_SCANCODE_LEFT});
        row(0x50, {SDL_SCANCODE_F1, SDL_SCANCODE_F2, SDL_SCANCODE_F3, SDL_SCANCODE_F4, SDL_SCANCODE_F5, SDL_SCANCODE_F6,
                   SDL_SCANCODE_F7, SDL_SCANCODE_F8, SDL_SCANCODE_F9, SDL_SCANCODE_F10, SDL_SCANCODE_NUMLOCKCLEAR,
                   SDL_SCANCODE_SCROLLLOCK, SDL_SCANCODE_KP_DIVIDE, SDL_SCANCODE_KP_MULTIPLY, SDL_SCANCODE_KP_PLUS,
                   SDL_SCANCODE_HELP});
        row(0x60, {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_LCTRL,
                   SDL_SCANCODE_LALT, SDL_SCANCODE_RALT, SDL_SCANCODE_LGUI, SDL_SCANCODE_RGUI});
        code[SDL_SCANCODE_RCTRL] = 0x63;
        code[SDL_SCANCODE_APPLICATION] = 0x67;
        row(0x6D,
            {SDL_SCANCODE_PRINTSCREEN, SDL_SCANCODE_PAUSE, SDL_SCANCODE_F12, SDL_SCANCODE_HOME, SDL_SCANCODE_END});
        code[SDL_SCANCODE_KP_0] = 0x0F;
        row(0x1D, {SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_3});
        row(0x2D, {SDL_SCANCODE_KP_4, SDL_SCANCODE_KP_5, SDL_SCANCODE_KP_6});
        row(0x3C, {SDL_SCANCODE_KP_PERIOD, SDL_SCANCODE_KP_7, SDL_SCANCODE_KP_8, SDL_SCANCODE_KP_9});
    }
};
const RawKeys rawKeys;

UWORD keyQualifier(Uint16 mod) {
    UWORD q = 0;
    if (mod & KMOD_LSHIFT) q |= QUAL_LSHIFT;
    if (mod & KMOD_RSHIFT) q |= QUAL_RSHIFT;
    if (mod & KMOD_CAPS) q |= QUAL_CAPSLOCK;
    if (mod & KMOD_CTRL) q |= QUAL_CONTROL;
    if (mod & KMOD_LALT) q |= QUAL_LALT;
    if (mod & KMOD_RALT) q |= QUAL_RALT;
    if (mod & KMOD_LGUI) q |= QUAL_LCOMMAND;
    if (mod & KMOD_RGUI) q |= QUAL_RCOMMAND;
    return q;
}

UWORD buttonQualifier(Uint32 state) {
    UWORD q = 0;
    if (state & SDL_BUTTON_LMASK) q |= QUAL_LEFTBUTTON;
    if (state & SDL_BUTTON_RMASK) q |= QUAL_RBUTTON;
    if (state & SDL_BUTTON_MMASK) q |= QUAL_MIDBUTTON;
    return q;
}

Window* findBySerial(int serial) {
    for (Window* w : platform::intuition::state().windows)
        if (w->impl->serial == serial) return w;
    return nullptr;
}

// The window an event belongs to; events without a window (synthetic ones)
// go to the active window, else to the newest.
Window* target(Uint32 sdlWindowId) {
    if (sdlWindowId) return platform::intuition::windowForSdl(sdlWindowId);
    std::lock_guard<std::mutex> guard(platform::intuition::state().lock);
    const auto& all = platform::intuition::state().windows;
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->impl->active) return *it;
    return all.empty() ? nullptr : all.back();
}

void post(Window* window, ULONG cls, UWORD code, UWORD qualifier) {
    std::lock_guard<std::mutex> guard(platform::intuition::state().lock);
    platform::intuition::postLocked(window, cls, code, qualifier);
}

// Keeps the window's pointer position, in its own coordinates: the event's
// position goes back through the scaling of the window's picture (or of its
// custom screen's).
void trackPointer(Window* window, int x, int y) {
    WindowImpl* impl = window->impl;
    SDL_Point p;
    if (impl->ownsSdl) {
        p = view::toPicture(impl->view, x, y);
    } else {
        p = view::toPicture(window->WScreen->impl->view, x, y);
        p.x -= window->LeftEdge;
        p.y -= window->TopEdge;
    }
    std::lock_guard<std::mutex> guard(platform::intuition::state().lock);
    window->MouseX = WORD(p.x);
    window->MouseY = WORD(p.y);
}

// Close requests for every window that takes them; Ctrl-C when none does.
void requestClose(bool allWindows) {
    bool sent = false;
    {
        std::lock_guard<std::mutex> guard(platform::intuition::state().lock);
        const auto& all = platform::intuition::state().windows;
        for (auto it = all.rbegin(); it != all.rend() && !(sent && !allWindows); ++it)
            if (platform::intuition::postLocked(*it, IDCMP_CLOSEWINDOW, 0, 0)) sent = true;
    }
    if (!sent) Signal(platform::mainTask(), SIGBREAKF_CTRL_C);
}

void handleWindowEvent(const SDL_WindowEvent& e) {
    Window* window = platform::intuition::windowForSdl(e.windowID);
    if (!window) return;
    WindowImpl* impl = window->impl;
    switch (e.event) {
        case SDL_WINDOWEVENT_CLOSE: post(window, IDCMP_CLOSEWINDOW, 0, 0); break;
        case SDL_WINDOWEVENT_MOVED:
            if (impl->ownsSdl) {
                window->LeftEdge = WORD(e.data1 - impl->origin.x);
                window->TopEdge = WORD(e.data2 - impl->origin.y);
            }
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (!impl->ownsSdl) {
                platform::intuition::presentScreen(window->WScreen);
            } else if (window->Flags & WFLG_SIZEGADGET) {
                // A window the program made resizable takes the new size.
                window->Width = WORD(e.data1);
                window->Height = WORD(e.data2);
                view::attach(impl->view, impl->sdl, e.data1, e.data2);
                post(window, IDCMP_NEWSIZE, 0, 0);
            } else {
                view::refresh(impl->view);
            }
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            if (impl->ownsSdl)
                view::refresh(impl->view);
            else
                platform::intuition::presentScreen(window->WScreen);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST: {
            const bool active = e.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            std::lock_guard<std::mutex> guard(platform::intuition::state().lock);
            impl->active = active;
            platform::intuition::postLocked(window, active ? IDCMP_ACTIVEWINDOW : IDCMP_INACTIVEWINDOW, 0, 0);
            break;
        }
        default: break;
    }
}

void handleKey(const SDL_KeyboardEvent& e) {
    Window* window = target(e.windowID);
    if (!window) return;
    const bool down = e.type == SDL_KEYDOWN;
    const UWORD qualifier = UWORD(keyQualifier(e.keysym.mod) | (e.repeat ? QUAL_REPEAT : 0));
    const SDL_Scancode scancode = e.keysym.scancode;
    if (scancode >= 0 && scancode < SDL_NUM_SCANCODES && rawKeys.code[scancode] != kNoRawKey)
        post(window, IDCMP_RAWKEY, UWORD(rawKeys.code[scancode] | (down ? 0 : IECODE_UP_PREFIX)), qualifier);
    if (!down) return;
    // Characters of keys that give no text input.
    UWORD character = 0;
    switch (e.keysym.sym) {
        case SDLK_TAB: character = 0x09; break;
        case SDLK_ESCAPE: character = 0x1B; break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: character = 0x0D; break;
        case SDLK_BACKSPACE: character = 0x08; break;
        case SDLK_DELETE: character = 0x7F; break;
        default: return;
    }
    post(window, IDCMP_VANILLAKEY, character, qualifier);
}

// The characters of a text input, one message each; those outside Latin-1
// have no character code and are left out.
void handleText(const SDL_TextInputEvent& e) {
    Window* window = target(e.windowID);
    if (!window) return;
    const UWORD qualifier = keyQualifier(SDL_GetModState());
    const auto* p = reinterpret_cast<const unsigned char*>(e.text);
    while (*p) {
        unsigned cp;
        int length;
        if (*p < 0x80) {
            cp = *p;
            length = 1;
        } else if ((*p & 0xE0) == 0xC0) {
            cp = *p & 0x1F;
            length = 2;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0F;
            length = 3;
        } else {
            cp = *p & 0x07;
            length = 4;
        }
        int i = 1;
        for (; i < length && (p[i] & 0xC0) == 0x80; ++i) cp = (cp << 6) | (p[i] & 0x3F);
        if (i < length) {
            ++p;
            continue;
        }  // malformed: skip the lead byte
        p += length;
        if (cp >= 0x20 && cp <= 0xFF && cp != 0x7F && (cp < 0x80 || cp >= 0xA0))
            post(window, IDCMP_VANILLAKEY, UWORD(cp), qualifier);
    }
}

void handleWheel(const SDL_MouseWheelEvent& e) {
    Window* window = target(e.windowID);
    if (!window) return;
    int y = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.y : e.y;
    if (y == 0) return;
    const UWORD code = y > 0 ? NM_WHEEL_UP : NM_WHEEL_DOWN;
    int steps = std::abs(y);
    if (steps > kMaxWheelSteps) steps = kMaxWheelSteps;
    const UWORD qualifier = keyQualifier(SDL_GetModState());
    for (int i = 0; i < steps; ++i) post(window, IDCMP_RAWKEY, code, qualifier);
}

void handleButton(const SDL_MouseButtonEvent& e) {
    Window* window = target(e.windowID);
    if (!window) return;
    trackPointer(window, e.x, e.y);
    const bool down = e.type == SDL_MOUSEBUTTONDOWN;
    UWORD code;
    switch (e.button) {
        case SDL_BUTTON_LEFT: code = SELECTDOWN; break;
        case SDL_BUTTON_MIDDLE: code = MIDDLEDOWN; break;
        case SDL_BUTTON_RIGHT:
            // Without the trap the right button belongs to the menus.
            if (!window->impl->rmbTrap) return;
            code = MENUDOWN;
            break;
        default: return;
    }
    if (!down) code |= IECODE_UP_PREFIX;
    post(window, IDCMP_MOUSEBUTTONS, code, keyQualifier(SDL_GetModState()));
}

void handleMotion(const SDL_MouseMotionEvent& e) {
    Window* window = target(e.windowID);
    if (!window) return;
    trackPointer(window, e.x, e.y);
    if (window->impl->reportMouse)
        post(window, IDCMP_MOUSEMOVE, 0, UWORD(keyQualifier(SDL_GetModState()) | buttonQualifier(e.state)));
}

// A file dropped on a window goes to the drop listener (outside the lock:
// it may take its time). SDL hands over its copy of the name (and of a
// dragged text, which is not a file), which is freed here.
void handleDrop(const SDL_DropEvent& e) {
    if (e.type == SDL_DROPFILE && e.file) {
        platform::FileDropListener listener;
        {
            std::lock_guard<std::mutex> guard(platform::intuition::state().lock);
            listener = platform::intuition::state().dropListener;
        }
        if (listener) listener(e.file);
    }
    SDL_free(e.file);
}

// The interval ticks come from the window's own task: a tick that has come
// due is sent whenever the task's Wait delivers (at its start and at each
// wake-up), and Wait wakes for one of its own accord at the latest a period
// after it was due. While the task wakes often anyway (for its frames) the
// ticks ride on those wake-ups and cost none of their own; either way ten
// come a second. One at a time: none is sent while the last is unreplied.
using TickClock = std::chrono::steady_clock;
constexpr auto kTickPeriod = std::chrono::milliseconds(kTickMilliseconds);

void deliverTicks() {
    const Task* self = FindTask(nullptr);
    const auto now = TickClock::now();
    std::lock_guard<std::mutex> guard(platform::intuition::state().lock);
    for (Window* window : platform::intuition::state().windows) {
        WindowImpl& impl = *window->impl;
        if (!impl.ticking || impl.task != self || now < impl.nextTick) continue;
        if (impl.active && !impl.pendingTick)
            impl.pendingTick = platform::intuition::postLocked(window, IDCMP_INTUITICKS, 0, 0);
        while (impl.nextTick <= now) impl.nextTick += kTickPeriod;
    }
}

// When the calling task's Wait must deliver a tick at the latest.
std::optional<TickClock::time_point> tickDeadline() {
    const Task* self = FindTask(nullptr);
    std::optional<TickClock::time_point> earliest;
    std::lock_guard<std::mutex> guard(platform::intuition::state().lock);
    for (const Window* window : platform::intuition::state().windows) {
        const WindowImpl& impl = *window->impl;
        if (!impl.ticking || impl.task != self || !impl.active || impl.pendingTick) continue;
        const auto due = impl.nextTick + kTickPeriod;
        if (!earliest || due < *earliest) earliest = due;
    }
    return earliest;
}

// Delivers every event SDL has or can read without blocking: SDL_PollEvent
// pumps the window system each time, so the loop ends only when nothing is
// left, also of what the window system had read and kept buffered while
// the events were handled (a window update may read events).
void pumpDeliver() {
    platform::intuition::reclaimReplied();
    SDL_Event e;
    while (SDL_PollEvent(&e)) platform::intuition::handleEvent(e);
    deliverTicks();
}

// Wait sleeps on the display connection with the task's wake-up descriptor.
const platform::EventPump sleepingPump{pumpDeliver, platform::intuition::displayConnection, tickDeadline};
// Without a connection to watch, Wait delivers and then sleeps on its own.
const platform::EventPump deliveringPump{pumpDeliver, nullptr, tickDeadline};
}  // namespace

namespace platform::intuition {
IntuiMessage* postLocked(Window* window, ULONG cls, UWORD code, UWORD qualifier) {
    if (!(window->IDCMPFlags & cls) || !window->UserPort) return nullptr;
    auto* posted = new Posted{};
    posted->windowSerial = window->impl->serial;
    posted->tick = cls == IDCMP_INTUITICKS;
    IntuiMessage& m = posted->message;
    m.ExecMessage.mn_Length.set(UWORD(sizeof(IntuiMessage)));
    m.Class = cls;
    m.Code = code;
    m.Qualifier = qualifier;
    m.MouseX = window->MouseX;
    m.MouseY = window->MouseY;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    m.Seconds = ULONG(micros / 1000000);
    m.Micros = ULONG(micros % 1000000);
    m.IDCMPWindow = AddressOf(window);
    inFlight().push_back(posted);
    PutMsg(window->UserPort, &m.ExecMessage);
    return &m;
}

void reclaimReplied() {
    std::lock_guard<std::mutex> guard(platform::intuition::state().lock);
    std::erase_if(inFlight(), [](Posted* p) {
        if (p->message.ExecMessage.mn_Node.ln_Type != NT_REPLYMSG) return false;
        if (p->tick)
            if (Window* w = findBySerial(p->windowSerial)) w->impl->pendingTick = nullptr;
        delete p;
        return true;
    });
}

void dropQueued(Window* window) {
    if (!window->UserPort) return;
    std::lock_guard<std::mutex> guard(platform::intuition::state().lock);
    while (Message* m = GetMsg(window->UserPort)) {
        auto it = std::find(inFlight().begin(), inFlight().end(), reinterpret_cast<Posted*>(m));
        if (it == inFlight().end()) continue;  // not one of ours
        delete *it;
        inFlight().erase(it);
    }
}

void freeAllMessages() {
    std::lock_guard<std::mutex> guard(platform::intuition::state().lock);
    for (Posted* p : inFlight()) delete p;
    inFlight().clear();
}

void startTicks(Window* window) {
    std::lock_guard<std::mutex> guard(platform::intuition::state().lock);
    window->impl->ticking = true;
    window->impl->nextTick = TickClock::now() + kTickPeriod;
}

void stopTicks(Window* window) {
    std::lock_guard<std::mutex> guard(platform::intuition::state().lock);
    window->impl->ticking = false;
}

void installPump(Task* task, bool install) {
    platform::setTaskEventPump(task, install ? (displayConnection() >= 0 ? &sleepingPump : &deliveringPump) : nullptr);
}

void handleEvent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT: requestClose(true); break;
        case SDL_WINDOWEVENT: handleWindowEvent(e.window); break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: handleKey(e.key); break;
        case SDL_TEXTINPUT: handleText(e.text); break;
        case SDL_MOUSEWHEEL: handleWheel(e.wheel); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: handleButton(e.button); break;
        case SDL_MOUSEMOTION: handleMotion(e.motion); break;
        case SDL_DROPFILE:
        case SDL_DROPTEXT:
        case SDL_DROPBEGIN:
        case SDL_DROPCOMPLETE: handleDrop(e.drop); break;
        default: break;
    }
}
}  // namespace platform::intuition

void platform::deliverPendingEvents() { pumpDeliver(); }

void platform::requestQuit() { requestClose(false); }

void platform::setFileDropListener(platform::FileDropListener listener) {
    std::lock_guard<std::mutex> guard(platform::intuition::state().lock);
    platform::intuition::state().dropListener = std::move(listener);
}
