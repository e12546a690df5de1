// Requesters: an SDL message box where a real display exists; on the
// virtual screen (or when the box cannot be shown) the requester goes to
// standard error as "<title>: <body>" and one line of "[button]"s, and
// returns at once as if its last button were pressed.
//
// The texts are format strings for the platform's printf engine
// (support/format.h), all three taking their words from the one argument
// list in turn: "%%" is a per cent sign; without an argument list the texts
// stand as they are; a %s that resolves to nothing prints "(null)".
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "intuition/intuition_internal.h"
#include "intuition/intuition_state.h"
#include "intuition/intuition_testing.h"
#include "support/format.h"
#include "support/journal.h"
#include "support/quoted.h"

namespace {
std::vector<std::string> splitButtons(const std::string& gadgets) {
    std::vector<std::string> buttons;
    size_t start = 0;
    for (;;) {
        const size_t bar = gadgets.find('|', start);
        buttons.push_back(gadgets.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return buttons;
}

// SDL shows its message box from a child process of its own (forked, so it
// holds what this process had). The child must end with this process and
// take the signals as a plain process does, not through the break handler
// it inherited, whose watcher thread it lacks: otherwise a kill leaves it,
// its window still showing. Set while a box is shown.
std::atomic<pid_t> boxParent{0};

void onFork() {
    const pid_t parent = boxParent.load(std::memory_order_relaxed);
    if (parent == 0) return;
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(number, SIG_DFL);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);  // this process ended before the line above
}

// Button numbers: 1, 2, ... from the first; the last one is 0.
LONG buttonNumber(size_t index, size_t count) { return LONG((index + 1) % count); }

bool showBox(Window* window, const std::string& title, const std::string& body, const std::vector<std::string>& buttons,
             LONG* chosen) {
    if (platform::isHeadless() || !platform::intuition::startVideo() || platform::intuition::videoVirtual())
        return false;
    std::vector<SDL_MessageBoxButtonData> data(buttons.size());
    for (size_t i = 0; i < buttons.size(); ++i) {
        data[i].buttonid = int(buttonNumber(i, buttons.size()));
        data[i].text = buttons[i].c_str();
        data[i].flags = 0;
        if (i == 0) data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (i + 1 == buttons.size()) data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    }
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = platform::sdlWindowOf(window);
    box.title = title.c_str();
    box.message = body.c_str();
    box.numbuttons = int(data.size());
    box.buttons = data.data();
    int pressed = -1;
    static std::once_flag forkHook;
    std::call_once(forkHook, [] { pthread_atfork(nullptr, nullptr, onFork); });
    boxParent.store(::getpid(), std::memory_order_relaxed);
    const int shown = SDL_ShowMessageBox(&box, &pressed);
    boxParent.store(0, std::memory_order_relaxed);
    if (shown != 0) return false;
    // Closing the box without a button counts as the last button.
    *chosen = pressed < 0 ? 0 : LONG(pressed);
    return true;
}
}  // namespace

LONG EasyRequestArgs(Window* window, EasyStruct* easy, ULONG* idcmp, APTR args) {
    if (idcmp) *idcmp = 0;
    if (!easy) return 0;
    platform::FormatArguments words{static_cast<const unsigned char*>(args)};
    const platform::FormatStyle style{.verbatimWithoutArguments = true, .nullString = "(null)"};
    const std::string title = easy->es_Title ? platform::formatText(easy->es_Title, words, style)
                                             : std::string("Request");
    const std::string body = platform::formatText(easy->es_TextFormat, words, style);
    const std::string gadgets = platform::formatText(easy->es_GadgetFormat, words, style);
    if (journal::on())
        journal::record("EasyRequestArgs(" + platform::quoted(title.c_str()) + ", " + platform::quoted(body.c_str()) +
                        ", " + platform::quoted(gadgets.c_str()) + ")");
    const std::vector<std::string> buttons = splitButtons(gadgets);
    LONG chosen = 0;
    if (showBox(window, title, body, buttons, &chosen)) return chosen;
    std::string text = title + ": " + body + "\n";
    for (size_t i = 0; i < buttons.size(); ++i) text += (i ? " [" : "[") + buttons[i] + "]";
    text += "\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    return 0;
}
