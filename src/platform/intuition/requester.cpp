// Requesters: an SDL message box where a real display exists; on the
// virtual screen (or when the box cannot be shown) the requester goes to
// standard error as "<title>: <body>" and one line of "[button]"s, and
// returns at once as if its last button were pressed.
//
// The texts are format strings: "%%" is a per cent sign; with an argument
// list (32-bit words), "%s" takes the 32-bit address of a string and
// "%ld", "%lu", "%lx", "%d", "%u", "%x" and "%c" take numbers.
#include <cstdio>
#include <string>
#include <vector>

#include "address_map.h"
#include "intuition/intuition_internal.h"
#include "intuition/intuition_state.h"
#include "intuition/intuition_testing.h"
#include "intuition/tag_text.h"
#include "support/journal.h"

namespace {
std::string format(const char* text, const ULONG*& args) {
    std::string out;
    if (!text) return out;
    for (const char* p = text; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        const char* q = p + 1;
        if (*q == 'l') ++q;
        const char conversion = *q;
        const bool known = conversion == 's' || conversion == 'd' || conversion == 'u' || conversion == 'x' ||
                           conversion == 'c';
        if (!args || !known) {
            out += *p;  // no arguments: the text stands as it is
            continue;
        }
        const ULONG value = *args++;
        char buffer[16];
        switch (conversion) {
            case 's': {
                const char* s = static_cast<const char*>(ResolveAddress(value));
                out += s ? s : "(null)";
                break;
            }
            case 'd': std::snprintf(buffer, sizeof buffer, "%d", int(LONG(value))); out += buffer; break;
            case 'u': std::snprintf(buffer, sizeof buffer, "%u", unsigned(value)); out += buffer; break;
            case 'x': std::snprintf(buffer, sizeof buffer, "%x", unsigned(value)); out += buffer; break;
            case 'c': out += char(value); break;
        }
        p = q;
    }
    return out;
}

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

// Button numbers: 1, 2, ... from the first; the last one is 0.
LONG buttonNumber(size_t index, size_t count) { return LONG((index + 1) % count); }

bool showBox(Window* window, const std::string& title, const std::string& body,
             const std::vector<std::string>& buttons, LONG* chosen) {
    if (platform::isHeadless() || !intuition::startVideo() || intuition::videoVirtual()) return false;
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
    if (SDL_ShowMessageBox(&box, &pressed) != 0) return false;
    // Closing the box without a button counts as the last button.
    *chosen = pressed < 0 ? 0 : LONG(pressed);
    return true;
}
}  // namespace

LONG EasyRequestArgs(Window* window, EasyStruct* easy, ULONG* idcmp, APTR args) {
    if (idcmp) *idcmp = 0;
    if (!easy) return 0;
    const ULONG* words = static_cast<const ULONG*>(args);
    const std::string title = easy->es_Title ? format(easy->es_Title, words) : std::string("Request");
    const std::string body = format(easy->es_TextFormat, words);
    const std::string gadgets = format(easy->es_GadgetFormat, words);
    if (journal::on())
        journal::record("EasyRequestArgs(" + tagtext::quoted(title.c_str()) + ", " + tagtext::quoted(body.c_str()) +
                        ", " + tagtext::quoted(gadgets.c_str()) + ")");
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
