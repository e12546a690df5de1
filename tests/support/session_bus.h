// A private D-Bus session bus for the tests: dbus-daemon on a socket in a
// scratch directory, tied to the test process (it does not outlive it,
// however that ends) and ended with the object. Its address is put in
// DBUS_SESSION_BUS_ADDRESS for the test process (the value before is
// restored at the end), so that the platform, playerctl and dbus-send reach
// it.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "support/run_binary.h"

class SessionBus {
public:
    explicit SessionBus(const std::string& directory);
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    // True once the daemon has said it listens; else why() says why not.
    bool ready() const { return !address_.empty(); }
    const std::string& why() const { return why_; }
    const std::string& address() const { return address_; }
    // The environment a child needs to reach the bus (NAME=VALUE).
    std::vector<std::string> environment() const { return {"DBUS_SESSION_BUS_ADDRESS=" + address_}; }

private:
    Child daemon_;
    std::string address_;
    std::string why_;
    std::optional<std::string> before_;
};
