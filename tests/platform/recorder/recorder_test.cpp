// The recorder on frames handed to the present listeners: what the video
// and the PNG files hold, and the targets it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "datatypes.h"
#include "graphics.h"
#include "graphics/present_hooks.h"
#include "recorder/recorder.h"
#include "support/run_binary.h"

namespace {

// Fixture for tests that share one process-wide recorder: startRecorder and stopRecorder are free
// functions, so a recording left running would carry over into the next test. Each test starts
// without present listeners and with a directory of its own, and TearDown also runs after a failed
// ASSERT has left the test body early.
class RecorderTasks : public testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        platform::clearPresentListeners();
        dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        // Most tests have already stopped the recorder by now, so this relies on a stop with
        // nothing running being harmless. It comes before the listeners are cleared, so a
        // recording still open is ended first.
        platform::stopRecorder();
        platform::clearPresentListeners();
    }
};

// A 32-bit bitmap of one colour (0xAARRGGBB).
struct Frame {
    BitMap* bm;
    // Rows are stepped by BytesPerRow, not by w * 4, since a bitmap's rows may be padded. The
    // colour is copied as a whole native uint32_t, the same layout set() writes.
    Frame(int w, int h, uint32_t colour) : bm(AllocBitMap(ULONG(w), ULONG(h), 32, BMF_CLEAR, nullptr)) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                std::memcpy(bm->Pixels + size_t(y) * bm->BytesPerRow + size_t(x) * 4, &colour, 4);
    }
    ~Frame() { FreeBitMap(bm); }
    void set(int x, int y, uint32_t colour) {
        std::memcpy(bm->Pixels + size_t(y) * bm->BytesPerRow + size_t(x) * 4, &colour, 4);
    }
    void show() const { platform::notifyPresent(*bm, bm->Width, bm->Rows); }
};

// The planes of frame n of a video whose header is `header`.
struct Planes {
    std::string y, cb, cr;
};
// Finds frame n by arithmetic alone, so every frame before it must have the same size. For 4 x 2
// the luma is 8 bytes and each chroma plane 2 x 1 = 2, so a frame takes 6 + 8 + 4 = 18 bytes and
// frame 1 starts 18 bytes after the header. Chroma sizes round up for odd pictures. substr throws
// if the start lies past the end of the file.
Planes framePlanes(const std::string& video, const std::string& header, int w, int h, int n) {
    const size_t luma = size_t(w) * h, chroma = size_t((w + 1) / 2) * ((h + 1) / 2);
    const size_t at = header.size() + size_t(n) * (6 + luma + 2 * chroma);
    EXPECT_EQ(video.substr(at, 6), "FRAME\n");
    return {video.substr(at + 6, luma), video.substr(at + 6 + luma, chroma),
            video.substr(at + 6 + luma + chroma, chroma)};
}

TEST_F(RecorderTasks, VideoHasTheHeaderAndOneFramePerPresent) {
    const std::string path = dir + "/out.y4m";
    std::string error;
    ASSERT_TRUE(platform::startRecorder(path, &error)) << error;
    Frame white(4, 2, 0xFFFFFFFF), red(4, 2, 0xFFFF0000);
    white.show();
    red.show();
    white.show();
    platform::stopRecorder();
    white.show();  // after the stop: not written
    const std::string header = "YUV4MPEG2 W4 H2 F15:1 Ip A1:1 C420jpeg XCOLORRANGE=FULL\n";
    const std::string video = readFile(path);
    // The exact size also proves that the frame shown after the stop added nothing: three frames
    // of 18 bytes, not four.
    ASSERT_EQ(video.size(), header.size() + 3 * (6 + 8 + 2 + 2));
    EXPECT_EQ(video.substr(0, header.size()), header);
    Planes w = framePlanes(video, header, 4, 2, 0);
    EXPECT_EQ(w.y, std::string(8, '\xFF'));
    EXPECT_EQ(w.cb, std::string(2, '\x80'));
    EXPECT_EQ(w.cr, std::string(2, '\x80'));
    // Full-range BT.601: red is Y 76, Cb 85, Cr 255.
    Planes r = framePlanes(video, header, 4, 2, 1);
    // With the per-pixel model's weights: (19595 * 255 + 32768) >> 16 = 76 for luma, while Cr
    // comes to exactly 256 and has to be clamped to 255.
    EXPECT_EQ(r.y, std::string(8, char(76)));
    EXPECT_EQ(r.cb, std::string(2, char(85)));
    EXPECT_EQ(r.cr, std::string(2, '\xFF'));
}

TEST_F(RecorderTasks, VideoKeepsTheFirstFramesSize) {
    const std::string path = dir + "/odd.y4m";
    std::string error;
    ASSERT_TRUE(platform::startRecorder(path, &error)) << error;
    Frame first(3, 3, 0xFF808080);
    // The one white pixel is in the last column and row, so it shows that the odd edge is kept and
    // lands in the last luma byte.
    first.set(2, 2, 0xFFFFFFFF);
    first.show();
    Frame larger(5, 4, 0xFFFFFFFF);
    larger.show();  // cropped to 3 x 3
    Frame smaller(1, 1, 0xFFFFFFFF);
    smaller.show();  // padded with black
    platform::stopRecorder();
    const std::string header = "YUV4MPEG2 W3 H3 F15:1 Ip A1:1 C420jpeg XCOLORRANGE=FULL\n";
    const std::string video = readFile(path);
    ASSERT_EQ(video.size(), header.size() + 3 * (6 + 9 + 4 + 4));  // chroma 2 x 2 for an odd size
    EXPECT_EQ(video.substr(0, header.size()), header);
    EXPECT_EQ(framePlanes(video, header, 3, 3, 0).y, std::string(8, '\x80') + '\xFF');
    EXPECT_EQ(framePlanes(video, header, 3, 3, 1).y, std::string(9, '\xFF'));
    Planes padded = framePlanes(video, header, 3, 3, 2);
    EXPECT_EQ(padded.y, '\xFF' + std::string(8, '\0'));
    // The top-left block averages one white and three black pixels to a grey, (255 + 2) / 4 = 64
    // in each channel, so chroma stays neutral even where the picture meets its padding.
    EXPECT_EQ(padded.cb, std::string(4, '\x80'));
}

TEST_F(RecorderTasks, AnEightBitBitmapIsRecordedAsGrey) {
    const std::string path = dir + "/grey.y4m";
    std::string error;
    ASSERT_TRUE(platform::startRecorder(path, &error)) << error;
    BitMap* bm = AllocBitMap(2, 2, 8, BMF_CLEAR, nullptr);
    ASSERT_NE(nullptr, bm);
    // The loop below writes one byte per pixel, which only fits a bitmap that really is 8 bits
    // deep.
    ASSERT_EQ(8, bm->Depth);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            bm->Pixels[size_t(y) * bm->BytesPerRow + size_t(x)] = UBYTE(0x40 + 0x10 * (y * 2 + x));
    platform::notifyPresent(*bm, 2, 2);
    // Freed before the recorder is stopped: the pixels must have been read by the time
    // notifyPresent returns.
    FreeBitMap(bm);
    platform::stopRecorder();
    const std::string header = "YUV4MPEG2 W2 H2 F15:1 Ip A1:1 C420jpeg XCOLORRANGE=FULL\n";
    const Planes planes = framePlanes(readFile(path), header, 2, 2, 0);
    EXPECT_EQ(planes.y, "\x40\x50\x60\x70");
    EXPECT_EQ(planes.cb, "\x80");
    EXPECT_EQ(planes.cr, "\x80");
}

TEST_F(RecorderTasks, VideoOnStandardOutput) {
    const std::string path = dir + "/stdout.y4m";
    // Text still buffered from earlier output would otherwise be flushed into the capture file,
    // ahead of the video header.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    FILE* capture = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(saved >= 0 && capture);
    dup2(fileno(capture), STDOUT_FILENO);
    std::string error;
    // The result is kept and asserted only after standard output is back; an ASSERT here would
    // return with descriptor 1 still pointing at the capture file.
    const bool started = platform::startRecorder("-", &error);
    Frame frame(2, 2, 0xFF000000);
    frame.show();
    platform::stopRecorder();
    // Must precede the dup2 below, so that bytes still in the stdio buffer reach the capture file
    // and not the restored output.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::fclose(capture);
    ASSERT_TRUE(started) << error;
    EXPECT_EQ(readFile(path),
              "YUV4MPEG2 W2 H2 F15:1 Ip A1:1 C420jpeg XCOLORRANGE=FULL\nFRAME\n" + std::string(4, '\0') + "\x80\x80");
}

TEST_F(RecorderTasks, PngPatternWritesOneNumberedFileAFrame) {
    std::string error;
    ASSERT_TRUE(platform::startRecorder(dir + "/f%03d.png", &error)) << error;
    Frame a(3, 2, 0xFF102030), b(3, 2, 0xFFFFFFFF);
    a.set(2, 1, 0x80405060);  // alpha is not recorded: the window shows no alpha
    a.show();
    b.show();
    platform::stopRecorder();
    // Numbering starts at 1, so two frames give f001 and f002 and there must be no f003.
    struct stat st {};
    EXPECT_NE(stat((dir + "/f003.png").c_str(), &st), 0);
    ASSERT_EQ(stat((dir + "/f002.png").c_str(), &st), 0);
    TagItem tags[] = {{DTA_GroupID, GID_PICTURE}, {TAG_DONE, 0}};
    const std::string first = dir + "/f001.png";
    Object* o = NewDTObjectA(const_cast<char*>(first.c_str()), tags);
    ASSERT_NE(o, nullptr);
    BitMapHeader* header = nullptr;
    // Starts at a value that is not the expected one, so the check for 0 passes only if the query
    // really stored it.
    ULONG alpha = 9;
    TagItem ask[] = {{PDTA_BitMapHeader, uintptr_t(&header)}, {PDTA_AlphaChannel, uintptr_t(&alpha)}, {TAG_DONE, 0}};
    ASSERT_EQ(GetDTAttrsA(o, ask), 2u);
    EXPECT_EQ(header->bmh_Width, 3);
    EXPECT_EQ(header->bmh_Height, 2);
    EXPECT_EQ(alpha, 0u);
    std::vector<UBYTE> rgb(18);
    // Reads the whole picture as packed RGB: 3 pixels of 3 bytes make the row stride 9, and two
    // rows fill the 18 bytes.
    pdtBlitPixelArray m{PDTM_READPIXELARRAY, rgb.data(), PBPAFMT_RGB, 9, 0, 0, 3, 2};
    ASSERT_EQ(DoMethodA(o, reinterpret_cast<Msg>(&m)), 1u);
    EXPECT_EQ(std::vector<UBYTE>(rgb.begin(), rgb.begin() + 3), (std::vector<UBYTE>{0x10, 0x20, 0x30}));
    // The last pixel is the one set with alpha 0x80; its colour comes back unchanged, neither
    // scaled by the alpha nor blended.
    EXPECT_EQ(std::vector<UBYTE>(rgb.end() - 3, rgb.end()), (std::vector<UBYTE>{0x40, 0x50, 0x60}));
    DisposeDTObject(o);
}

TEST_F(RecorderTasks, RefusesTargetsItCannotWrite) {
    const std::string targets[] = {
        dir + "/video.avi",  // no known kind
        dir + "/frame.png",  // no frame number
        dir + "/%d-%d.png",  // two
        dir + "/%s.png",  // not a number
        dir + "/%05x.png",
        dir + "/100%-%d.png",
        dir + "/%100d.png",  // width beyond two digits
        dir + "/%d/frame.png",  // number in a directory
        dir + "/missing/%05d.png",  // no such directory: none is made
        dir + "/missing/video.y4m",
        "",
    };
    for (const std::string& target : targets) {
        std::string error;
        EXPECT_FALSE(platform::startRecorder(target, &error)) << target;
        // rfind with position 0 matches only at the start, so this is a prefix test: the message
        // has to name the target, and the reason after it is left open.
        EXPECT_EQ(error.rfind("cannot record to " + target + ": ", 0), 0u) << error;
    }
    struct stat st {};
    EXPECT_NE(stat((dir + "/missing").c_str(), &st), 0);
    // One recording at a time; after its stop, another may start.
    std::string error;
    // Starting here also shows that none of the refused targets left a recording behind.
    ASSERT_TRUE(platform::startRecorder(dir + "/a.y4m", &error)) << error;
    EXPECT_FALSE(platform::startRecorder(dir + "/b.y4m", &error));
    platform::stopRecorder();
    platform::stopRecorder();
    // Left running on purpose of the check alone; TearDown stops it.
    EXPECT_TRUE(platform::startRecorder(dir + "/b.y4m", &error)) << error;
}

}  // namespace
