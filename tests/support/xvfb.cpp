#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/run_binary.h"

bool XServer::available() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

// Xvfb picks a free display number itself and writes it to the descriptor
// given with -displayfd once it accepts connections, so parallel test runs
// never race for a number. It is sent SIGTERM when the thread that started it
// ends, however the test process ends (a sanitizer's halt runs no destructor).
bool XServer::start(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    if (const char* before = std::getenv("DISPLAY")) {
        hadDisplay_ = true;
        oldDisplay_ = before;
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        resetSignalsForExec();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);  // the test process has ended already
        setsid();
        // The display number's pipe as descriptor 3, and nothing else of the
        // test process's.
        close(fds[0]);
        if (fds[1] != 3) {
            dup2(fds[1], 3);
            close(fds[1]);
        }
        closefrom(4);
        // Its notes on the display numbers it tried and found taken are noise.
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return false;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    // Until the server is up: the line ends with a newline.
    while (poll(&p, 1, int(kPatienceMs)) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty() || c != '\n') return false;
    display_ = ":" + number;
    return true;
}

// A test that pointed DISPLAY at this server gets back the one it had, so
// that no later test in the process connects to a display number that
// another server (another test run's) may hold by then.
XServer::~XServer() {
    if (pid_ > 0) endChild(pid_, SIGTERM);
    const char* now = std::getenv("DISPLAY");
    if (!display_.empty() && now && display_ == now) {
        if (hadDisplay_)
            setenv("DISPLAY", oldDisplay_.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
}
