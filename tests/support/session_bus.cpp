/*
 * Starts the daemon with its standard output going to a file, polls that file for the address
 * line, and only then points DBUS_SESSION_BUS_ADDRESS at the bus. A failed start returns earlier
 * with the reason in why_, leaving address_ empty and the environment as it was.
 */
#include "support/session_bus.h"

#include <csignal>
#include <cstdlib>

SessionBus::SessionBus(const std::string& directory) {
    if (const char* value = getenv("DBUS_SESSION_BUS_ADDRESS")) before_ = value;
    ChildSetup setup;
    setup.output = directory + "/address";  // it prints its address once it listens
    setup.errors = directory + "/dbus.log";
    setup.deathSignal = SIGTERM;
    daemon_ = Child(startCommand({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                  "--address=unix:path=" + directory + "/bus", "--print-address=1"},
                                 {}, setup));
    if (!daemon_.started()) {
        why_ = "dbus-daemon cannot start (scripts/install-deps.sh --test installs it)";
        return;
    }
    std::string printed;
    // A daemon that has died also ends this wait, so the newline is checked again below; it shows
    // that the address was written whole.
    const bool listening = eventually([&] {
        printed = readFile(setup.output);
        return printed.find('\n') != std::string::npos || !daemon_.running();
    });
    if (!listening || printed.find('\n') == std::string::npos) {
        why_ = "dbus-daemon did not start: " + readFile(setup.errors);
        return;
    }
    address_ = printed.substr(0, printed.find('\n'));
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

SessionBus::~SessionBus() {
    daemon_.end();
    // No saved value means the variable was unset, which is not the same as set but empty.
    if (before_)
        setenv("DBUS_SESSION_BUS_ADDRESS", before_->c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
