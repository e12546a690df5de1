// Recordings of the real binary as a player shows them: decoded by Debian's
// ffmpeg and ffprobe, so the levels, the streams and the lengths are the
// ones other programs see.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "support/run_binary.h"
#include "support/sound_files.h"

namespace {

const std::vector<std::string> headless = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};

bool haveFfmpeg() {
    return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0;
}

// The RGB of pixel (x, y) (both even) of the first frame, as ffmpeg decodes
// the file.
std::vector<int> decodedPixel(const std::string& path, int x, int y) {
    RunResult r = runCommand({"ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-vf",
                              "crop=2:2:" + std::to_string(x) + ":" + std::to_string(y), "-f", "rawvideo", "-pix_fmt",
                              "rgb24", "-"});
    if (r.exitCode != 0 || r.out.size() != 12) return {};
    return {uint8_t(r.out[0]), uint8_t(r.out[1]), uint8_t(r.out[2])};
}

// A flat clear colour decodes to the levels drawn, bright and dark alike.
TEST(Recording, FlatBackgroundDecodesToTheLevelsDrawn) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed (scripts/install-deps.sh --test)";
    std::string dir = makeTempDir();
    for (const char* name : {"y4m", "mp4"}) {
        for (int level : {200, 40}) {
            const std::string path = dir + "/" + std::to_string(level) + "." + name;
            const std::string l = std::to_string(level);
            RunResult r = runZelmor({"--headless", "--fast", "--demo", "--frames", "2", "--record", path, "-w", "64",
                                     "-h", "48", "-r", l, "-g", l, "-b", l},
                                    headless);
            ASSERT_EQ(0, r.exitCode) << r.err;
            std::vector<int> rgb = decodedPixel(path, 2, 2);
            ASSERT_EQ(3u, rgb.size()) << path;
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(level, rgb[size_t(c)], 2) << path << " channel " << c;
        }
    }
}

// ffprobe's view of one stream: its fields by name.
using Fields = std::map<std::string, std::string>;
std::vector<Fields> probeStreams(const std::string& path) {
    RunResult r = runCommand({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                              "stream=codec_type,codec_name,width,height,color_range,sample_rate,nb_read_frames,"
                              "start_time,duration:format=duration",
                              "-of", "flat", path});
    std::vector<Fields> streams;
    std::istringstream lines(r.out);
    std::string line;
    // Lines like streams.stream.0.codec_name="h264" and format.duration="2.0".
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        size_t index = 0;
        if (key.rfind("streams.stream.", 0) == 0) {
            index = size_t(std::atoi(key.c_str() + 15));
            key = key.substr(key.find('.', 15) + 1);
        } else {
            key = "format." + key.substr(key.find('.') + 1);
            index = 0;
        }
        if (streams.size() <= index) streams.resize(index + 1);
        streams[index][key] = value;
    }
    return streams;
}

double number(const Fields& f, const char* key) {
    auto it = f.find(key);
    return it == f.end() ? NAN : std::atof(it->second.c_str());
}

std::string writeSong(const std::string& dir, double seconds) {
    std::string song = dir + "/song.wav";
    writeSoundFile(song, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, long(seconds * 44100),
                   [](long i, int c) { return short(16000 * std::sin(2 * M_PI * (c ? 330 : 220) * i / 44100.0)); });
    return song;
}

// A song rendered offline into each kind of video file: the video codec in
// the range that decodes as drawn, one frame for each 1/15 s, and the song's
// sound as long as the song, starting with the pictures.
TEST(Recording, VideoFilesHoldThePicturesAndTheSong) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed (scripts/install-deps.sh --test)";
    std::string dir = makeTempDir();
    const std::string song = writeSong(dir, 2.0);
    struct Case {
        const char* file;
        const char* video;
        const char* sound;
    } cases[] = {
        {"a.mp4", "h264", "aac"}, {"a.mkv", "h264", "aac"}, {"a.webm", "vp9", "opus"}, {"a.mov", "h264", "aac"}};
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.file;
        RunResult r = runZelmor({"--headless", "--fast", "--play", song, "--record", path, "-w", "160", "-h", "120"},
                                headless);
        ASSERT_EQ(0, r.exitCode) << c.file << ": " << r.err;
        EXPECT_EQ("", r.err) << c.file;
        std::vector<Fields> streams = probeStreams(path);
        ASSERT_EQ(2u, streams.size()) << c.file;
        const Fields& v = streams[0]["codec_type"] == "video" ? streams[0] : streams[1];
        const Fields& a = streams[0]["codec_type"] == "video" ? streams[1] : streams[0];
        EXPECT_EQ(c.video, v.at("codec_name")) << c.file;
        EXPECT_EQ("160", v.at("width")) << c.file;
        EXPECT_EQ("tv", v.at("color_range")) << c.file;
        EXPECT_EQ("30", v.at("nb_read_frames")) << c.file;
        EXPECT_EQ("audio", a.at("codec_type")) << c.file;
        EXPECT_EQ(c.sound, a.at("codec_name")) << c.file;
        // The file lasts as long as the song, within a frame; the sound
        // starts with the pictures, within a frame.
        EXPECT_NEAR(2.0, number(streams[0], "format.duration"), 1.0 / 15) << c.file;
        EXPECT_NEAR(number(v, "start_time"), number(a, "start_time"), 1.0 / 15) << c.file;
        RunResult pcm = runCommand(
            {"ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-ac", "1", "-ar", "44100", "-"});
        ASSERT_EQ(0, pcm.exitCode) << pcm.err;
        EXPECT_NEAR(2.0, pcm.out.size() / 2 / 44100.0, 1.0 / 15) << c.file << ": the sound's length";
    }
}

// In real time the sound heard comes along too, all of it, and the frames
// are timed by it.
TEST(Recording, ARealTimeRecordingHoldsTheSoundHeard) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed (scripts/install-deps.sh --test)";
    std::string dir = makeTempDir();
    const std::string song = writeSong(dir, 1.0);
    const std::string path = dir + "/live.mkv";
    // The run ends by itself at the end of the song.
    RunResult r = runZelmor({"--headless", "--play", song, "--record", path, "-w", "160", "-h", "120"}, headless);
    ASSERT_EQ(0, r.exitCode) << r.err;
    std::vector<Fields> streams = probeStreams(path);
    ASSERT_EQ(2u, streams.size());
    EXPECT_EQ("h264", streams[0]["codec_name"]);
    EXPECT_GE(std::atoi(streams[0]["nb_read_frames"].c_str()), 1);
    EXPECT_EQ("aac", streams[1]["codec_name"]);
    RunResult pcm = runCommand({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-ac", "1", "-"});
    ASSERT_EQ(0, pcm.exitCode) << pcm.err;
    // The loud part: the whole song, from its start.
    const auto* samples = reinterpret_cast<const int16_t*>(pcm.out.data());
    const size_t n = pcm.out.size() / 2;
    size_t first = n, last = 0;
    for (size_t i = 0; i < n; ++i)
        if (std::abs(samples[i]) > 1000) first = std::min(first, i), last = i;
    ASSERT_LT(first, n);
    EXPECT_NEAR(1.0, double(last - first) / 44100, 1.0 / 15);
}

// Sizes that H.264 cannot take as they are are padded by a column or a row;
// the sound of a PCM stream at another rate comes along.
TEST(Recording, OddSizesAndPcmStreamsRecord) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed (scripts/install-deps.sh --test)";
    std::string dir = makeTempDir();
    {
        std::ofstream pcm(dir + "/one.pcm", std::ios::binary);
        for (int i = 0; i < 22050; ++i) {
            const short v = short(12000 * std::sin(2 * M_PI * 440 * i / 22050.0));
            const char frame[4] = {char(v & 0xFF), char(v >> 8), char(v & 0xFF), char(v >> 8)};
            pcm.write(frame, 4);
        }
    }
    const std::string path = dir + "/odd.mp4";
    RunResult r = runCommand({"sh", "-c",
                              "cat " + dir + "/one.pcm | " + ZELMOR_BINARY +
                                  " --headless --fast --pcm - --rate 22050 --record " + path + " -w 161 -h 99"},
                             headless);
    ASSERT_EQ(0, r.exitCode) << r.err;
    std::vector<Fields> streams = probeStreams(path);
    ASSERT_EQ(2u, streams.size());
    EXPECT_EQ("162", streams[0]["width"]);
    EXPECT_EQ("100", streams[0]["height"]);
    EXPECT_EQ("15", streams[0]["nb_read_frames"]);
    EXPECT_EQ("22050", streams[1]["sample_rate"]);
    EXPECT_NEAR(1.0, number(streams[0], "format.duration"), 1.0 / 15);
}

}  // namespace
