// Private sound servers for the tests: a PulseAudio daemon, or PipeWire with
// its PulseAudio service (pipewire, wireplumber and pipewire-pulse on a
// session bus of their own), each with null sinks on a socket of its own in
// a scratch directory. The server's address is put in PULSE_SERVER (and the
// variables it reads, restored when it ends), so that libpulse, pactl and
// paplay in the test process and its children reach it. Every daemon is
// started with PR_SET_PDEATHSIG: none outlives the test process, however that
// ends.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Starts a command in the background with its output in `log`. It is sent
// SIGTERM when the calling thread ends, however that ends (a sanitizer's
// halt runs no destructor). -1 when it cannot start. End it with endChild
// (support/run_binary.h).
pid_t spawnDaemon(const std::vector<std::string>& words, const std::string& log);

class SoundServer {
public:
    // The null sinks: "zelmor_null" (described "ZelmorNull", 44.1 kHz, the
    // default) and "zelmor_other" ("Other").
    static constexpr const char* kSink = "zelmor_null";
    static constexpr const char* kOtherSink = "zelmor_other";

    virtual ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;
    // True once the server answers and its sinks are there.
    bool ready() const { return ready_; }
    // Why it is not ready: what its daemons wrote.
    std::string log() const;
    // The process of the server (for the PulseAudio one, the daemon).
    pid_t pid() const { return daemons_.empty() ? -1 : daemons_.front(); }
    // Ends the server's daemons now (as a crash or a restart of the
    // desktop's would).
    void stop();
    // The environment a child needs to reach the server (NAME=VALUE).
    std::vector<std::string> environment() const;

protected:
    explicit SoundServer(std::string directory);
    // Sets NAME for the test process; the value before is restored at the end.
    void setVariable(const char* name, const std::string& value);
    // Waits until `pactl info` answers; false when a daemon ends first.
    bool waitUntilAnswering() const;
    std::string file(const std::string& name) const { return directory_ + "/" + name; }

    std::string directory_;
    std::vector<pid_t> daemons_;  // ended last first
    std::vector<std::string> logs_;
    bool ready_ = false;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// pulseaudio itself, with the two null sinks, or with no sink and no source
// at all (Devices::None).
class PulseServer : public SoundServer {
public:
    enum class Devices { NullSinks, None };
    explicit PulseServer(const std::string& directory, Devices devices = Devices::NullSinks);
    // Starts the daemon again after stop(), on the same socket with the same
    // devices (as a restart of the desktop's sound server would); true once
    // it is ready.
    bool start();

private:
    std::vector<std::string> words_;
    Devices devices_ = Devices::NullSinks;
};

// PipeWire with its PulseAudio service, the session manager and a session
// bus of its own; not ready where the packages are missing or the daemons
// cannot run (skipReason() says which).
class PipeWireServer : public SoundServer {
public:
    explicit PipeWireServer(const std::string& directory);
    const std::string& skipReason() const { return skipReason_; }

private:
    std::string skipReason_;
};
