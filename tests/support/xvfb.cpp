#include "support/xvfb.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

bool XServer::available() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

bool XServer::start(int width, int height) {
    struct stat st;
    int number = 90 + int(getpid() % 400);
    for (int tries = 0; tries < 400; ++tries, number = 90 + (number - 90 + 1) % 400) {
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        if (stat(socket.c_str(), &st) != 0 && stat(lock.c_str(), &st) != 0) break;
    }
    display_ = ":" + std::to_string(number);
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_ = fork();
    if (pid_ == 0) {
        setsid();
        execlp("Xvfb", "Xvfb", display_.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (stat(socket.c_str(), &st) == 0 &&
            std::system(("xdpyinfo -display " + display_ + " >/dev/null 2>&1").c_str()) == 0)
            return true;
    }
    return false;
}

XServer::~XServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}
