/*
 * Runs the program's own display code without a window and returns the GL calls of each frame. The
 * sample sources decode their sound up front and hand out 512 stereo pairs per frame; the recorder
 * stores them where the program reads its samples and lets it draw. A run overwrites the program's
 * global settings, mesh, motion, view and sample pointer, so two runs must not overlap.
 */
#include "support/program_frames.h"

#include <sndfile.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "address_map.h"
#include "app/settings.h"
#include "display/display_surface.h"
#include "display/logo_texture.h"
#include "host/sample_buffer.h"
#include "intuition/intuition_internal.h"
#include "player/frame_stream.h"
#include "player/source.h"
#include "support/sound_files.h"
#include "tinygl/renderers.h"
#include "tinygl/tinygl_testing.h"
#include "vis/audio_analysis.h"
#include "vis/event_loop.h"
#include "vis/frame_renderer.h"

namespace {

constexpr int kPairs = int(SAMPLE_VALUES / 2);

// The frames of a decoded stream from `skip` seconds on, n / 15 s apart,
// each the 512 pairs from there; silence past the end.
std::function<void(int, int16_t*)> fromStream(std::unique_ptr<platform::player::FrameStream> stream, int rate,
                                              int skip) {
    // Shared, because the returned function can be copied and the copies then use the same
    // samples.
    auto all = std::make_shared<std::vector<int16_t>>();
    std::array<int16_t, 2 * 4096> chunk;
    // Four seconds past the skipped part, in values of both channels, enough for about 60 frames.
    // The limit is tested before each read, so the last chunk may go beyond it. Without a stream
    // the list stays empty and the frames are silent.
    const size_t most = size_t(rate) * size_t(skip + 4) * 2;
    for (size_t n; stream && all->size() < most && (n = stream->read(chunk.data(), chunk.size() / 2)) > 0;)
        all->insert(all->end(), chunk.begin(), chunk.begin() + ptrdiff_t(2 * n));
    return [all, rate, skip](int frame, int16_t* pairs) {
        // Computed in pairs and doubled last, so a frame starts on a left value. At 44100 Hz frame
        // 1 starts at pair 2940, value 5880.
        const size_t start = (size_t(skip) * size_t(rate) + size_t(frame) * size_t(rate) / 15) * 2;
        for (size_t i = 0; i < 2 * size_t(kPairs); ++i) pairs[i] = start + i < all->size() ? (*all)[start + i] : 0;
    };
}

}  // namespace

std::function<void(int, int16_t*)> demoSamples() {
    return fromStream(platform::player::openDemo(nullptr), platform::player::kOutputRate, 8);
}

std::function<void(int, int16_t*)> musicFileSamples() {
    constexpr int kRate = 44100;
    constexpr double kPi = 3.14159265358979323846;
    // The process id keeps test processes that run at the same time from sharing the file.
    const std::string path = "/tmp/zelmor-music-" + std::to_string(getpid()) + ".wav";
    writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, kRate * 4, [](long n, int channel) {
        const double t = double(n) / kRate;
        // The left voice steps every half second through 110, 137.5, 165 and 192.5 Hz, with a
        // burst at the start of each second. The right one has its own steps, and its bursts come
        // half a second later. The peaks add up to at most 0.6, so the conversion to 16 bits
        // cannot overflow.
        const double v = channel == 0
                             ? 0.35 * std::sin(2 * kPi * (110 * (1 + std::floor(std::fmod(2 * t, 4)) / 4)) * t) *
                                       (0.55 + 0.45 * std::sin(2 * kPi * 2 * t)) +
                                   0.25 * std::sin(2 * kPi * 880 * t) * (std::fmod(t, 1) < 0.12)
                             : 0.35 * std::sin(2 * kPi * (165 * (1 + std::floor(std::fmod(2 * t, 3)) / 3)) * t) *
                                       (0.55 + 0.45 * std::cos(2 * kPi * 2 * t)) +
                                   0.25 * std::sin(2 * kPi * 1320 * t) * (std::fmod(t + 0.5, 1) < 0.12);
        return short(std::lrint(32767 * v));
    });
    std::string error;
    // fromStream reads all it needs before it returns, so the file can be removed straight
    // afterwards.
    auto samples = fromStream(platform::player::openFiles({path}, nullptr, &error), platform::player::kOutputRate, 0);
    ::unlink(path.c_str());
    return samples;
}

std::vector<platform::tinygl::CommandList> recordProgramFrames(const ProgramFrames& run) {
    alignas(4) static std::array<UBYTE, SAMPLE_VALUES * 2> sampleBytes;
    std::vector<platform::tinygl::CommandList> lists;
    platform::setHeadless(true);
    platform::setRenderer("soft");
    // Must come before openDisplay, which creates the context to be recorded.
    platform::tinygl::recordNextContext(&lists);
    setDefaultSettings();
    settings.width = run.width;
    settings.height = run.height;
    const bool open = openDisplay(run.width, run.height, 0) == 0;
    // If opening failed before a context was made, the request would still be pending and a later
    // context would record into this function's local list.
    platform::tinygl::recordNextContext(nullptr);
    platform::setRenderer("");
    if (!open) {
        closeDisplay();
        return {};
    }
    loadLogoTexture(LOGO_PATH, logoTextureName);
    setupRenderState();
    enableLighting();
    samplePointer = MapAddress(sampleBytes.data(), sampleBytes.size());
    // Mesh, motion and view start afresh, so a recording does not depend on an earlier run.
    gridMesh = GridMesh{};
    initGrid();
    motionState = MotionState{0.0f, 1.0f, 0};
    viewState = ViewState{run.zoom, run.tilt, run.turn, run.logo ? 1 : 0, 1, 0, 0, 0};
    int16_t pairs[2 * kPairs];
    for (int frame = 0; frame < run.frames; ++frame) {
        run.samples(frame, pairs);
        // The program reads its samples as big-endian words: -2 is stored as FF FE.
        for (int i = 0; i < 2 * kPairs; ++i) PutBE16(&sampleBytes[size_t(i) * 2], UWORD(pairs[i]));
        drawFrame();
    }
    // Cleared before the unmapping, so the program keeps no address that has become invalid.
    samplePointer = 0;
    UnmapAddress(sampleBytes.data());
    closeDisplay();
    return lists;
}
