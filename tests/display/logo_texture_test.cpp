// The logo loader on pictures written here with libpng: what each kind of
// picture uploads (checked by reading the texture back), the line buffer of
// palette pictures, and every failure with its lines and no GL call.
//
// Faults used: "AllocVec", "AllocBitMap", "GetDTAttrsA", "NewDTObjectA".
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "address_map.h"
#include "display/display_surface.h"
#include "display/logo_texture.h"
#include "dos/dos_internal.h"
#include "graphics.h"
#include "support/faults.h"
#include "support/journal_lines.h"
#include "support/pictures.h"
#include "tinygl.h"

namespace {

// A picture's samples as the bytes an 8-bit texture reads back.
std::vector<UBYTE> bytesOf(const std::vector<unsigned>& samples) { return {samples.begin(), samples.end()}; }

// Lines are picked by their "gl" prefix and kept in journal order. expectUpload compares the whole
// list, so a test that loads twice has to clear the journal before the load it checks.
std::vector<std::string> glCalls() {
    std::vector<std::string> out;
    for (const std::string& line : journal::lines())
        if (line.rfind("gl", 0) == 0) out.push_back(line);
    return out;
}

std::vector<std::string> consoleLines() { return journal::linesStartingWith("VPrintf("); }

// Matching a result such as "-> mem" as well as the call's name leaves out allocations that
// failed, so the count can be set against the number of releases.
size_t countContaining(const std::string& prefix, const std::string& part) {
    size_t n = 0;
    for (const std::string& line : journal::linesStartingWith(prefix))
        if (line.find(part) != std::string::npos) ++n;
    return n;
}

// Gives each test a real GL context drawing into a 64x64 bitmap, a directory of its own and a
// recording journal. The loader takes no context argument, so the fixture puts its own into the
// global displaySurface and takes it out again afterwards.
class LogoTexture : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep the pictures of tests running at the same time
        // in separate processes apart.
        directory = std::filesystem::temp_directory_path() /
                    ("zelmor_logo_" + std::to_string(::getpid()) + "_" +
                     testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory);
        journal::clear();
        // Recording has to be on before the context is made, because the context's journal name is
        // read from that very line further down.
        journal::enable(true);
        context = glCreateContext();
        ASSERT_NE(context, nullptr) << "no GL on this machine";
        target = AllocBitMap(64, 64, 32, BMF_CLEAR, nullptr);
        ASSERT_NE(target, nullptr);
        ASSERT_NE(glAttachBitMap(context, target), 0);
        displaySurface.context = context;
        const std::string created = journal::linesStartingWith("glCreateContext()").at(0);
        // Takes everything from "ctx" to the end of the line, so the name must be the last thing
        // on it. expectUpload builds its expected lines from this name.
        contextName = created.substr(created.find("ctx"));
        // Drops the fixture's own GL and allocation lines, so that a test's journal starts with
        // its first call.
        journal::clear();
    }
    void TearDown() override {
        journal::enable(false);
        journal::clear();
        // A fault still armed when a test ends would otherwise strike a call in the next test of
        // the same process.
        faults::clear();
        displaySurface.context = nullptr;
        // A failed assertion in SetUp skips the test body but not TearDown, so both the context
        // and the bitmap can still be null here.
        if (context) {
            // The order matters: the context lets go of the bitmap and is destroyed first, and the
            // bitmap it drew into is freed last.
            glDetachBitMap(context);
            glDestroyContext(context);
        }
        if (target) FreeBitMap(target);
        // With an error code, remove_all reports a failed clean-up here instead of throwing out of
        // TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    std::string picture(const std::string& name, const PngLayout& pic) {
        const std::string path = (directory / name).string();
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed write is
        // recorded and the test goes on with the path.
        EXPECT_TRUE(writePng(path, pic)) << path;
        return path;
    }
    std::vector<UBYTE> readBack(GLenum format, int width, int height) {
        // The 0xEE filling tells a read that wrote nothing from a black picture, which some tests
        // expect as all zeros.
        std::vector<UBYTE> pixels(size_t(width * height * (format == GL_RGBA ? 4 : 3)), 0xEE);
        glGetTexImage(context, GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    // The upload sequence of a successful load.
    void expectUpload(int internalFormat, int width, int height, const char* data = "data") {
        // internalFormat is the number of components, 3 or 4, and the pixel format expected in the
        // same call follows from it.
        const GLenum format = internalFormat == 4 ? GL_RGBA : GL_RGB;
        char upload[160];
        std::snprintf(upload, sizeof upload, "glTexImage2D(%s, 0xDE1, 0, %d, %d, %d, 0, 0x%X, 0x1401, %s)",
                      contextName.c_str(), internalFormat, width, height, format, data);
        const std::string& c = contextName;
        const std::vector<std::string> expected = {
            "glBindTexture(" + c + ", 0xDE1, 0)",
            upload,
            "glTexParameteri(" + c + ", 0xDE1, 0x2801, 0x2601)",
            "glTexParameteri(" + c + ", 0xDE1, 0x2800, 0x2601)",
            "glEnable(" + c + ", 0xDE1)",
        };
        // Compares the complete list, so an additional, missing or reordered GL call fails the
        // test too.
        EXPECT_EQ(glCalls(), expected);
    }
    std::filesystem::path directory;
    GLContext* context = nullptr;
    BitMap* target = nullptr;
    std::string contextName;  // "ctxN" in the journal
};

TEST_F(LogoTexture, RgbPictureUploadsTightlyPackedRows) {
    PngLayout pic{5, 2, 8, PNG_COLOR_TYPE_RGB, {}};
    // The samples run from 1 to 29 * 7 + 1 = 204, all different and within a byte. A row is 5 * 3
    // = 15 bytes, not a multiple of four, so padding between rows would shift the second row in
    // the read back.
    for (int i = 0; i < 5 * 2 * 3; ++i) pic.samples.push_back(unsigned(i * 7 + 1));
    const std::string path = picture("rgb.png", pic);

    EXPECT_EQ(loadLogoTexture(path.c_str(), logoTextureName), 1);
    EXPECT_EQ(decodedPicture.bytesPerPixel, 3);
    EXPECT_EQ(decodedPicture.pixels, nullptr);  // released within the load
    EXPECT_EQ(journal::linesStartingWith("DoMethodA(").size(), 1u);
    // rfind with position 0 tests for a prefix. The 15 is the bytes of one row, 5 pixels of 3
    // bytes, and the last two numbers are the width and height.
    EXPECT_EQ(journal::linesStartingWith("DoMethodA(")[0].rfind("DoMethodA(0x661, 0x0, 15, 0, 0, 5, 2)", 0), 0u);
    expectUpload(3, 5, 2);
    EXPECT_TRUE(consoleLines().empty());
    EXPECT_EQ(readBack(GL_RGB, 5, 2), bytesOf(pic.samples));
}

TEST_F(LogoTexture, AlphaPictureUploadsRgba) {
    PngLayout pic{3, 2, 8, PNG_COLOR_TYPE_RGBA, {}};
    // Counts down from 255 to 255 - 23 * 9 = 48, so the samples stay within a byte and each pixel
    // has an alpha value of its own.
    for (int i = 0; i < 3 * 2 * 4; ++i) pic.samples.push_back(unsigned(255 - i * 9));
    const std::string path = picture("rgba.png", pic);

    EXPECT_EQ(loadLogoTexture(path.c_str(), logoTextureName), 1);
    // A row is now 3 pixels of 4 bytes, 12 in all, and the second argument is 0x1 where the RGB
    // picture had 0x0.
    EXPECT_EQ(journal::linesStartingWith("DoMethodA(")[0].rfind("DoMethodA(0x661, 0x1, 12, 0, 0, 3, 2)", 0), 0u);
    expectUpload(4, 3, 2);
    EXPECT_EQ(readBack(GL_RGBA, 3, 2), bytesOf(pic.samples));
}

TEST_F(LogoTexture, PalettePictureUsesTheTopBytesOfItsRegisters) {
    PngLayout pic{17, 2, 8, PNG_COLOR_TYPE_PALETTE, {}};
    pic.palette = {{0x10, 0x20, 0x30}, {0x00, 0x00, 0xFF}, {0xFF, 0x80, 0x00}};
    for (int i = 0; i < 17 * 2; ++i) pic.samples.push_back(unsigned(i % 3));
    const std::string path = picture("palette17.png", pic);

    EXPECT_EQ(loadLogoTexture(path.c_str(), logoTextureName), 1);
    // Pictures with opaque palettes take another way through the loader, without the method call
    // that RGB and RGBA pictures make.
    EXPECT_TRUE(journal::linesStartingWith("DoMethodA(").empty());
    // Pixel buffer, palette, line buffer (17 rounded up to 32), copy buffer.
    std::vector<std::string> sizes;
    // "AllocVec(" is 9 characters long, so this cuts out the size: in "AllocVec(136," the comma is
    // at 12, which leaves 3 characters, "136".
    for (const std::string& line : journal::linesStartingWith("AllocVec("))
        sizes.push_back(line.substr(9, line.find(',') - 9));
    // For 34 pixels and 3 colours: 136 is 34 * 4, 9 is 3 * 3, and 102 is 34 * 3, the tightly
    // packed RGB that is uploaded.
    EXPECT_EQ(sizes, (std::vector<std::string>{"136", "9", "32", "102"}));
    expectUpload(3, 17, 2);

    std::vector<UBYTE> expected;
    for (int i = 0; i < 17 * 2; ++i) {
        const PngColour& c = pic.palette[size_t(i % 3)];
        expected.insert(expected.end(), {c.red, c.green, c.blue});
    }
    EXPECT_EQ(readBack(GL_RGB, 17, 2), expected);
    EXPECT_EQ(expected[6], 0xFF);  // pen 2: 0xFF, 0x80, 0x00
    EXPECT_EQ(expected[7], 0x80);
    EXPECT_EQ(expected[8], 0x00);
}

TEST_F(LogoTexture, LineBufferIsTheWidthRoundedUpToSixteen) {
    for (int width : {16, 1, 33}) {
        PngLayout pic{width, 1, 8, PNG_COLOR_TYPE_PALETTE, std::vector<unsigned>(size_t(width), 0)};
        pic.palette = {{1, 2, 3}};
        // Built by appending: GCC 12 warns falsely (-Wrestrict) on "w" + std::string in Release.
        std::string name = "w";
        name += std::to_string(width);
        name += ".png";
        const std::string path = picture(name, pic);
        // The allocations are counted and indexed from the start of the journal, so those of the
        // previous width must go.
        journal::clear();
        EXPECT_EQ(loadLogoTexture(path.c_str(), logoTextureName), 1);
        const auto allocations = journal::linesStartingWith("AllocVec(");
        ASSERT_EQ(allocations.size(), 4u);
        // Adding 15 and clearing the low four bits rounds up to a multiple of 16: 16 stays 16, 1
        // becomes 16 and 33 becomes 48.
        const int expected = (width + 15) & 0x1FFF0;
        EXPECT_EQ(allocations[2].rfind("AllocVec(" + std::to_string(expected) + ",", 0), 0u) << width;
    }
}

TEST_F(LogoTexture, PenWithoutARegisterShowsBlack) {
    // Two-bit pens with only three colours: pen 3 has no register.
    PngLayout pic{4, 1, 2, PNG_COLOR_TYPE_PALETTE, {0, 1, 2, 3}};
    pic.palette = {{0x11, 0x22, 0x33}, {0x44, 0x55, 0x66}, {0x77, 0x88, 0x99}};
    const std::string path = picture("pen3.png", pic);
    ASSERT_EQ(loadLogoTexture(path.c_str(), logoTextureName), 1);
    const std::vector<UBYTE> expected = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0, 0, 0};
    EXPECT_EQ(readBack(GL_RGB, 4, 1), expected);

    // Pens far beyond a two-colour palette: black, never what lies past it.
    PngLayout far{4, 1, 8, PNG_COLOR_TYPE_PALETTE, {1, 200, 255, 0}};
    far.palette = {{0xA0, 0xB0, 0xC0}, {0xD0, 0xE0, 0xF0}};
    ASSERT_EQ(loadLogoTexture(picture("far.png", far).c_str(), logoTextureName), 1);
    EXPECT_EQ(readBack(GL_RGB, 4, 1), (std::vector<UBYTE>{0xD0, 0xE0, 0xF0, 0, 0, 0, 0, 0, 0, 0xA0, 0xB0, 0xC0}));
}

TEST_F(LogoTexture, PaletteWithTransparencyIsReadAsRgba) {
    PngLayout pic{2, 1, 8, PNG_COLOR_TYPE_PALETTE, {0, 1}};
    pic.palette = {{0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}};
    pic.paletteAlpha = {0x40};  // pen 0 partly transparent, pen 1 opaque
    const std::string path = picture("trns.png", pic);
    ASSERT_EQ(loadLogoTexture(path.c_str(), logoTextureName), 1);
    // The 8 is 2 pixels of 4 bytes. Transparency in the palette sends the picture the way of RGBA
    // pictures, not that of pens and registers.
    EXPECT_EQ(journal::linesStartingWith("DoMethodA(")[0].rfind("DoMethodA(0x661, 0x1, 8,", 0), 0u);
    expectUpload(4, 2, 1);
    EXPECT_EQ(readBack(GL_RGBA, 2, 1), (std::vector<UBYTE>{0xFF, 0, 0, 0x40, 0, 0xFF, 0, 0xFF}));
}

TEST_F(LogoTexture, GreyAndSixteenBitPicturesGiveEightBitRgb) {
    PngLayout grey{3, 1, 8, PNG_COLOR_TYPE_GRAY, {0x00, 0x7F, 0xFF}};
    ASSERT_EQ(loadLogoTexture(picture("grey.png", grey).c_str(), logoTextureName), 1);
    EXPECT_EQ(readBack(GL_RGB, 3, 1), (std::vector<UBYTE>{0, 0, 0, 0x7F, 0x7F, 0x7F, 0xFF, 0xFF, 0xFF}));

    PngLayout deep{2, 1, 16, PNG_COLOR_TYPE_RGB, {0x1234, 0x5678, 0x9ABC, 0xDEF0, 0x0102, 0x0304}};
    journal::clear();
    ASSERT_EQ(loadLogoTexture(picture("deep.png", deep).c_str(), logoTextureName), 1);
    expectUpload(3, 2, 1);
    // Each 16-bit sample comes back as its high byte, for example 0x1234 as 0x12 and 0x0304 as
    // 0x03.
    EXPECT_EQ(readBack(GL_RGB, 2, 1), (std::vector<UBYTE>{0x12, 0x56, 0x9A, 0xDE, 0x01, 0x03}));
}

TEST_F(LogoTexture, FailuresPrintTheirLinesAndMakeNoGlCall) {
    PngLayout rgb{2, 2, 8, PNG_COLOR_TYPE_RGB, std::vector<unsigned>(12, 0x55)};
    const std::string good = picture("good.png", rgb);
    PngLayout pal{2, 2, 8, PNG_COLOR_TYPE_PALETTE, std::vector<unsigned>(4, 0)};
    pal.palette = {{9, 9, 9}};
    const std::string palette = picture("pal.png", pal);
    // A picture cut short in the middle of its data.
    const std::string truncated = (directory / "truncated.png").string();
    std::filesystem::copy_file(good, truncated);
    // Half the file still begins like a PNG, unlike the garbage file below, yet both are expected
    // to fail with the same lines.
    std::filesystem::resize_file(truncated, std::filesystem::file_size(good) / 2);
    const std::string garbage = (directory / "garbage.png").string();
    FILE* f = std::fopen(garbage.c_str(), "wb");
    std::fputs("not a picture at all", f);
    std::fclose(f);

    struct Case {
        const char* what;
        std::string path;
        const char* fault;
        // The number of calls to let through before the one that fails; 0 makes the first call
        // fail.
        int skip;
        std::vector<std::string> lines;
    };
    // Each failure in the table prints its own line first and then this one.
    const std::string unknown = "VPrintf(\"Unknown texture format!\\n\")";
    const Case cases[] = {
        {"truncated", truncated, nullptr, 0, {"VPrintf(\"Cannot open picture!\\n\")", unknown}},
        {"not a picture", garbage, nullptr, 0, {"VPrintf(\"Cannot open picture!\\n\")", unknown}},
        {"no object", good, "NewDTObjectA", 0, {"VPrintf(\"Cannot open picture!\\n\")", unknown}},
        {"attributes", good, "GetDTAttrsA", 0, {"VPrintf(\"Error in datatype\\n\")", unknown}},
        {"pixel buffer", good, "AllocVec", 0, {"VPrintf(\"Can't allocate buffer\\n\")", unknown}},
        {"temporary bitmap", palette, "AllocBitMap", 0, {"VPrintf(\"Can't allocate temporary bitmap\\n\")", unknown}},
    };
    for (const Case& c : cases) {
        // Faults and journal start afresh for each case, so that neither a fault left over nor the
        // previous case's allocations affect the counts below.
        faults::clear();
        if (c.fault) faults::set(c.fault, c.skip, 1);
        journal::clear();
        EXPECT_EQ(loadLogoTexture(c.path.c_str(), logoTextureName), 0) << c.what;
        EXPECT_EQ(consoleLines(), c.lines) << c.what;
        EXPECT_TRUE(glCalls().empty()) << c.what;
        // Nothing is left held: every block is freed, the object disposed.
        EXPECT_EQ(countContaining("AllocVec(", "-> mem"), journal::linesStartingWith("FreeVec(").size()) << c.what;
        EXPECT_EQ(countContaining("NewDTObjectA(", "-> ok"), journal::linesStartingWith("DisposeDTObject(").size())
            << c.what;
    }
}

// The skip counts follow the order of allocations for a palette picture: 0 is the pixel buffer, 1
// the palette, 2 the line buffer and 3 the copy buffer. A failure of the first fails the load;
// after that the load still returns 1.
TEST_F(LogoTexture, BufferShortagesAfterTheDecodeStillUpload) {
    PngLayout pal{2, 1, 8, PNG_COLOR_TYPE_PALETTE, {0, 0}};
    pal.palette = {{0xAB, 0xCD, 0xEF}};
    const std::string palette = picture("pal.png", pal);

    // No palette: the rows are not converted, a black picture is uploaded.
    faults::set("AllocVec", 1, 1);
    EXPECT_EQ(loadLogoTexture(palette.c_str(), logoTextureName), 1);
    EXPECT_TRUE(consoleLines().empty());
    EXPECT_EQ(readBack(GL_RGB, 2, 1), std::vector<UBYTE>(6, 0));

    // No line buffer: the same.
    faults::clear();
    faults::set("AllocVec", 2, 1);
    EXPECT_EQ(loadLogoTexture(palette.c_str(), logoTextureName), 1);
    EXPECT_EQ(readBack(GL_RGB, 2, 1), std::vector<UBYTE>(6, 0));

    // No copy buffer: the upload passes no pixels.
    faults::clear();
    faults::set("AllocVec", 3, 1);
    // The two loads before this one have left their uploads in the journal, and expectUpload
    // accepts exactly one sequence.
    journal::clear();
    EXPECT_EQ(loadLogoTexture(palette.c_str(), logoTextureName), 1);
    expectUpload(3, 2, 1, "null");
}

TEST_F(LogoTexture, MissingFileGivesOneLineWithThePath) {
    // LOGO_PATH lies under PROGDIR:, so pointing the program's directory at the test's own, which
    // holds no logo, makes the file missing.
    platform::setProgramDirectories(directory.string(), directory.string());
    EXPECT_EQ(loadLogoTexture(LOGO_PATH, logoTextureName), 0);
    // Put back before the checks, because later tests in this process, such as TheBuiltLogoLoads,
    // need the real directory.
    platform::setProgramDirectories(ZELMOR_BUILD_DIR, ZELMOR_BUILD_DIR);
    EXPECT_EQ(consoleLines(),
              (std::vector<std::string>{"VPrintf(\"Cannot open texture PROGDIR:ZelmorData/KAVRO.png!\\n\")"}));
    EXPECT_TRUE(glCalls().empty());
    // The missing file is noticed before a picture object is asked for, so there is none to
    // dispose of.
    EXPECT_TRUE(journal::linesStartingWith("NewDTObjectA(").empty());

    // A '%' in a path is printed as it stands.
    journal::clear();
    const std::string odd = (directory / "100%s.png").string();
    EXPECT_EQ(loadLogoTexture(odd.c_str(), logoTextureName), 0);
    EXPECT_EQ(consoleLines(), (std::vector<std::string>{"VPrintf(\"Cannot open texture " + odd + "!\\n\")"}));
}

TEST_F(LogoTexture, MissingFileGivesTheSameLineWhenThePathCannotBeGivenAnAddress) {
    // Every address taken: the print cannot be given the path as an argument.
    static char objects[300];
    std::vector<const void*> taken;
    for (char& object : objects) {
        // A zero result means that the map has no address left to give, which is the state this
        // test needs.
        if (!MapAddress(&object, 1)) break;
        taken.push_back(&object);
    }
    // Fewer than 300 entries show that the loop ended because the map refused one, not because the
    // objects ran out.
    ASSERT_LT(taken.size(), sizeof objects) << "the address map never filled";
    // A '%' in the path, and a path as long as Linux takes, all '%'.
    std::string longPath = directory.string();
    while (longPath.size() < 4000) longPath += "/" + std::string(200, '%');
    std::vector<std::string> expected;
    for (const std::string& path : {(directory / "100%s%%.png").string(), longPath}) {
        EXPECT_EQ(loadLogoTexture(path.c_str(), logoTextureName), 0);
        // The path is expected unchanged: in "100%s%%.png" the "%s" must not be filled in, nor the
        // "%%" shrink to one sign.
        expected.push_back("VPrintf(\"Cannot open texture " + path + "!\\n\")");
    }
    // The address map is shared by the whole process, so the addresses are given back for the
    // tests that follow.
    for (const void* object : taken) UnmapAddress(object);
    EXPECT_EQ(consoleLines(), expected);
}

TEST_F(LogoTexture, TheBuiltLogoLoads) {
    EXPECT_EQ(loadLogoTexture(LOGO_PATH, logoTextureName), 1);
    EXPECT_TRUE(consoleLines().empty());
    // The logo that comes with the build has an alpha channel, hence 4 components, and measures
    // 128x128.
    expectUpload(4, 128, 128);
}

}  // namespace
