// A live recording: `--capture --record live.mp4` on a private sound server
// while clicks play into its default output. The file holds the captured
// sound for as long as it records, and each click's start in the sound and
// the frame where the picture brightens with it lie within one frame of
// each other.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/eventually.h"
#include "support/run_binary.h"
#include "support/sound_files.h"
#include "support/sound_server.h"

namespace {

constexpr int kRate = 44100;
constexpr double kFrame = 1.0 / 15;

// A click: 0.2 s of a loud square wave, every 0.93 s from 0.7 s on (an
// interval that is no whole number of frames, so that the clicks fall at
// every point of a frame).
bool clickAt(double t) {
    for (double start = 0.7; start < t + 1; start += 0.93)
        if (t >= start && t < start + 0.2) return true;
    return false;
}

std::vector<double> numbers(const std::string& text) {
    std::vector<double> values;
    std::istringstream in(text);
    for (std::string word; in >> word;) values.push_back(std::atof(word.c_str()));
    return values;
}

TEST(LiveRecording, HoldsTheCapturedSoundInStepWithThePictures) {
    if (kBinaryUnderThreadSanitizer) GTEST_SKIP() << "a ThreadSanitizer build cannot draw in real time";
    const std::string dir = makeTempDir();
    PulseServer server(dir);
    if (!server.ready()) GTEST_SKIP() << "pulseaudio cannot run on this machine: " << server.log();
    ASSERT_TRUE(writeSoundFile(
        dir + "/clicks.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, 13 * kRate,
        [](long f, int) { return short(clickAt(double(f) / kRate) ? (f / 50 % 2 ? -20000 : 20000) : 0); }));
    std::vector<std::string> env = server.environment();
    env.push_back("SDL_VIDEODRIVER=offscreen");
    ChildSetup logged;
    logged.errors = dir + "/zelmor.log";
    Child zelmor(
        startZelmor({"--headless", "--capture", "--frames", "150", "--record", dir + "/live.mp4"}, env, logged));
    ASSERT_TRUE(zelmor.started());
    // The clicks start once the capture records.
    ASSERT_TRUE(eventually([] {
        return !runCommand({"pactl", "list", "short", "source-outputs"}).out.empty();
    })) << readFile(dir + "/zelmor.log");
    Child player(startCommand({"paplay", std::string("--device=") + SoundServer::kSink, dir + "/clicks.wav"}, env));
    const ChildEnd ended = zelmor.wait();
    player.end();
    ASSERT_TRUE(ended.inTime && ended.exited(0)) << readFile(dir + "/zelmor.log");

    const std::string file = dir + "/live.mp4";
    RunResult sound = runCommand(
        {"ffmpeg", "-v", "error", "-i", file, "-map", "0:a", "-f", "s16le", "-ac", "1", "-ar", "44100", "-"});
    ASSERT_EQ(0, sound.exitCode) << sound.err;
    const double soundStart = numbers(runCommand({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                                                  "stream=start_time", "-of", "csv=p=0", file})
                                          .out)
                                  .at(0);
    RunResult pictures = runCommand({"ffmpeg", "-v", "error", "-i", file, "-map", "0:v", "-fps_mode", "passthrough",
                                     "-vf", "scale=64:48", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    ASSERT_EQ(0, pictures.exitCode) << pictures.err;
    std::string times = runCommand({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "frame=pts_time",
                                    "-of", "csv=p=0", file})
                            .out;
    std::replace(times.begin(), times.end(), ',', ' ');
    const std::vector<double> pts = numbers(times);

    // Ten seconds of the captured sound (its first moments come before the
    // first picture).
    std::vector<int16_t> samples(sound.out.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), sound.out.data(), samples.size() * 2);
    const double soundLength = soundStart + double(samples.size()) / kRate;
    EXPECT_GE(soundLength, 10.0 - kFrame);
    ASSERT_FALSE(pts.empty());
    EXPECT_GE(soundLength, pts.back());

    // The clicks in the sound: where it turns loud after a quiet third of a
    // second.
    std::vector<double> clicks;
    for (size_t i = 0, last = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < 5000) continue;
        if (clicks.empty() || i - last > size_t(kRate / 3)) clicks.push_back(soundStart + double(i) / kRate);
        last = i;
    }
    EXPECT_GE(clicks.size(), 9u) << "clicks heard in the recording";
    // The picture's steps: a frame brighter than the darkest by a tenth of
    // the range, after one that is not. A step right after a frame the
    // machine could not draw in time is left out: the frame that would
    // have shown the click is missing.
    const size_t size = 64 * 48;
    ASSERT_EQ(pts.size(), pictures.out.size() / size);
    std::vector<double> luma;
    for (size_t k = 0; k < pts.size(); ++k) {
        double sum = 0;
        for (size_t i = 0; i < size; ++i) sum += uint8_t(pictures.out[k * size + i]);
        luma.push_back(sum / double(size));
    }
    const auto [darkest, brightest] = std::minmax_element(luma.begin(), luma.end());
    const double threshold = *darkest + 0.1 * (*brightest - *darkest);
    std::vector<double> steps;
    for (size_t k = 1; k < luma.size(); ++k)
        if (luma[k] > threshold && luma[k - 1] <= threshold && pts[k] - pts[k - 1] < 1.5 * kFrame)
            steps.push_back(pts[k]);
    int matched = 0;
    for (double click : clicks) {
        const auto nearest = std::min_element(
            steps.begin(), steps.end(), [&](double a, double b) { return std::abs(a - click) < std::abs(b - click); });
        if (nearest == steps.end() || std::abs(*nearest - click) > 0.4) continue;  // next to a gap
        ++matched;
        // Within one frame, and the few milliseconds the measuring takes
        // (the threshold, the sound codec's smearing of the edge).
        EXPECT_LE(std::abs(*nearest - click), kFrame + 0.01) << "the click at " << click << " s";
    }
    EXPECT_GE(matched, 6) << "clicks seen in the picture";
}

}  // namespace
