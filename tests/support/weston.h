// A Wayland compositor of a test's own: weston on its X11 backend, shown in
// a window on the test's X server, its socket in a runtime directory of its
// own. Tests skip where weston cannot run.
#pragma once
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/xvfb.h"

// A screenshot of an X screen; at() gives a pixel as 0xRRGGBB.
struct Screenshot {
    std::string rgb;  // packed 8-bit RGB, row after row; empty when none was taken
    int width = 0, height = 0;
    bool taken() const { return width > 0 && rgb.size() == size_t(width) * size_t(height) * 3; }
    unsigned at(int x, int y) const;
};
// The root window of `x`, width x height pixels from its top-left corner.
Screenshot grabScreen(const XServer& x, int width, int height);

class Weston {
public:
    Weston() = default;
    ~Weston();
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;
    // Starts weston on `x` with `options` (the backend and the socket are
    // given here) and `ini` as its configuration, and waits until it
    // listens. False, with why(), when it cannot run here.
    bool start(const XServer& x, const std::vector<std::string>& options, const std::string& ini = "");
    const std::string& why() const { return why_; }
    // What a client needs in its environment to connect (NAME=VALUE).
    std::vector<std::string> env() const;
    const std::string& runtime() const { return runtime_; }
    bool running() const { return child_.running(); }
    // Weston draws its pointer where the X server's pointer last was inside
    // its window, also after it left, so a test moves it to where it covers
    // nothing it looks at. Weston moves its pointer by the X pointer's
    // motions, from where it was at first where it missed the pointer's
    // entry (the top-left corner), so the pointer goes there first, where
    // weston's stops at the output's edge too, and then to (px, py): the
    // two agree again whatever weston had missed. Weston follows only once
    // its window is up, so a test that waits for the pointer to show at
    // (px, py) moves it again as it waits. False when xdotool failed.
    bool movePointer(const XServer& x, int px, int py) const;
    // Ends weston (and the clients it started itself) and reaps it.
    ChildEnd end();

private:
    Child child_;
    std::string runtime_;
    std::string why_;
};
