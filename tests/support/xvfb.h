// A private X server (Xvfb) for tests that need a real window and real
// input. Tests skip when Xvfb is not installed.
#pragma once
#include <sys/types.h>

#include <string>

class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    // Starts Xvfb on a free display with one screen of the given size.
    bool start(int width, int height);
    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }
    std::string env() const { return "DISPLAY=" + display_; }
    static bool available();

private:
    pid_t pid_ = -1;
    std::string display_;
    bool hadDisplay_ = false;  // DISPLAY before the server started, given back at its end
    std::string oldDisplay_;
};
