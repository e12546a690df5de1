/*
 * Runs sound daemons as background children and redirects the test process's environment to them.
 * The base class keeps the shared state: the daemons in start order, their logs, and the earlier
 * value of each variable it changes. A derived constructor sets the variables before it starts a
 * daemon, because daemons and pactl find their directories and sockets through them, and then
 * polls until the server answers. The destructor stops the daemons, then puts the environment
 * back.
 */
#include "support/sound_server.h"

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "support/run_binary.h"

pid_t spawnDaemon(const std::vector<std::string>& words, const std::string& log) {
    ChildSetup setup;
    // Both streams go to one file, so the text log() returns holds errors and ordinary output
    // alike.
    setup.output = setup.errors = log;
    setup.deathSignal = SIGTERM;
    return startCommand(words, {}, setup);
}

namespace {

// `command -v` is built into the shell, hence the sh; the name is pasted into the script unquoted,
// so it must be a plain word.
bool onPath(const std::string& command) { return runCommand({"sh", "-c", "command -v " + command}).exitCode == 0; }

// Waits for a path to exist (a daemon's socket); false when the daemon
// `pid` ends first.
bool waitForPath(const std::string& path, pid_t pid) {
    // The wait's own result is dropped because a daemon's death ends it too; whether the path
    // exists decides.
    eventually([&] { return std::filesystem::exists(path) || processEnded(pid); });
    return std::filesystem::exists(path);
}

// Reaches the server through PULSE_SERVER, so a constructor must have set that first.
bool pactl(const std::vector<std::string>& words) {
    std::vector<std::string> argv{"pactl"};
    argv.insert(argv.end(), words.begin(), words.end());
    return runCommand(argv).exitCode == 0;
}

}  // namespace

SoundServer::SoundServer(std::string directory) : directory_(std::move(directory)) {
    // Nothing of the desktop's own sound setup applies.
    for (const char* name : {"PULSE_SINK", "PULSE_SOURCE", "PIPEWIRE_REMOTE"}) {
        // Going through setVariable records the earlier value for the destructor; unsetenv then
        // makes the variable absent rather than empty.
        setVariable(name, "");
        unsetenv(name);
    }
}

SoundServer::~SoundServer() {
    stop();
    for (const auto& [name, value] : saved_) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

void SoundServer::setVariable(const char* name, const std::string& value) {
    // Only the first call for a name saves its value: if HOME is set twice, the second call would
    // otherwise record the scratch directory as the value to restore.
    bool known = false;
    for (const auto& entry : saved_) known = known || entry.first == name;
    if (!known) {
        const char* before = getenv(name);
        saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    }
    setenv(name, value.c_str(), 1);
}

std::string SoundServer::log() const {
    std::string text;
    for (const std::string& path : logs_) text += readFile(path);
    return text;
}

void SoundServer::stop() {
    // Last started, first ended, so a daemon goes before the ones it depends on. Clearing the list
    // lets the destructor call this again after a test has, without signalling pids already
    // reaped.
    for (auto it = daemons_.rbegin(); it != daemons_.rend(); ++it) endChild(*it);
    daemons_.clear();
}

std::vector<std::string> SoundServer::environment() const {
    std::vector<std::string> env;
    for (const auto& entry : saved_) {
        const char* value = getenv(entry.first.c_str());
        // Variables the constructors removed have no value now and are left out.
        if (value) env.push_back(entry.first + "=" + value);
    }
    return env;
}

bool SoundServer::waitUntilAnswering() const {
    bool answered = false;
    eventually([&] {
        // `answered` is kept apart from the wait's result, since the end of any one daemon also
        // stops the wait.
        if ((answered = pactl({"info"}))) return true;
        for (pid_t pid : daemons_)
            if (processEnded(pid)) return true;
        return false;
    });
    return answered;
}

PulseServer::PulseServer(const std::string& directory, Devices devices) : SoundServer(directory) {
    const std::string socket = file("native");
    logs_.push_back(file("pulse.log"));
    setVariable("PULSE_SERVER", "unix:" + socket);
    setVariable("PULSE_RUNTIME_PATH", directory_);
    setVariable("PULSE_STATE_PATH", directory_);
    setVariable("HOME", directory_);  // for its cookie and configuration
    // With -n pulseaudio skips its default script and has only the modules named here, so no
    // hardware device appears; the negative idle time keeps it running while no client is
    // connected.
    std::vector<std::string> words = {"pulseaudio",
                                      "--daemonize=no",
                                      "--exit-idle-time=-1",
                                      "-n",
                                      "--use-pid-file=no",
                                      "--disable-shm=yes",
                                      "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket};
    if (devices == Devices::NullSinks) {
        // Two outputs; the second one loaded is made the default.
        words.push_back(std::string("--load=module-null-sink sink_name=") + kOtherSink +
                        " sink_properties=device.description=Other");
        words.push_back(std::string("--load=module-null-sink sink_name=") + kSink +
                        " rate=44100 sink_properties=device.description=ZelmorNull");
    }
    // start() reads both members, here and again after a stop(), so they are set before the call.
    words_ = words;
    devices_ = devices;
    start();
}

bool PulseServer::start() {
    // Cleared first, so that a failed restart does not leave the earlier run's true behind.
    ready_ = false;
    const pid_t pid = spawnDaemon(words_, logs_.back());
    if (pid <= 0) return false;
    daemons_.push_back(pid);
    // Without devices there is no sink to make the default, so an answer alone is enough.
    ready_ = waitUntilAnswering() && (devices_ == Devices::None || pactl({"set-default-sink", kSink}));
    return ready_;
}

PipeWireServer::PipeWireServer(const std::string& directory) : SoundServer(directory) {
    // Checked before any directory or daemon is made; the first missing command ends the
    // constructor with ready_ still false.
    for (const char* command : {"pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon", "pactl"}) {
        if (!onPath(command)) {
            skipReason_ = std::string(command) + " is not installed (scripts/install-deps.sh --test)";
            return;
        }
    }
    const std::string runtime = file("run");
    const std::string home = file("home");
    std::filesystem::create_directories(runtime);
    std::filesystem::create_directories(home);
    // The runtime directory must be open to its owner alone, while create_directories leaves its
    // mode to the umask.
    chmod(runtime.c_str(), 0700);
    setVariable("XDG_RUNTIME_DIR", runtime);
    setVariable("HOME", home);
    setVariable("XDG_CONFIG_HOME", home + "/.config");
    setVariable("XDG_STATE_HOME", home + "/.state");
    setVariable("XDG_DATA_HOME", home + "/.data");
    setVariable("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime + "/bus");
    setVariable("PULSE_SERVER", "unix:" + runtime + "/pulse/native");
    for (const char* name : {"PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "PIPEWIRE_RUNTIME_DIR"}) {
        setVariable(name, "");
        unsetenv(name);
    }
    // Each daemon once the one it needs is there: the bus, then PipeWire,
    // then its session manager and its PulseAudio service.
    struct Step {
        std::vector<std::string> words;
        // Empty for wireplumber, which is started without a wait of its own.
        std::string waitFor;  // a socket the daemon makes
    };
    const Step steps[] = {
        {{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + runtime + "/bus"},
         runtime + "/bus"},
        {{"pipewire"}, runtime + "/pipewire-0"},
        {{"wireplumber"}, ""},
        {{"pipewire-pulse"}, runtime + "/pulse/native"},
    };
    for (const Step& step : steps) {
        logs_.push_back(file(step.words[0] + ".log"));
        const pid_t pid = spawnDaemon(step.words, logs_.back());
        if (pid <= 0) {
            skipReason_ = step.words[0] + " cannot start";
            return;
        }
        // Recorded before the wait, so that when a step fails, stop() still ends this daemon and
        // the ones started before it.
        daemons_.push_back(pid);
        if (!step.waitFor.empty() && !waitForPath(step.waitFor, pid)) {
            skipReason_ = step.words[0] + " cannot run here: " + log();
            return;
        }
    }
    if (!waitUntilAnswering()) {
        skipReason_ = "PipeWire's PulseAudio service does not answer: " + log();
        return;
    }
    // The chain stops at the first failure, and the default is set last because the sink has to
    // exist by then.
    ready_ = pactl({"load-module", "module-null-sink", std::string("sink_name=") + kOtherSink,
                    "sink_properties=device.description=Other"}) &&
             pactl({"load-module", "module-null-sink", std::string("sink_name=") + kSink, "rate=44100",
                    "sink_properties=device.description=ZelmorNull"}) &&
             pactl({"set-default-sink", kSink});
    if (!ready_) skipReason_ = "PipeWire does not make the null sinks: " + log();
}
