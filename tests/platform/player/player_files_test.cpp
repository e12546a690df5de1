// Files and the demo: what is decoded (formats, mono, many channels, other
// rates), what is shown in virtual time frame by frame, what is played on
// the output (SDL's disk driver), and the files that cannot be read.
#include <cmath>
#include <fstream>

#include "player_peer.h"

namespace playertest {
namespace {

using platform::player::kPairs;
using platform::player::kValues;

std::vector<int16_t> decodeAll(const std::vector<std::string>& paths, double* seconds = nullptr) {
    std::string error;
    auto stream = platform::player::openFiles(paths, seconds, &error);
    std::vector<int16_t> all;
    if (!stream) return all;
    int16_t chunk[1000 * 2];
    while (size_t got = stream->read(chunk, 1000)) all.insert(all.end(), chunk, chunk + got * 2);
    return all;
}

// Decoding, without the task.
class PlayerDecode : public ::testing::Test {
protected:
    ScratchDir dir;
};

TEST_F(PlayerDecode, LosslessFormatsDecodeBitForBit) {
    struct Case {
        const char* name;
        int format;
    } cases[] = {
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    };
    for (const Case& c : cases) {
        std::string path = dir.file(c.name);
        writeSound(path, c.format, 2, 44100, 5000, [](int64_t f, int ch) { return squareValue(f, ch); });
        double seconds = 0;
        std::vector<int16_t> all = decodeAll({path}, &seconds);
        ASSERT_EQ(5000u * 2, all.size()) << c.name;
        EXPECT_DOUBLE_EQ(5000.0 / 44100, seconds) << c.name;
        for (int64_t f = 0; f < 5000; ++f)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(squareValue(f, ch), all[size_t(f * 2 + ch)]) << c.name << " frame " << f;
    }
}

// What libsndfile itself decodes from a file, as 16-bit stereo.
std::vector<int16_t> referenceDecode(const std::string& path, int* rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<int16_t> out;
    if (!file) return out;
    *rate = info.samplerate;
    std::vector<float> frames(size_t(info.channels) * 1024);
    while (sf_count_t got = sf_readf_float(file, frames.data(), 1024))
        for (sf_count_t f = 0; f < got * info.channels; ++f)
            out.push_back(platform::player::ToSample16(frames[size_t(f)]));
    sf_close(file);
    return out;
}

double rms(const std::vector<int16_t>& values, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(values[i]) * values[i];
    return std::sqrt(sum / double(to - from));
}

TEST_F(PlayerDecode, LossyFormatsDecodeAsTheCodecDoes) {
    // One second of a 441 Hz sine at half scale. At the output rate the
    // frames are the codec's own; Opus runs at 48 kHz and is resampled.
    struct Case {
        const char* name;
        int format;
        int rate;
    } cases[] = {
        {"a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
        {"a.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100},
        {"a.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},
    };
    for (const Case& c : cases) {
        std::string path = dir.file(c.name);
        const int rate = c.rate;
        writeSound(path, c.format, 2, rate, rate, [rate](int64_t f, int) {
            return int16_t(std::lrint(16384 * std::sin(2 * 3.14159265358979 * 441.0 * double(f) / rate)));
        });
        double seconds = 0;
        std::vector<int16_t> all = decodeAll({path}, &seconds);
        int fileRate = 0;
        std::vector<int16_t> reference = referenceDecode(path, &fileRate);
        ASSERT_EQ(rate, fileRate) << c.name;
        EXPECT_NEAR(1.0, seconds, 0.06) << c.name;
        ASSERT_GT(all.size(), 2u * 30000) << c.name;
        if (rate == platform::player::kOutputRate) {
            EXPECT_EQ(reference, all) << c.name;
        } else {
            EXPECT_NEAR(double(reference.size()) * 44100 / rate, double(all.size()), 4) << c.name;
            EXPECT_NEAR(rms(reference, 20000, 60000), rms(all, 20000, 60000), 16384 * 0.03) << c.name;
        }
        EXPECT_GT(rms(all, 20000, 60000), 16384 * 0.3) << c.name;
    }
}

TEST_F(PlayerDecode, MonoGoesToBothSidesAndFourChannelsAreMixedDown) {
    writeSound(dir.file("mono.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, 300,
               [](int64_t f, int) { return int16_t(f * 10 - 1500); });
    std::vector<int16_t> mono = decodeAll({dir.file("mono.wav")});
    ASSERT_EQ(600u, mono.size());
    for (int64_t f = 0; f < 300; ++f) {
        EXPECT_EQ(int16_t(f * 10 - 1500), mono[size_t(f * 2)]);
        EXPECT_EQ(int16_t(f * 10 - 1500), mono[size_t(f * 2 + 1)]);
    }
    // Quad: front left, front right, back left, back right.
    const int16_t level[4] = {8000, -4000, 2000, 10000};
    writeSound(dir.file("quad.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4, 44100, 200,
               [&](int64_t, int c) { return level[c]; });
    std::vector<int16_t> quad = decodeAll({dir.file("quad.wav")});
    ASSERT_EQ(400u, quad.size());
    EXPECT_EQ((8000 + 2000) / 2, quad[100]);
    EXPECT_EQ((-4000 + 10000) / 2, quad[101]);
}

TEST_F(PlayerDecode, OtherRatesAreConvertedWithoutAliases) {
    // Two seconds of an 18 kHz sine at 48 kHz, half scale. A linear
    // interpolation leaves its image at 48 - 18 = 30 kHz, which folds to
    // 44.1 - 30 = 14.1 kHz only about 9 dB under the tone.
    const int rate = 48000;
    writeSound(dir.file("high.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, rate, 2 * rate, [](int64_t f, int) {
        return int16_t(std::lrint(16384 * std::sin(2 * 3.14159265358979 * 18000.0 * double(f) / rate)));
    });
    double seconds = 0;
    std::vector<int16_t> all = decodeAll({dir.file("high.wav")}, &seconds);
    EXPECT_DOUBLE_EQ(2.0, seconds);
    // The length follows the rates (to within the converter's rounding).
    EXPECT_NEAR(2.0 * platform::player::kOutputRate, double(all.size() / 2), 2);
    ASSERT_GE(all.size() / 2, size_t(60000));
    const size_t first = 10000, count = 50000;
    double tone = levelAt(all, first, count, 18000.0);
    double alias = levelAt(all, first, count, 44100.0 - (48000.0 - 18000.0));
    EXPECT_NEAR(-6.0, tone, 0.5);  // half scale, kept
    EXPECT_LT(alias, tone - 90) << "tone " << tone << " dB, alias " << alias << " dB";
    // Mono went to both sides.
    for (size_t f = first; f < first + 100; ++f) ASSERT_EQ(all[f * 2], all[f * 2 + 1]) << f;

    // A file at 22.05 kHz comes out twice as long, with a low tone kept.
    writeSound(dir.file("slow.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 22050, 22050, [](int64_t f, int) {
        return int16_t(std::lrint(16384 * std::sin(2 * 3.14159265358979 * 1000.0 * double(f) / 22050)));
    });
    all = decodeAll({dir.file("slow.wav")});
    EXPECT_NEAR(44100.0, double(all.size() / 2), 2);
    EXPECT_NEAR(-6.0, levelAt(all, 5000, 30000, 1000.0), 0.5);
}

TEST_F(PlayerDecode, FilesPlayInOrderAndUnreadableOnesAreNamedAndSkipped) {
    writeSound(dir.file("one.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 100,
               [](int64_t, int) { return int16_t(111); });
    writeSound(dir.file("two.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 50,
               [](int64_t, int) { return int16_t(-222); });
    { std::ofstream(dir.file("bad.wav")) << "this is not a sound file at all, just some words"; }
    testing::internal::CaptureStderr();
    double seconds = 0;
    std::vector<int16_t> all = decodeAll(
        {dir.file("one.wav"), dir.file("bad.wav"), dir.file("missing.ogg"), dir.file("two.flac")}, &seconds);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_DOUBLE_EQ(150.0 / 44100, seconds);
    ASSERT_EQ(300u, all.size());
    EXPECT_EQ(111, all[0]);
    EXPECT_EQ(111, all[199]);
    EXPECT_EQ(-222, all[200]);
    EXPECT_EQ(-222, all[299]);
    // One line for each unreadable file, with its name and the reason.
    EXPECT_EQ(2, std::count(err.begin(), err.end(), '\n')) << err;
    EXPECT_NE(std::string::npos, err.find("bad.wav\": ")) << err;
    EXPECT_NE(std::string::npos, err.find("missing.ogg\": ")) << err;
    EXPECT_NE(std::string::npos, err.find("System error")) << err;
}

TEST_F(PlayerDecode, ALoopStartsAgainAndEachTrackHasItsTitle) {
    writeTaggedWav(dir.file("a.wav"), 300, 111, "Song", "Band");
    writeTaggedWav(dir.file("b.wav"), 200, 222, "Only a title", nullptr);
    writeSound(dir.file("Third Track.v2.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 100,
               [](int64_t, int) { return int16_t(-333); });
    std::string error;
    double seconds = 0;
    auto stream = platform::player::openFiles({dir.file("a.wav"), dir.file("b.wav"), dir.file("Third Track.v2.flac")},
                                              &seconds, &error, true);
    ASSERT_TRUE(stream) << error;
    EXPECT_DOUBLE_EQ(600.0 / 44100, seconds);  // one round
    std::vector<int16_t> all(1600 * 2);
    size_t done = 0;
    while (done < 1600) {
        size_t got = stream->read(&all[done * 2], 1600 - done);
        ASSERT_GT(got, 0u) << "a loop does not end";
        done += got;
    }
    // Twice round the list and into a third time, each track in its place.
    for (int64_t round : {0, 600, 1200}) {
        EXPECT_EQ(111, all[size_t(round) * 2]);
        EXPECT_EQ(222, all[size_t(round + 300) * 2]);
        if (round < 1200) {
            EXPECT_EQ(-333, all[size_t(round + 599) * 2 + 1]);
            EXPECT_EQ("Third Track.v2", stream->titles().at(round + 500));
        }
        EXPECT_EQ("Band - Song", stream->titles().at(round));
        EXPECT_EQ("Band - Song", stream->titles().at(round + 299));
        EXPECT_EQ("Only a title", stream->titles().at(round + 300));
    }
    EXPECT_EQ("", stream->titles().at(-1));
}

TEST_F(PlayerDecode, ALoopEndsWhenNoneOfItsFilesCanBeReadAnyMore) {
    writeSquareWav(dir.file("gone.wav"), 100);
    std::string error;
    auto stream = platform::player::openFiles({dir.file("gone.wav")}, nullptr, &error, true);
    ASSERT_TRUE(stream) << error;
    int16_t chunk[64 * 2];
    size_t total = stream->read(chunk, 64);  // the file is open now
    std::remove(dir.file("gone.wav").c_str());
    testing::internal::CaptureStderr();
    for (int reads = 0; reads < 1000; ++reads) {
        size_t got = stream->read(chunk, 64);
        if (got == 0) break;
        total += got;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(100u, total);  // the round that was open, then the end
    EXPECT_EQ(0u, stream->read(chunk, 64));
    EXPECT_NE(std::string::npos, err.find("gone.wav")) << err;
}

TEST_F(PlayerDecode, TheDemoIsFiniteLoudAndDifferentOnTheTwoSides) {
    double seconds = 0;
    auto stream = platform::player::openDemo(&seconds);
    EXPECT_DOUBLE_EQ(32.0, seconds);
    std::vector<int16_t> chunk(44100 * 2);
    int64_t frames = 0, differing = 0;
    double quietest = 1e30, loudest = 0;
    while (size_t got = stream->read(chunk.data(), 44100)) {
        double energy = 0;
        for (size_t i = 0; i < got; ++i) {
            energy += double(chunk[i * 2]) * chunk[i * 2];
            if (chunk[i * 2] != chunk[i * 2 + 1]) ++differing;
        }
        energy /= double(got);
        if (got == 44100) {
            quietest = std::min(quietest, energy);
            loudest = std::max(loudest, energy);
        }
        frames += int64_t(got);
    }
    EXPECT_EQ(32 * 44100, frames);
    EXPECT_GT(differing, frames / 2);
    EXPECT_GT(loudest, 4 * quietest);  // the loudness rises and falls
    EXPECT_GT(quietest, 0);
    EXPECT_EQ("Demo", stream->titles().at(0));

    // In a loop it starts again from its first frame.
    auto once = platform::player::openDemo(nullptr);
    auto looped = platform::player::openDemo(nullptr, true);
    std::vector<int16_t> first(1000 * 2), again(1000 * 2);
    ASSERT_EQ(1000u, once->read(first.data(), 1000));
    for (int64_t skipped = 0; skipped < 32 * 44100;) skipped += int64_t(looped->read(chunk.data(), 44100));
    size_t got = 0;
    while (got < 1000) got += looped->read(&again[got * 2], 1000 - got);
    EXPECT_EQ(first, again);
}

// ---- the player task with files --------------------------------------------

class PlayerFilesTasks : public PlayerFixture {};

TEST_F(PlayerFilesTasks, NoneReadableMeansNoPlayer) {
    { std::ofstream(dir.file("bad.flac")) << "fLaC but not really"; }
    platform::PlayerOptions options;
    options.source = platform::PlayerOptions::Source::Files;
    options.files = {dir.file("bad.flac"), dir.file("nothing.wav")};
    std::string error;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(platform::startPlayer(options, &error));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ("none of the files could be read", error);
    EXPECT_EQ(2, std::count(err.begin(), err.end(), '\n')) << err;
    EXPECT_EQ(nullptr, FindPort(kPortName));
}

// In virtual time the buffer shown after frame n is exactly the 1024 pairs
// before sample n * 44100 / 15 of the audio; before and after it, zeros.
TEST_F(PlayerFilesTasks, VirtualTimeShowsTheAudioOfEachFrameExactly) {
    const int64_t total = 20000;
    for (const char* name : {"v.wav", "v.flac"}) {
        std::string path = dir.file(name);
        writeSound(
            path,
            std::string(name).ends_with("flac") ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : SF_FORMAT_WAV | SF_FORMAT_PCM_16,
            2, 44100, total, [](int64_t f, int c) { return squareValue(f, c); });
        SetVirtualTime(true);
        platform::PlayerOptions options;
        options.source = platform::PlayerOptions::Source::Files;
        options.files = {path};
        ASSERT_TRUE(platform::startPlayer(options, nullptr)) << name;
        Peer peer;
        ASSERT_TRUE(peer.registerNow());
        // Frame 0: the audio at 0 s is all before the start.
        for (int16_t v : peer.samples()) ASSERT_EQ(0, v);
        for (int n = 1; n <= 9; ++n) {
            presentFrame();
            EXPECT_TRUE(peer.signalled()) << "frame " << n;
            std::vector<int16_t> shown = peer.samples();
            ASSERT_EQ(size_t(kValues), shown.size());
            int64_t end = int64_t(n) * 2940;
            for (int i = 0; i < kPairs; ++i) {
                int64_t f = end - kPairs + i;
                for (int c = 0; c < 2; ++c) {
                    int16_t expected = f >= 0 && f < total ? squareValue(f, c) : 0;
                    ASSERT_EQ(expected, shown[size_t(i * 2 + c)]) << name << " frame " << n << " pair " << i;
                }
            }
        }
        ASSERT_TRUE(peer.releaseNow());
        platform::stopPlayer();
    }
}

TEST_F(PlayerFilesTasks, VirtualTimeGivesTheSameBuffersOnTwoRuns) {
    auto run = [&](platform::PlayerGain::Mode gain) {
        std::vector<std::vector<int16_t>> shown;
        SetVirtualTime(true);
        platform::PlayerOptions options;
        options.gain.mode = gain;
        EXPECT_TRUE(platform::startPlayer(options, nullptr));
        Peer peer;
        EXPECT_TRUE(peer.registerNow());
        for (int n = 0; n < 40; ++n) {
            presentFrame();
            shown.push_back(peer.samples());
        }
        EXPECT_TRUE(peer.releaseNow());
        platform::stopPlayer();
        return shown;
    };
    // The demo at its own level, and with the automatic gain (which
    // follows the frames shown, not the clock).
    std::vector<std::vector<int16_t>> unchanged;
    for (auto gain : {platform::PlayerGain::Mode::Default, platform::PlayerGain::Mode::Auto}) {
        auto first = run(gain);
        auto second = run(gain);
        ASSERT_EQ(first.size(), second.size());
        for (size_t n = 0; n < first.size(); ++n) ASSERT_EQ(first[n], second[n]) << "frame " << n;
        // Frames that follow each other show different audio.
        EXPECT_NE(first[10], first[11]);
        if (unchanged.empty())
            unchanged = first;
        else
            EXPECT_NE(unchanged[30], first[30]) << "the automatic gain changes the demo's level";
    }
}

// Real time on SDL's disk driver, which writes what is played to a file at
// the output's pace.
TEST_F(PlayerFilesTasks, PlaysTheFileOnTheOutputAndShowsWhatIsHeard) {
    const int64_t total = 11025;  // a quarter of a second
    writeSquareWav(dir.file("p.wav"), total);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", dir.file("out.raw").c_str(), 1);
    platform::PlayerOptions options;
    options.source = platform::PlayerOptions::Source::Files;
    options.files = {dir.file("p.wav")};
    std::string error;
    ASSERT_TRUE(platform::startPlayer(options, &error)) << error;
    Peer peer;
    ASSERT_TRUE(peer.registerNow());
    // While it plays, the buffer shows values of the square wave.
    bool sawSquare = eventually([&] {
        std::vector<int16_t> s = peer.samples();
        return s.size() == size_t(kValues) && s[kValues - 2] != 0;
    });
    EXPECT_TRUE(sawSquare);
    for (int16_t v : peer.samples()) EXPECT_TRUE(v == 0 || v == 12000 || v == -12000 || v == 6000 || v == -6000);
    // At the end, silence is shown.
    EXPECT_TRUE(eventually([&] {
        std::vector<int16_t> s = peer.samples();
        return std::all_of(s.begin(), s.end(), [](int16_t v) { return v == 0; });
    }));
    ASSERT_TRUE(peer.releaseNow());
    platform::stopPlayer();
    unsetenv("SDL_DISKAUDIOFILE");

    std::ifstream out(dir.file("out.raw"), std::ios::binary);
    std::vector<int16_t> played;
    int16_t v;
    while (out.read(reinterpret_cast<char*>(&v), sizeof v)) played.push_back(v);
    // The file, frame for frame, then silence; the device may have written
    // silence before it was started.
    size_t start = 0;
    while (start < played.size() && played[start] == 0) ++start;
    ASSERT_EQ(0u, start % 2);
    ASSERT_GE(played.size(), start + size_t(total * 2));
    for (int64_t f = 0; f < total; ++f)
        for (int c = 0; c < 2; ++c) ASSERT_EQ(squareValue(f, c), played[start + size_t(f * 2 + c)]) << f;
    for (size_t i = start + size_t(total * 2); i < played.size(); ++i) ASSERT_EQ(0, played[i]) << i;
}

TEST_F(PlayerFilesTasks, TheTitleAndTheEndArePublished) {
    writeSquareWav(dir.file("short one.wav"), 4410);  // a tenth of a second
    platform::PlayerOptions options;
    options.source = platform::PlayerOptions::Source::Files;
    options.files = {dir.file("short one.wav")};
    uint64_t serial = 0;
    std::string title;
    ASSERT_TRUE(platform::startPlayer(options, nullptr));
    ASSERT_TRUE(platform::playerTitle(&serial, &title));
    EXPECT_EQ("short one", title);
    EXPECT_FALSE(platform::playerTitle(&serial, &title));  // unchanged
    // The sound starts with the program's registration and ends by itself.
    Peer peer;
    ASSERT_TRUE(peer.registerNow());
    EXPECT_TRUE(eventually([] { return platform::playerFinished(); }));
    ASSERT_TRUE(peer.releaseNow());
    platform::stopPlayer();
    EXPECT_FALSE(platform::playerFinished());
    ASSERT_TRUE(platform::playerTitle(&serial, &title));
    EXPECT_EQ("", title);

    // The demo in real time goes on: its title is published, it never ends.
    ASSERT_TRUE(platform::startPlayer(platform::PlayerOptions{}, nullptr));
    ASSERT_TRUE(platform::playerTitle(&serial, &title));
    EXPECT_EQ("Demo", title);
}

TEST_F(PlayerFilesTasks, MutedOrWithoutAnOutputItGoesOnSilentlyAtRealSpeed) {
    writeSquareWav(dir.file("m.wav"), 44100);
    for (bool mute : {true, false}) {
        setenv("SDL_AUDIODRIVER", mute ? "disk" : "no-such-driver", 1);
        setenv("SDL_DISKAUDIOFILE", dir.file("muted.raw").c_str(), 1);
        platform::PlayerOptions options;
        options.source = platform::PlayerOptions::Source::Files;
        options.files = {dir.file("m.wav")};
        options.mute = mute;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(platform::startPlayer(options, nullptr));
        std::string err = testing::internal::GetCapturedStderr();
        if (mute) {
            EXPECT_EQ("", err);
        } else {
            EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
            EXPECT_NE(std::string::npos, err.find("no audio output")) << err;
        }
        Peer peer;
        ASSERT_TRUE(peer.registerNow());
        // The position advances: the square wave is shown within a second.
        EXPECT_TRUE(eventually([&] {
            std::vector<int16_t> s = peer.samples();
            return s.size() == size_t(kValues) && s[kValues - 2] != 0;
        })) << (mute ? "muted" : "no output");
        ASSERT_TRUE(peer.releaseNow());
        platform::stopPlayer();
        EXPECT_FALSE(std::filesystem::exists(dir.file("muted.raw")));
    }
    unsetenv("SDL_DISKAUDIOFILE");
}

}  // namespace
}  // namespace playertest
