/*
 * Queues an event for an unowned window id through the Xlib that SDL already uses, then waits for
 * the server's answer.
 */
#include "platform/intuition/x_error_request.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

bool sendToMissingXWindow(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    // RTLD_NOLOAD yields a handle only if the library is already loaded; dlclose gives that
    // reference back.
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11) return false;
    auto sendEvent = reinterpret_cast<decltype(&XSendEvent)>(dlsym(x11, "XSendEvent"));
    auto sync = reinterpret_cast<decltype(&XSync)>(dlsym(x11, "XSync"));
    XEvent event{};
    event.type = ClientMessage;
    event.xclient.format = 32;
    // No client owns resource ids this high up: the server answers BadWindow.
    const bool sent = sendEvent && sync && sendEvent(info.info.x11.display, 0x7FFFFFF0, False, 0, &event) != 0;
    // Errors arrive asynchronously; XSync returns once the server has processed the request.
    if (sent) sync(info.info.x11.display, False);
    dlclose(x11);
    return sent;
}
