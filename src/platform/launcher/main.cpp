// The launcher: starts the system (break signal, display backend, the player
// with its source, recording) and then calls the program's entry the way
// the system would: from a shell with the command line unchanged, or as from
// its icon with a start-up message.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/program_entry.h"
#include "dos.h"
#include "dos/dos_internal.h"
#include "exec/exec_internal.h"
#include "graphics/present_hooks.h"
#include "graphics/shown_frames.h"
#include "icon.h"
#include "intuition/intuition_internal.h"
#include "launcher/caller_path.h"
#include "launcher/desktop_controls.h"
#include "launcher/exit_status.h"
#include "launcher/frame_count.h"
#include "launcher/journal_file.h"
#include "launcher/options.h"
#include "launcher/settings_files.h"
#include "player/player.h"
#include "recorder/recorder.h"
#include "support/backends.h"
#include "support/environment.h"
#include "support/usable_cores.h"
#include "timer.h"
#include "tinygl/frame_workers.h"
#include "tinygl/renderers.h"
#include "tinygl/worker_process_entry.h"

#if !defined(ZELMOR_DATA_DIR) || !defined(ZELMOR_DATA_FROM_BIN)
#error "the build must define the installed data directory"
#endif
#ifndef ZELMOR_VERSION
#error "the build must define the version"
#endif

namespace {

std::string executableDirectory(const char* argv0) {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string exe = n > 0 ? std::string(path, size_t(n)) : std::string(argv0);
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
}

// The installed data directory: beside the executable as installed (so a
// moved installation keeps working), else where the build said it would be.
std::string installedDataDirectory(const std::string& executableDir) {
    std::string relative = executableDir + "/" + ZELMOR_DATA_FROM_BIN;
    struct stat st;
    return stat(relative.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? relative : std::string(ZELMOR_DATA_DIR);
}

// Headless in virtual time only the recorder looks at the frames: they are
// not copied into the unseen window, and they are drawn on one GL worker per
// usable processor (a thread with a soft context of its own, or for Mesa a
// process with a software rasteriser of its own), at most sixteen;
// ZELMOR_GL_WORKERS=N sets the number (0 or 1: on the program's own context).
constexpr int kMostFrameWorkers = 16;
void chooseFrameWorkers(const platform::LaunchOptions& options) {
    if (!options.fast || !options.headless) return;
    platform::setOnlyReadersLook(true);
    const int workers = int(platform::environmentNumber("ZELMOR_GL_WORKERS", 0, kMostFrameWorkers,
                                                        std::min(platform::usableCores(), kMostFrameWorkers)));
    platform::setParallelFrames(workers);
    // A worker process lost mid-run loses frames: the run fails.
    platform::setLostFrameWorkerHandler(platform::failRun);
    platform::prestartFrameWorkers();
}

std::string currentDirectory() {
    char path[PATH_MAX];
    return getcwd(path, sizeof path) ? std::string(path) : std::string(".");
}

// The start-up message of a start from the icon: the program's own icon
// first (zelmor.info where "PROGDIR:" finds it), then the user's settings
// file when there is one, then each NAME (from the folder the program was
// started in).
struct IconStart {
    struct Icon {
        std::string dir;
        std::string name;
        std::string file() const { return (name[0] == '/' ? name : dir + "/" + name) + ".info"; }
    };
    std::string programDir;
    std::vector<Icon> icons;
    std::vector<WBArg> args;
    WBStartup startup{};

    void build(const std::vector<std::string>& iconNames) {
        std::string icon = platform::resolveProgramPath("PROGDIR:zelmor.info");
        size_t slash = icon.rfind('/');
        programDir = slash == std::string::npos ? std::string(".") : icon.substr(0, slash);
        icons.push_back(Icon{programDir, "zelmor"});
        const std::string userDir = platform::userSettingsDirectory();
        struct stat st;
        if (!userDir.empty() && stat((userDir + "/zelmor.info").c_str(), &st) == 0 && S_ISREG(st.st_mode))
            icons.push_back(Icon{userDir, "zelmor"});
        const std::string callerDir = currentDirectory();
        for (const std::string& name : iconNames) icons.push_back(Icon{callerDir, name});
        for (const Icon& i : icons)
            args.push_back(WBArg{reinterpret_cast<BPTR_LOCK>(const_cast<char*>(i.dir.c_str())),
                                 const_cast<char*>(i.name.c_str())});
        startup.sm_NumArgs = LONG(args.size());
        startup.sm_ArgList = args.data();
    }

    // One line for each bad line of the icons read.
    void reportBadLines() const {
        for (const Icon& i : icons)
            if (!i.name.empty()) platform::reportBadToolTypes(i.file());
    }
};

// After every frame shown: the windows' title follows what is heard.
void showWhatIsPlaying(const BitMap&, int, int) {
    static uint64_t serial = 0;
    std::string title;
    if (platform::playerTitle(&serial, &title)) platform::setPlayingTitle(title);
}

void stopSystem() {
    platform::stopFrameCount();
    platform::stopRecorder();
    platform::stopDesktopControls();
    platform::stopPlayer();
    platform::removeBreakHandler();
    platform::shutdownIntuition();
    // The program frees every block of memory it takes before it ends: one
    // still held now is a leak, said in one line.
    const platform::HeldMemory held = platform::allocVecMemoryHeld();
    if (held.blocks)
        std::fprintf(stderr, "zelmor: the program ended holding %zu block%s of memory (%zu bytes) it did not free\n",
                     held.blocks, held.blocks == 1 ? "" : "s", held.bytes);
}

}  // namespace

namespace {

// --help, --version and --list-devices are answered without starting the
// system; false for every other run.
bool answeredAtOnce(const platform::LaunchOptions& options) {
    if (options.help) {
        std::fputs(platform::helpText().c_str(), stdout);
    } else if (options.version) {
        std::printf("zelmor %s\n", ZELMOR_VERSION);
    } else if (options.listDevices) {
        platform::listCaptureDevices();
    } else {
        return false;
    }
    return true;
}

// Sets up the system the program runs on: its directories, the time, the
// display, the frame workers, the break handler, the exit hooks and the
// journal. False, having said why, when Ctrl-C cannot be watched.
bool setUpSystem(const platform::LaunchOptions& options, const char* argv0) {
    std::string executableDir = executableDirectory(argv0);
    platform::setProgramDirectories(executableDir, installedDataDirectory(executableDir));
    SetVirtualTime(options.fast);
    platform::setHeadless(options.headless);
    platform::setChosenDisplay(options.display);
    if (!options.renderer.empty()) platform::setRenderer(options.renderer);
    chooseFrameWorkers(options);
    std::string error;
    if (!platform::installBreakHandler(platform::mainTask(), &error)) {
        std::fprintf(stderr, "zelmor: cannot watch for Ctrl-C: %s\n", error.c_str());
        return false;
    }
    platform::addExitHook(stopSystem);
    platform::installExitStatus();
    // A reader that goes away shows as a failed write (EPIPE), reported by
    // whoever writes, instead of ending the process without its shutdown.
    std::signal(SIGPIPE, SIG_IGN);
    platform::startJournalFromEnvironment();
    return true;
}

// Starts the player, the recorder and the frame count. False, having said
// why and run the exit hooks, with the status to end with in *status: bad
// input ends with 2; a system that failed (a thread that cannot start)
// fails the run, which ends with 1.
bool startServices(platform::LaunchOptions& options, int* status) {
    std::string error;
    if (options.fromIcon) {
        // The start as from the icon changes into the program's directory.
        for (std::string& file : options.playerOptions.files) file = platform::callerPath(file);
        options.playerOptions.pcmPath = platform::callerPath(options.playerOptions.pcmPath);
    }
    if (options.player && !platform::startPlayer(options.playerOptions, &error)) {
        std::fprintf(stderr, "zelmor: %s\n", error.c_str());
        platform::runExitHooks();
        *status = platform::exitStatus(2);
        return false;
    }
    if (options.player) platform::addPresentListener(showWhatIsPlaying);
    // In real time the desktop's media controls and files dropped on the
    // window steer the player.
    if (options.player && !options.fast) platform::startDesktopControls();
    if (options.player && platform::playerFrameLimit() == 0) {
        platform::runExitHooks();
        // A signal that ends the wait for a stream's first sound stops the
        // run; it is not a sound that ended.
        if (const int signal = platform::breakSignal()) {
            std::fprintf(stderr, "zelmor: stopped by SIG%s while waiting for the sound; nothing to show\n",
                         sigabbrev_np(signal));
            *status = 128 + signal;
            return false;
        }
        std::fprintf(stderr, "zelmor: the sound ends before its first frame (1/15 s); nothing to show\n");
        *status = platform::kFailedRunStatus;
        return false;
    }
    platform::RecordingOptions recording;
    recording.crf = options.crf;
    if (!options.record.empty() && !platform::startRecorder(options.record, &error, recording)) {
        std::fprintf(stderr, "zelmor: %s\n", error.c_str());
        platform::runExitHooks();
        *status = platform::exitStatus(2);
        return false;
    }
    // An offline render ends after the last frame of the audio.
    double duration = options.player ? platform::playerDuration() : -1;
    long limit = options.frames;
    if (options.fast && duration > 0) {
        long audioFrames = long(std::ceil(duration * platform::kFramesShownPerSecond));
        if (limit < 0 || audioFrames < limit) limit = audioFrames;
    }
    platform::startFrameCount(limit, options.fast && isatty(STDERR_FILENO));
    // In real time files end the run at their end, unless they loop.
    if (!options.fast && options.player && options.playerOptions.source == platform::PlayerOptions::Source::Files &&
        !options.playerOptions.loop)
        platform::quitWhenPlaybackEnds();
    return true;
}

// Calls the program's entry the way the system would: from a shell with the
// command line unchanged, or as from its icon with a start-up message.
LONG runProgram(const platform::LaunchOptions& options, int argc, char** argv) {
    if (!options.fromIcon) return programMain(argc, argv);
    static IconStart start;
    start.build(options.iconNames);
    start.reportBadLines();
    if (chdir(start.programDir.c_str()) != 0) std::perror("zelmor: cannot enter the program's directory");
    return programMain(0, reinterpret_cast<char**>(&start.startup));
}

}  // namespace

int main(int argc, char** argv) {
    if (platform::tinygl::isFrameWorkerProcess(argc, argv)) return platform::tinygl::runFrameWorkerProcess(argc, argv);
    platform::startPlatform();
    platform::setFaultsFromEnvironment();
    platform::LaunchOptions options;
    std::string error;
    if (!platform::parseLaunchOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    if (answeredAtOnce(options)) return 0;
    if (!setUpSystem(options, argv[0])) return platform::kFailedRunStatus;
    int status = 0;
    if (!startServices(options, &status)) return status;
    const LONG result = runProgram(options, argc, argv);
    // The program returns only when it could not open its libraries: its
    // start failed.
    platform::failRun();
    platform::runExitHooks();
    return platform::exitStatus(int(result));
}
