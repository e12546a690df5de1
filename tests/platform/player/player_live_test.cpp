// The live sources: capture through SDL (fed bit for bit by its disk
// driver; the sound server's own capture is in player_capture_test.cpp) and
// raw PCM from a FIFO or a file; and the playback stream on a real sound
// server.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "player/player_state.h"
#include "player_peer.h"
#include "support/journal_lines.h"
#include "support/sound_server.h"

namespace playertest {
namespace {

using platform::player::kPairs;
using platform::player::kValues;

// The test pattern: left k % 20000 + 1 for frame k, right its negation.
int16_t patternLeft(int64_t k) { return int16_t(k % 20000 + 1); }

void writePattern(const std::string& path, int64_t frames) {
    std::ofstream out(path, std::ios::binary);
    for (int64_t k = 0; k < frames; ++k) {
        int16_t pair[2] = {patternLeft(k), int16_t(-patternLeft(k))};
        unsigned char bytes[4] = {uint8_t(pair[0] & 0xFF), uint8_t(uint16_t(pair[0]) >> 8), uint8_t(pair[1] & 0xFF),
                                  uint8_t(uint16_t(pair[1]) >> 8)};
        out.write(reinterpret_cast<char*>(bytes), 4);
    }
}

// The frame index of the pattern that the newest shown pair holds, when the
// whole buffer is an unbroken stretch of the pattern; -1 otherwise.
int64_t newestPatternFrame(const std::vector<int16_t>& shown) {
    if (shown.size() != size_t(kValues)) return -1;
    for (int i = 0; i < kPairs; ++i) {
        int16_t l = shown[size_t(i * 2)], r = shown[size_t(i * 2 + 1)];
        if (l <= 0 || r != -l) return -1;
        if (i > 0) {
            int16_t previous = shown[size_t(i * 2 - 2)];
            if (!(l == previous + 1 || (previous == 20000 && l == 1))) return -1;
        }
    }
    return shown[kValues - 2] - 1;  // modulo 20000, enough for these tests
}

class PlayerLiveTasks : public PlayerFixture {};

TEST_F(PlayerLiveTasks, CaptureShowsTheNewestCapturedSamplesBitForBit) {
    writePattern(dir.file("in.raw"), 44100 * 4);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", dir.file("in.raw").c_str(), 1);
    journal::enable(true);
    journal::clear();
    platform::PlayerOptions options;
    options.source = platform::PlayerOptions::Source::Capture;
    options.gain.mode = platform::PlayerGain::Mode::Off;
    std::string error;
    ASSERT_TRUE(platform::startPlayer(options, &error)) << error;
    EXPECT_LT(platform::playerDuration(), 0);
    EXPECT_EQ(std::vector<std::string>{"PlayerCapture(default)"}, journal::linesStartingWith("PlayerCapture"));
    Peer peer;
    ASSERT_TRUE(peer.registerNow());
    int64_t seen = -1;
    EXPECT_TRUE(eventually([&] { return (seen = newestPatternFrame(peer.samples())) > 2 * kPairs; }));
    // It moves on.
    EXPECT_TRUE(eventually([&] {
        int64_t now = newestPatternFrame(peer.samples());
        return now >= 0 && now != seen;
    }));
    ASSERT_TRUE(peer.releaseNow());
    platform::stopPlayer();
    journal::enable(false);
    unsetenv("SDL_DISKAUDIOFILEIN");
}

// A recording is handed what was captured, every frame once and in order
// from the first, and each frame shown stands at the sound it was drawn
// from: the buffer published before the drawing began (here: the Wait
// before each frame), not what arrived after it.
TEST_F(PlayerLiveTasks, ARecordingIsHandedTheCapturedSound) {
    writePattern(dir.file("in.raw"), 44100 * 10);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", dir.file("in.raw").c_str(), 1);
    platform::PlayerOptions options;
    options.source = platform::PlayerOptions::Source::Capture;
    std::string error;
    ASSERT_TRUE(platform::startPlayer(options, &error)) << error;
    unsetenv("SDL_DISKAUDIOFILEIN");
    EXPECT_TRUE(platform::playerRecordsSound());
    EXPECT_EQ(44100, platform::playerRate());
    Peer peer;
    ASSERT_TRUE(peer.registerNow());
    std::vector<int16_t> heard;
    int64_t lastShownAt = -1;
    bool inStep = true;
    platform::setPlayerAudioListener([&](const int16_t* stereo, size_t frames, int64_t shownAt) {
        heard.insert(heard.end(), stereo, stereo + frames * 2);
        const int64_t delivered = int64_t(heard.size() / 2);
        // (At first, before a buffer's worth has come, at 0.)
        inStep = inStep && shownAt >= lastShownAt &&
                 (shownAt == 0 || shownAt + platform::player::kShownBeforeTheEnd <= delivered) &&
                 delivered - shownAt < 44100;
        lastShownAt = shownAt;
    });
    const ULONG wake = 1u << peer.first;
    EXPECT_TRUE(eventually([&] {
        Signal(FindTask(nullptr), wake);
        Wait(wake);
        presentFrame();
        return heard.size() >= 2 * 44100;
    }));
    EXPECT_GT(lastShownAt, 0);
    platform::setPlayerAudioListener(nullptr);
    EXPECT_TRUE(inStep);
    // The pattern whole from its first frame (a loaded machine may stall the
    // device: the stall is silence between, nothing is lost or repeated).
    int64_t next = 0;
    bool whole = true;
    for (size_t i = 0; i < heard.size() / 2 && whole; ++i) {
        if (heard[i * 2] == 0 && heard[i * 2 + 1] == 0) continue;
        whole = heard[i * 2] == patternLeft(next) && heard[i * 2 + 1] == -patternLeft(next);
        ++next;
    }
    EXPECT_TRUE(whole) << "pattern frame " << next;
    EXPECT_GT(next, 44100);
}

// Where no sound server answers, SDL's drivers capture (here its disk
// driver, named after the server's).
TEST_F(PlayerLiveTasks, WithoutASoundServerSdlCaptures) {
    writePattern(dir.file("in.raw"), 44100 * 4);
    setenv("SDL_AUDIODRIVER", "pulseaudio,disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", dir.file("in.raw").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + dir.file("no-server")).c_str(), 1);
    platform::PlayerOptions options;
    options.source = platform::PlayerOptions::Source::Capture;
    options.gain.mode = platform::PlayerGain::Mode::Off;
    std::string error;
    const bool started = platform::startPlayer(options, &error);
    unsetenv("PULSE_SERVER");
    unsetenv("SDL_DISKAUDIOFILEIN");
    ASSERT_TRUE(started) << error;
    Peer peer;
    ASSERT_TRUE(peer.registerNow());
    EXPECT_TRUE(eventually([&] { return newestPatternFrame(peer.samples()) > 2 * kPairs; }));
    ASSERT_TRUE(peer.releaseNow());
}

// Live sound comes at the level the system's volume leaves: by default it
// is shown brought up (a quiet tone, here a hundredth of full scale, shows
// loud), while files keep their own level (see PlayerFilesTasks).
TEST_F(PlayerLiveTasks, CaptureAndRealTimePcmAreShownAtALevelOfTheirOwn) {
    writeSound(dir.file("quiet.raw"), SF_FORMAT_RAW | SF_FORMAT_PCM_16, 2, 44100, 44100 * 20, [](int64_t f, int) {
        return int16_t(std::lrint(330 * std::sin(2 * 3.14159265358979 * 441.0 * double(f) / 44100)));
    });
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", dir.file("quiet.raw").c_str(), 1);
    for (auto source : {platform::PlayerOptions::Source::Capture, platform::PlayerOptions::Source::Pcm}) {
        SCOPED_TRACE(int(source));
        platform::PlayerOptions options;
        options.source = source;
        options.pcmPath = dir.file("quiet.raw");
        std::string error;
        ASSERT_TRUE(platform::startPlayer(options, &error)) << error;
        Peer peer;
        ASSERT_TRUE(peer.registerNow());
        EXPECT_TRUE(eventually([&] {
            const std::vector<int16_t> s = peer.samples();
            return !s.empty() && *std::max_element(s.begin(), s.end()) > 3300;
        }));
        ASSERT_TRUE(peer.releaseNow());
        platform::stopPlayer();
    }
    unsetenv("SDL_DISKAUDIOFILEIN");
}

TEST_F(PlayerLiveTasks, ANamedCaptureDeviceMustExist) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    platform::PlayerOptions options;
    options.source = platform::PlayerOptions::Source::Capture;
    options.captureDevice = "No Such Microphone";
    std::string error;
    EXPECT_FALSE(platform::startPlayer(options, &error));
    EXPECT_NE(std::string::npos, error.find("\"No Such Microphone\"")) << error;
    EXPECT_EQ(nullptr, FindPort(kPortName));
    // The listing names the devices there are.
    testing::internal::CaptureStdout();
    platform::listCaptureDevices();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(out.empty());
    EXPECT_EQ('\n', out.back());
}

TEST_F(PlayerLiveTasks, PcmFromAFifoShowsWhatArrivesAndSilenceWhenItStalls) {
    std::string fifo = dir.file("pcm.fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    platform::PlayerOptions options;
    options.source = platform::PlayerOptions::Source::Pcm;
    options.pcmPath = fifo;
    options.gain.mode = platform::PlayerGain::Mode::Off;
    std::string error;
    // No writer yet: the start does not wait for one.
    ASSERT_TRUE(platform::startPlayer(options, &error)) << error;
    Peer peer;
    ASSERT_TRUE(peer.registerNow());
    int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    // A tenth of a second of the pattern, then nothing: the writer stalls.
    std::string pattern = dir.file("pattern.raw");
    writePattern(pattern, 4410);
    const std::string bytes = readFile(pattern);
    ASSERT_EQ(ssize_t(bytes.size()), write(writer, bytes.data(), bytes.size()));
    EXPECT_TRUE(eventually([&] { return newestPatternFrame(peer.samples()) == 4409; }));
    EXPECT_TRUE(eventually([&] {
        std::vector<int16_t> s = peer.samples();
        return !s.empty() && std::all_of(s.begin(), s.end(), [](int16_t v) { return v == 0; });
    }));
    // Stopping does not wait for the stalled writer.
    ASSERT_TRUE(peer.releaseNow());
    platform::stopPlayer();
    close(writer);
}

TEST_F(PlayerLiveTasks, PcmFromAFileIsReadAtItsRate) {
    writePattern(dir.file("long.raw"), 44100 * 3);
    platform::PlayerOptions options;
    options.source = platform::PlayerOptions::Source::Pcm;
    options.pcmPath = dir.file("long.raw");
    options.gain.mode = platform::PlayerGain::Mode::Off;
    options.rate = 22050;
    ASSERT_TRUE(platform::startPlayer(options, nullptr));
    auto start = std::chrono::steady_clock::now();
    Peer peer;
    ASSERT_TRUE(peer.registerNow());
    int64_t newest = -1;
    ASSERT_TRUE(eventually([&] { return (newest = newestPatternFrame(peer.samples())) >= 0; }));
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Not all at once: no more than the elapsed time's worth at 22050 Hz
    // (plus one read) has been taken.
    EXPECT_LE(newest, int64_t(elapsed * 22050) + 4096);
    ASSERT_TRUE(peer.releaseNow());
    platform::stopPlayer();

    std::string error;
    options.pcmPath = dir.file("absent.raw");
    EXPECT_FALSE(platform::startPlayer(options, &error));
    EXPECT_NE(std::string::npos, error.find("absent.raw")) << error;
}

// ---- a real sound server ----------------------------------------------------

TEST_F(PlayerLiveTasks, TheSoundServerEndsWithTheTestProcessHoweverThatEnds) {
    const std::string text = textFromAHaltedCopy([&] {
        // Never destroyed: the copy halts with it running.
        auto* server = new PulseServer(dir.path());
        return std::to_string(server->ready() ? server->pid() : -1) + " " + dir.file("");
    });
    ASSERT_FALSE(text.empty()) << "the copy of the test process did not start the server";
    std::istringstream note(text);
    pid_t daemon = -1;
    std::string scratch;
    note >> daemon >> scratch;
    if (daemon <= 0) GTEST_SKIP() << "pulseaudio cannot run on this machine";
    EXPECT_TRUE(eventually([&] { return processEnded(daemon); })) << "the daemon outlived the test process";
    if (!processEnded(daemon)) kill(daemon, SIGKILL);
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}

// What the sound server is given for a file at 48 kHz: a stream named after
// the track heard, and an 18 kHz tone without the alias at 14.1 kHz that a linear
// interpolation leaves only about 9 dB under it. The null sink runs at the
// output rate, so its monitor holds exactly what was played.
TEST_F(PlayerLiveTasks, AFileAt48kHzPlaysUnderItsNameWithoutAnAlias) {
    PulseServer server(dir.path());
    if (!server.ready()) GTEST_SKIP() << "pulseaudio cannot run on this machine: " << server.log();
    const int rate = 48000;
    // Longer than the test takes on a loaded machine: the monitor records
    // while it plays.
    writeSound(dir.file("High Tone.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, rate, 60 * rate, [](int64_t f, int) {
        return int16_t(std::lrint(16384 * std::sin(2 * 3.14159265358979 * 18000.0 * double(f) / rate)));
    });
    // First a second of silence under another name: the stream is named
    // again when the next track is heard.
    writeSound(dir.file("first.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100,
               [](int64_t, int) { return int16_t(0); });
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    platform::PlayerOptions options;
    options.source = platform::PlayerOptions::Source::Files;
    options.files = {dir.file("first.wav"), dir.file("High Tone.wav")};
    std::string error;
    ASSERT_TRUE(platform::startPlayer(options, &error)) << error;
    Peer peer;
    ASSERT_TRUE(peer.registerNow());
    std::string inputs;
    for (const char* name : {"first", "High Tone"}) {
        EXPECT_TRUE(eventually([&] {
            inputs = runCommand({"pactl", "list", "sink-inputs"}).out;
            return inputs.find(std::string("media.name = \"") + name + "\"") != std::string::npos;
        })) << name
            << ": " << inputs;
    }
    uint64_t serial = 0;
    std::string title;
    EXPECT_TRUE(platform::playerTitle(&serial, &title));
    EXPECT_EQ("High Tone", title);
    // The monitor while the tone plays, until it holds enough of the tone
    // from its first loud frame on (the monitor may start with silence).
    const std::string raw = dir.file("monitor.raw");
    Child parec(spawnDaemon(
        {"parec", "--device=zelmor_null.monitor", "--format=s16le", "--rate=44100", "--channels=2", "--raw", raw},
        dir.file("parec.log")));
    const size_t count = 32768;
    std::vector<int16_t> played;
    size_t first = 0;
    eventually([&] {
        const std::string bytes = readFile(raw);
        played.resize(bytes.size() / 2);
        if (!played.empty()) std::memcpy(played.data(), bytes.data(), played.size() * 2);
        first = 0;
        while (first < played.size() / 2 && std::abs(played[first * 2]) < 4000) ++first;
        return played.size() / 2 >= first + count || !parec.running();
    });
    parec.end(SIGINT);
    ASSERT_TRUE(peer.releaseNow());
    platform::stopPlayer();
    ASSERT_GE(played.size() / 2, first + count)
        << "too little of the tone was recorded: " << readFile(dir.file("parec.log"));
    double tone = levelAt(played, first, count, 18000.0);
    double alias = levelAt(played, first, count, 44100.0 - (48000.0 - 18000.0));
    EXPECT_NEAR(-6.0, tone, 1.0);
    EXPECT_LT(alias, tone - 80) << "tone " << tone << " dB, alias " << alias << " dB";
}

TEST_F(PlayerLiveTasks, ASourceNamedByPulseSourceThatCannotOpenIsNamedInTheError) {
    PulseServer server(dir.path());
    if (!server.ready()) GTEST_SKIP() << "pulseaudio cannot run on this machine: " << server.log();
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    setenv("PULSE_SOURCE", "zelmor_no_such_source", 1);
    platform::PlayerOptions options;
    options.source = platform::PlayerOptions::Source::Capture;
    std::string error;
    const bool started = platform::startPlayer(options, &error);
    unsetenv("PULSE_SOURCE");
    EXPECT_FALSE(started);
    EXPECT_NE(std::string::npos, error.find("\"zelmor_no_such_source\" (named by PULSE_SOURCE)")) << error;
}

TEST_F(PlayerLiveTasks, WithASoundServerTheAudioThreadPublishesNotThePlayersOwnWakeUps) {
    PulseServer server(dir.path());
    if (!server.ready()) GTEST_SKIP() << "pulseaudio cannot run on this machine: " << server.log();
    writeSquareWav(dir.file("tone.wav"), 44100 * 10);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    platform::PlayerOptions playback;
    playback.source = platform::PlayerOptions::Source::Files;
    playback.files = {dir.file("tone.wav")};
    platform::PlayerOptions capture;
    capture.source = platform::PlayerOptions::Source::Capture;
    for (const auto& [what, options] : {std::pair{"capture", capture}, std::pair{"playback", playback}}) {
        std::string error;
        ASSERT_TRUE(platform::startPlayer(options, &error)) << what << ": " << error;
        Peer peer;
        ASSERT_TRUE(peer.registerNow()) << what;
        // A monitor delivers buffers while something plays.
        pid_t paplay = 0;
        if (options.source == platform::PlayerOptions::Source::Capture) {
            paplay = spawnDaemon({"paplay", "--device=zelmor_null", dir.file("tone.wav")}, dir.file("paplay.log"));
            ASSERT_GT(paplay, 0);
        }
        if (options.source == platform::PlayerOptions::Source::Files) {
            EXPECT_TRUE(eventually([&] {
                for (int16_t v : peer.samples())
                    if (v != 0) return true;
                return false;
            })) << "the played tone is published";
        }
        // Forty publishes, each seen by its signal, and none of them made on
        // the player's own clock: the audio thread publishes.
        const uint64_t before = platform::player::state().publishedOnTheClock.load();
        for (int i = 0; i < 40; ++i) {
            SetSignal(0, peer.secondMask());
            ASSERT_TRUE(peer.waitForSignal()) << what << ", publish " << i;
        }
        EXPECT_EQ(before, platform::player::state().publishedOnTheClock.load()) << what;
        if (paplay > 0) endChild(paplay);
        ASSERT_TRUE(peer.releaseNow()) << what;
        platform::stopPlayer();
    }
}

// The stream of our own on the sound server: every frame of the file reaches
// the sink once and in order up to the last, before the player counts the
// file as finished (the output is closed right then). What is published
// meanwhile moves only forward, often, and reaches the file's end.
TEST_F(PlayerLiveTasks, TheServersStreamPlaysTheWholeFileAndThePublishedFramesFollowIt) {
    PulseServer server(dir.path());
    if (!server.ready()) GTEST_SKIP() << "pulseaudio cannot run on this machine: " << server.log();
    // Frame k: left k % 32000 + 1, right -(k / 32000 + 1), so that every
    // frame of the file names itself.
    constexpr int64_t kFrames = 44100 * 2;
    auto frameOf = [](int16_t l, int16_t r) -> int64_t {
        if (l <= 0 || r >= 0) return -1;
        return int64_t(-r - 1) * 32000 + (l - 1);
    };
    writeSound(dir.file("counted.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, kFrames,
               [](int64_t f, int c) { return c == 0 ? int16_t(f % 32000 + 1) : int16_t(-(f / 32000 + 1)); });
    const std::string raw = dir.file("monitor.raw");
    pid_t parec = spawnDaemon({"parec", "--device=zelmor_null.monitor", "--format=s16le", "--rate=44100",
                               "--channels=2", "--raw", "--latency-msec=20", raw},
                              dir.file("parec.log"));
    ASSERT_GT(parec, 0);
    ASSERT_TRUE(eventually([&] {
        return !runCommand({"pactl", "list", "short", "source-outputs"}).out.empty();
    })) << readFile(dir.file("parec.log"));

    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    platform::PlayerOptions options;
    options.source = platform::PlayerOptions::Source::Files;
    options.files = {dir.file("counted.wav")};
    std::string error;
    ASSERT_TRUE(platform::startPlayer(options, &error)) << error;
    EXPECT_TRUE(eventually([] { return threadNamed("zelmor sound"); })) << "the stream of our own plays";
    Peer peer;
    ASSERT_TRUE(peer.registerNow());
    // A buffer read while the player writes it may mix two publishes (the
    // program reads it the same way, without a lock): only unbroken ones
    // are looked at. Silence stands only before the file's first frame and
    // after its last, so an earlier publish's frames ending in a later one's
    // silence past the file's end are a mix too.
    int64_t newest = -1, published = 0;
    bool forward = true;
    ASSERT_TRUE(eventually([&] {
        const std::vector<int16_t> shown = peer.samples();
        int64_t last = -1;
        bool silenceBefore = false;
        bool unbroken = shown.size() == size_t(kValues);
        for (int i = 0; i < kPairs && unbroken; ++i) {
            const int64_t frame = frameOf(shown[size_t(2 * i)], shown[size_t(2 * i + 1)]);
            if (frame < 0) {
                if (last >= 0 && last != kFrames - 1) unbroken = false;
                silenceBefore = last < 0;
                continue;
            }
            if (last >= 0 ? frame != last + 1 : silenceBefore && frame != 0) unbroken = false;
            last = frame;
        }
        if (unbroken && last >= 0) {
            if (last < newest) forward = false;
            if (last != newest) ++published;
            newest = std::max(newest, last);
        }
        return platform::playerFinished();
    }));
    platform::stopPlayer();
    EXPECT_TRUE(forward);
    EXPECT_GT(published, 10) << "the published frames move on as the file plays";
    EXPECT_GE(newest, kFrames - 2 * 1470) << "what is published reaches the end of the file";
    // The monitor has what the sink played, once it has recorded the file's
    // last frame.
    std::vector<int16_t> played;
    eventually([&] {
        const std::string bytes = readFile(raw);
        played.resize(bytes.size() / 2);
        if (!played.empty()) std::memcpy(played.data(), bytes.data(), played.size() * 2);
        for (size_t at = played.size() & ~size_t(1); at >= 2; at -= 2)
            if (frameOf(played[at - 2], played[at - 1]) == kFrames - 1) return true;
        return false;
    });
    endChild(parec);
    // The monitor may miss the first moments of a sink that starts playing;
    // from the first frame it has on, every frame follows in order up to
    // the file's last (with silence between where a loaded machine let the
    // stream run dry: the server waits for more then, it loses nothing).
    size_t at = 0;
    while (at + 1 < played.size() && frameOf(played[at], played[at + 1]) < 0) at += 2;
    ASSERT_LT(at + 1, played.size()) << "the monitor heard nothing of the file";
    const int64_t firstHeard = frameOf(played[at], played[at + 1]);
    EXPECT_LE(firstHeard, 2 * 1470);
    int64_t expected = firstHeard;
    for (; at + 1 < played.size() && expected < kFrames; at += 2) {
        const int64_t frame = frameOf(played[at], played[at + 1]);
        if (frame < 0) continue;
        if (frame != expected) break;
        ++expected;
    }
    EXPECT_EQ(kFrames, expected) << "the sink played the file from frame " << firstHeard << " up to frame " << expected
                                 << " of " << kFrames;
}

// The sound server goes away while a file plays: the player goes on on the
// clock (SDL finds no server either), publishing itself, and the file still
// ends.
TEST_F(PlayerLiveTasks, WhenTheSoundServerGoesAwayThePictureGoesOnAndTheFileEnds) {
    PulseServer server(dir.path());
    if (!server.ready()) GTEST_SKIP() << "pulseaudio cannot run on this machine: " << server.log();
    writeSquareWav(dir.file("tone.wav"), 44100 * 3);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    platform::PlayerOptions options;
    options.source = platform::PlayerOptions::Source::Files;
    options.files = {dir.file("tone.wav")};
    std::string error;
    ASSERT_TRUE(platform::startPlayer(options, &error)) << error;
    Peer peer;
    ASSERT_TRUE(peer.registerNow());
    auto loud = [](const std::vector<int16_t>& shown) {
        return std::any_of(shown.begin(), shown.end(), [](int16_t v) { return v != 0; });
    };
    ASSERT_TRUE(eventually([&] { return loud(peer.samples()); })) << "the tone plays";
    server.stop();
    // Publishes go on: the buffer keeps changing.
    const std::vector<int16_t> first = peer.samples();
    EXPECT_TRUE(eventually([&] {
        const std::vector<int16_t> now = peer.samples();
        return loud(now) && now != first;
    }));
    EXPECT_TRUE(eventually([] { return platform::playerFinished(); }));
    ASSERT_TRUE(peer.releaseNow());
    platform::stopPlayer();
}

// The sound server is restarted while a file plays: the stream opens again
// on the new server and the sound goes on from where the clock had brought
// it, not from the start.
TEST_F(PlayerLiveTasks, WhenTheSoundServerComesBackTheStreamOpensAgainAndTheSoundGoesOn) {
    PulseServer server(dir.path());
    if (!server.ready()) GTEST_SKIP() << "pulseaudio cannot run on this machine: " << server.log();
    // Each sample tells the hundredth of a second it is in.
    ASSERT_TRUE(writeSoundFile(dir.file("count.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 44100 * 30,
                               [](long i, int) { return short(i / 441 + 1); }));
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    platform::PlayerOptions options;
    options.source = platform::PlayerOptions::Source::Files;
    options.files = {dir.file("count.wav")};
    std::string error;
    ASSERT_TRUE(platform::startPlayer(options, &error)) << error;
    Peer peer;
    ASSERT_TRUE(peer.registerNow());
    auto heard = [&] { return int(peer.samples()[size_t(kValues - 2)]); };
    ASSERT_TRUE(eventually([&] { return heard() > 10; })) << "the file plays";
    server.stop();
    const int before = heard();
    ASSERT_TRUE(eventually([&] { return heard() > before; })) << "the sound goes on on the clock";
    ASSERT_TRUE(server.start()) << server.log();
    const int restarted = heard();
    EXPECT_TRUE(eventually([] {
        return !runCommand({"pactl", "list", "short", "sink-inputs"}).out.empty();
    })) << "the stream did not open again on the new server";
    // Heard on the new server from where it was, and on from there.
    const int after = heard();
    EXPECT_GE(after, restarted);
    EXPECT_TRUE(eventually([&] { return heard() > after; }));
    ASSERT_TRUE(peer.releaseNow());
    platform::stopPlayer();
}

// Capture from the server goes on when the server comes back: meanwhile the
// picture shows silence (published on the player's own clock), then the
// monitor's sound again.
TEST_F(PlayerLiveTasks, CaptureGoesOnWhenTheSoundServerComesBack) {
    PulseServer server(dir.path());
    if (!server.ready()) GTEST_SKIP() << "pulseaudio cannot run on this machine: " << server.log();
    writeSquareWav(dir.file("tone.wav"), 44100 * 30);
    unsetenv("SDL_AUDIODRIVER");
    platform::PlayerOptions options;
    options.source = platform::PlayerOptions::Source::Capture;
    options.gain.mode = platform::PlayerGain::Mode::Off;
    std::string error;
    ASSERT_TRUE(platform::startPlayer(options, &error)) << error;
    Peer peer;
    ASSERT_TRUE(peer.registerNow());
    auto loud = [&] {
        const std::vector<int16_t> s = peer.samples();
        return std::count_if(s.begin(), s.end(), [](int16_t v) { return std::abs(v) > 10000; }) > kPairs / 2;
    };
    auto silent = [&] {
        const std::vector<int16_t> s = peer.samples();
        return !s.empty() && std::all_of(s.begin(), s.end(), [](int16_t v) { return v == 0; });
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        pid_t paplay = spawnDaemon({"paplay", "--device=zelmor_null", dir.file("tone.wav")}, dir.file("paplay.log"));
        ASSERT_GT(paplay, 0);
        EXPECT_TRUE(eventually(loud));
        if (round == 0) {
            server.stop();
            EXPECT_TRUE(eventually(silent));
            ASSERT_TRUE(server.start()) << server.log();
        }
        endChild(paplay);
    }
    ASSERT_TRUE(peer.releaseNow());
    platform::stopPlayer();
}

}  // namespace
}  // namespace playertest
