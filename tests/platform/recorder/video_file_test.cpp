// The video file writer in this process: frames and sound handed over from
// this task, encoded on the writer's own thread.
#include "recorder/video_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "recorder/frame_conversion.h"

#include "support/run_binary.h"

namespace {

bool haveFfprobe() { return std::system("command -v ffprobe >/dev/null 2>&1") == 0; }

TEST(VideoFileTasks, FramesAndSoundFromAnotherTaskMakeAPlayableFile) {
    if (!haveFfprobe()) GTEST_SKIP() << "ffprobe is not installed (scripts/install-deps.sh --test)";
    const std::string path = makeTempDir() + "/small.mkv";
    std::string error;
    platform::VideoFileOptions options;
    options.soundRate = 44100;
    auto writer = platform::VideoFileWriter::create(path, options, &error);
    ASSERT_TRUE(writer) << error;
    std::vector<int16_t> sound(2940 * 2, 1000);
    for (int n = 0; n < 8; ++n) {
        writer->addSound(sound.data(), 2940);
        const platform::VideoFileWriter::Picture picture = writer->reservePicture(33, 17);
        ASSERT_TRUE(picture.planes);
        EXPECT_FALSE(picture.hd);
        // Filled on another thread, as a frame drawn on a worker is.
        std::thread filler([&] {
            platform::fillVideoPlanarBlack({33, 17}, picture.planes);
            writer->fillPicture(picture);
        });
        filler.join();
    }
    ASSERT_TRUE(writer->finish(&error)) << error;
    EXPECT_EQ("", writer->failure());
    RunResult r = runCommand({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                              "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", path});
    ASSERT_EQ(0, r.exitCode) << r.err;
    // The odd size padded to even, every frame, and the sound.
    EXPECT_EQ(0u, r.out.find("h264,34,18,8\naac,")) << r.out;
}

// Pictures filled out of order, each on a thread of its own (frames drawn
// by several workers finish in any order), go into the file in the order
// they were reserved.
TEST(VideoFileTasks, PicturesFilledOutOfOrderAreWrittenInTheOrderReserved) {
    if (!haveFfprobe()) GTEST_SKIP() << "ffprobe is not installed (scripts/install-deps.sh --test)";
    const std::string path = makeTempDir() + "/order.mkv";
    std::string error;
    auto writer = platform::VideoFileWriter::create(path, {}, &error);
    ASSERT_TRUE(writer) << error;
    const size_t batch = platform::VideoFileWriter::pictureSlots();
    const size_t bytes = platform::videoPlanarSize({16, 16});
    std::vector<int> levels;
    for (int round = 0; round < 2; ++round) {
        std::vector<platform::VideoFileWriter::Picture> pictures;
        for (size_t i = 0; i < batch; ++i) pictures.push_back(writer->reservePicture(16, 16));
        std::vector<std::thread> fillers;
        for (size_t i = batch; i-- > 0;) {
            const int level = 30 + 20 * int(levels.size() + i);
            fillers.emplace_back([&, i, level] {
                ASSERT_TRUE(pictures[i].planes);
                std::memset(pictures[i].planes, level, 256);  // the luma plane: a grey
                std::memset(pictures[i].planes + 256, 128, bytes - 256);
                writer->fillPicture(pictures[i]);
            });
            // Each after the one reserved later has been handed over.
            fillers.back().join();
        }
        for (size_t i = 0; i < batch; ++i) levels.push_back(30 + 20 * int(levels.size()));
    }
    ASSERT_TRUE(writer->finish(&error)) << error;
    // The decoded planes as they are, levels untouched.
    RunResult r = runCommand({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    ASSERT_EQ(r.out.size(), levels.size() * bytes);
    for (size_t n = 0; n < levels.size(); ++n)
        EXPECT_NEAR(uint8_t(r.out[n * bytes + 136]), levels[n], 3) << "picture " << n;
}

TEST(VideoFileTasks, NothingIsCreatedWithoutAFrameAndBadOptionsAreNamed) {
    const std::string dir = makeTempDir();
    std::string error;
    auto writer = platform::VideoFileWriter::create(dir + "/empty.mp4", {}, &error);
    ASSERT_TRUE(writer) << error;
    EXPECT_TRUE(writer->finish(&error)) << error;
    struct stat st {};
    EXPECT_NE(0, stat((dir + "/empty.mp4").c_str(), &st)) << "no frame, no file";

    platform::VideoFileOptions tooHigh;
    tooHigh.crf = 52;
    EXPECT_FALSE(platform::VideoFileWriter::create(dir + "/a.mp4", tooHigh, &error));
    EXPECT_NE(std::string::npos, error.find("0 to 51")) << error;
    EXPECT_TRUE(platform::VideoFileWriter::create(dir + "/a.webm", tooHigh, &error)) << "VP9 goes to 63";
}

}  // namespace
