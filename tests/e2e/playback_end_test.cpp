// The command line people type, run in real time: a bare sound file plays
// and the program quits at its end; --loop plays on.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "support/pictures.h"
#include "support/run_binary.h"
#include "support/sound_files.h"

namespace {

const std::vector<std::string> headless = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};

std::string writeSong(const std::string& dir, const std::string& name, int rate, long frames) {
    std::string path = dir + "/" + name;
    EXPECT_TRUE(writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, frames, [rate](long i, int) {
        return short(12000 * std::sin(2 * M_PI * 440.0 * double(i) / rate));
    }));
    return path;
}

TEST(PlaybackEnd, ABareFileOrPlaylistPlaysAndTheProgramQuitsAtItsEnd) {
    std::string dir = makeTempDir();
    writeSong(dir, "one.wav", 44100, 8820);  // 0.2 s
    writeSong(dir, "two.wav", 48000, 9600);  // 0.2 s at another rate
    { std::ofstream(dir + "/list.m3u") << "#EXTM3U\n#EXTINF:1,One\none.wav\ntwo.wav\n"; }
    for (const std::string& word : {dir + "/one.wav", dir + "/list.m3u"}) {
        // Without --loop the run ends by itself at the end of the sound
        // (which starts when the program has registered; how many frames
        // show it depends on how fast this machine draws them).
        RunResult r = runZelmor({"--headless", word, "--record", dir + "/out.y4m"}, headless);
        EXPECT_FALSE(r.timedOut) << word;
        EXPECT_EQ(0, r.exitCode) << word << ": " << r.err;
        Y4mVideo video = parseY4m(readFile(dir + "/out.y4m"));
        ASSERT_TRUE(video.valid) << word;
        EXPECT_GE(video.frames.size(), 1u) << word;
    }
}

TEST(PlaybackEnd, WithLoopTheFilesPlayOnUntilTheUserQuits) {
    std::string dir = makeTempDir();
    std::string song = writeSong(dir, "short.wav", 44100, 4410);  // a tenth of a second
    RunResult r = runZelmor({"--headless", "--loop", song, "--frames", "20", "--record", dir + "/out.y4m"}, headless);
    EXPECT_EQ(0, r.exitCode) << r.err;
    Y4mVideo video = parseY4m(readFile(dir + "/out.y4m"));
    ASSERT_TRUE(video.valid);
    EXPECT_EQ(20u, video.frames.size());  // ended by --frames, not by the file
}

TEST(PlaybackEnd, AWordThatIsNeitherIsNamedInOneLineWithCode2) {
    RunResult r = runZelmor({"--headless", "no-such-song.flac"}, headless);
    EXPECT_EQ(2, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find("no-such-song.flac: no such file")) << r.err;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
}

}  // namespace
