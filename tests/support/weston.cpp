/*
 * Takes pictures of a test's X screen and runs a weston compositor on it. A screenshot goes
 * through a raw RGB file that is read back whole, and pixels are picked from those bytes. Starting
 * weston makes a runtime directory that holds its socket, configuration and log; clients get that
 * directory and the socket's name from env(), so call it after start().
 */
#include "support/weston.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

unsigned Screenshot::at(int x, int y) const {
    // Three bytes a pixel, no padding between rows: at width 640, pixel (2, 1) starts at byte (640
    // + 2) * 3 = 1926. The caller keeps x and y inside a shot that taken() accepts.
    const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + (size_t(y) * size_t(width) + size_t(x)) * 3;
    return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
}

Screenshot grabScreen(const XServer& x, int width, int height) {
    const std::string shot = makeTempDir() + "/shot.rgb";
    const std::string size = std::to_string(width) + "x" + std::to_string(height) + "+0+0";
    Screenshot s;
    const RunResult r = runCommand(
        {"import", "-display", x.display(), "-window", "root", "-crop", size, "+repage", "-depth", "8", "rgb:" + shot});
    // The width is still 0 here, so taken() is false.
    if (r.exitCode != 0) return s;
    s.rgb = readFile(shot);
    s.width = width;
    s.height = height;
    return s;
}

Weston::~Weston() { end(); }

bool Weston::start(const XServer& x, const std::vector<std::string>& options, const std::string& ini) {
    runtime_ = makeTempDir();
    // The XDG rules ask for a runtime directory that only its owner can enter.
    chmod(runtime_.c_str(), 0700);
    std::vector<std::string> args = {"weston", "--backend=x11-backend.so", "--socket=zelmor-test"};
    if (!ini.empty()) {
        std::ofstream(runtime_ + "/weston.ini") << ini;
        args.push_back("--config=" + runtime_ + "/weston.ini");
    } else {
        args.push_back("--no-config");
    }
    args.insert(args.end(), options.begin(), options.end());
    ChildSetup setup;
    setup.deathSignal = SIGTERM;  // it cannot outlive the test process
    setup.ownSession = true;
    setup.errors = runtime_ + "/weston.log";
    child_ = Child(startCommand(args, {x.env(), "XDG_RUNTIME_DIR=" + runtime_}, setup));
    if (!child_.started()) {
        why_ = "weston could not be started";
        return false;
    }
    struct stat st;
    const std::string socket = runtime_ + "/zelmor-test";
    const auto listening = [&] { return stat(socket.c_str(), &st) == 0; };
    // A weston that dies at once also ends the wait; listening() is asked again below to tell the
    // two apart.
    if (!eventually([&] { return listening() || !child_.running(); })) {
        why_ = "weston neither listened nor ended";
        end();
        return false;
    }
    if (!listening()) {
        why_ = "weston ended at start-up: " + readFile(runtime_ + "/weston.log");
        end();
        return false;
    }
    return true;
}

std::vector<std::string> Weston::env() const { return {"XDG_RUNTIME_DIR=" + runtime_, "WAYLAND_DISPLAY=zelmor-test"}; }

bool Weston::movePointer(const XServer& x, int px, int py) const {
    return runCommand({"xdotool", "mousemove", "0", "0", "mousemove", std::to_string(px), std::to_string(py)},
                      {x.env()})
               .exitCode == 0;
}

ChildEnd Weston::end() {
    if (!child_.started()) return {};
    ChildEnd how = child_.end(SIGTERM);
    child_ = Child();
    return how;
}
