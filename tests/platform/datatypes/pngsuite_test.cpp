// The picture class on the PNG suite as Debian ships it with the Go sources
// (package golang-1.19-src): every basic picture is decoded and each of its
// pixels compared with the suite's text dump (.sng) of the same picture.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "datatypes.h"
#include "support/run_binary.h"

namespace {

// Checks decoded pictures against their text dumps, byte for byte. suitePictures lists the base
// names in the suite folder. For each one, readDump turns the .sng into expected 8-bit RGBA, and
// the test opens the .png of the same base name as a picture object. It then reads the object's
// pixels back in the same RGBA layout, so the two buffers compare index by index. A dump that
// cannot be read stops the run before its picture is opened.
const char* const kSuite = "/usr/share/go-1.19/src/image/png/testdata/pngsuite";

// What a text dump says: the size and every pixel as 8-bit RGBA.
struct Dump {
    // Check error before using rgba: when a dump ends early, rgba holds only the rows read so far.
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    std::string error;
};

// Takes the first match of the key and lets atoi skip blanks and stop at the first non-digit, so
// "width: 32;" gives 32. A missing key gives -1, which callers use as "not there".
int number(const std::string& text, const std::string& key) {
    const size_t at = text.find(key + ":");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size() + 1);
}

// The newline in the search ties the name to the start of a line. The result is the text between
// the braces, or an empty string if there is no such block; without a closing brace it runs to the
// end of the text.
std::string block(const std::string& text, const std::string& name) {
    size_t at = text.find("\n" + name + " {");
    if (at == std::string::npos) return "";
    at = text.find('{', at) + 1;
    return text.substr(at, text.find('}', at) - at);
}

Dump readDump(const std::string& path) {
    Dump d;
    const std::string text = readFile(path);
    const std::string ihdr = block(text, "IHDR");
    d.width = number(ihdr, "width");
    d.height = number(ihdr, "height");
    const int depth = number(ihdr, "bitdepth");
    const bool palette = ihdr.find("palette") != std::string::npos;
    const bool colour = ihdr.find("using color") != std::string::npos;
    const bool alpha = ihdr.find("alpha") != std::string::npos;
    // Samples per pixel: 1 for palette or grey, 2 for grey with alpha, 3 for colour, 4 for colour
    // with alpha. Palette is asked first, so it wins even where the colour words are present too.
    const int channels = palette ? 1 : (colour ? 3 : 1) + (alpha ? 1 : 0);
    // A missing field arrives as -1, so this also catches an absent IHDR block, before depth is
    // used as a shift count.
    if (d.width <= 0 || d.height <= 0 || depth <= 0) {
        d.error = "no IHDR";
        return d;
    }
    std::vector<unsigned> plte;  // r, g, b of each entry
    {
        std::istringstream p(block(text, "PLTE"));
        std::string line;
        while (std::getline(p, line)) {
            unsigned r, g, b;
            // Lines without a full triple add nothing, so plte grows by three numbers at a time
            // and entry n starts at n * 3.
            if (std::sscanf(line.c_str(), " (%u,%u,%u)", &r, &g, &b) == 3) plte.insert(plte.end(), {r, g, b});
        }
    }
    const std::string trns = block(text, "tRNS");
    std::vector<unsigned> paletteAlpha;
    if (palette) {
        std::istringstream t(trns);
        // Stops at the first word that is not a number. The list may be shorter than the palette;
        // entries beyond it stay opaque.
        for (unsigned a; t >> a;) paletteAlpha.push_back(a);
    }
    // The transparent colour, if there is one. Each stays -1 when its key is missing, and no
    // sample can equal that.
    const int keyGrey = number(trns, "gray"), keyRed = number(trns, "red"), keyGreen = number(trns, "green"),
              keyBlue = number(trns, "blue");
    // The pixels: one line of hex digits a row, MSB-first samples.
    std::istringstream image(block(text, "IMAGE"));
    std::string line;
    // Eats the lines up to and including the one with "pixels", so the next getline yields the
    // first row.
    while (std::getline(image, line) && line.find("pixels") == std::string::npos) {}
    const unsigned max = (1u << depth) - 1;
    // Stretches a sample to 0..255: at depth 2 max is 3, so 2 becomes 2 * 255 / 3 = 170. At 16
    // bits the high byte is kept, so 0xABCD becomes 0xAB.
    auto to8 = [&](unsigned v) { return depth == 16 ? v >> 8 : v * 255 / max; };
    for (int y = 0; y < d.height; ++y) {
        if (!std::getline(image, line)) {
            d.error = "short IMAGE";
            return d;
        }
        std::string hex;
        for (char c : line)
            if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
        // Collects sample i bit by bit, four bits to a hex digit. At depth 2, sample 3 is bits 6
        // and 7, the two low bits of the second digit.
        auto sample = [&](int i) {
            unsigned v = 0;
            for (int bit = i * depth; bit < (i + 1) * depth; ++bit) {
                const int digit = std::stoi(hex.substr(size_t(bit / 4), 1), nullptr, 16);
                v = v << 1 | unsigned(digit >> (3 - bit % 4) & 1);
            }
            return v;
        };
        // Must come before any sampling, because stoi throws on the empty string found past the
        // end. Spare digits are fine: five 1-bit pixels need 5 bits and two digits hold 8.
        if (int(hex.size()) * 4 < d.width * channels * depth) {
            d.error = "short row";
            return d;
        }
        for (int x = 0; x < d.width; ++x) {
            const int i = x * channels;
            unsigned r, g, b, a = 255;
            if (palette) {
                const unsigned pen = sample(i);
                // The test on pen * 3 + 2 makes sure the whole triple exists; a pen outside the
                // palette becomes black.
                r = pen * 3 + 2 < plte.size() ? plte[pen * 3] : 0;
                g = pen * 3 + 2 < plte.size() ? plte[pen * 3 + 1] : 0;
                b = pen * 3 + 2 < plte.size() ? plte[pen * 3 + 2] : 0;
                if (pen < paletteAlpha.size()) a = paletteAlpha[pen];
            } else if (colour) {
                const unsigned r0 = sample(i), g0 = sample(i + 1), b0 = sample(i + 2);
                r = to8(r0), g = to8(g0), b = to8(b0);
                if (alpha) a = to8(sample(i + 3));
                // Compares the raw samples, not the scaled ones: at 16 bits 0x1234 and 0x12FF both
                // scale to 0x12, yet only an exact match is transparent.
                if (keyRed >= 0 && int(r0) == keyRed && int(g0) == keyGreen && int(b0) == keyBlue) a = 0;
            } else {
                const unsigned v = sample(i);
                r = g = b = to8(v);
                if (alpha) a = to8(sample(i + 1));
                if (keyGrey >= 0 && int(v) == keyGrey) a = 0;
            }
            d.rgba.insert(d.rgba.end(), {static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                         static_cast<unsigned char>(b), static_cast<unsigned char>(a)});
        }
    }
    return d;
}

// A folder that cannot be opened gives an empty list, which the test turns into a skip.
std::vector<std::string> suitePictures() {
    std::vector<std::string> names;
    if (DIR* d = opendir(kSuite)) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            // The size check comes first because n.size() - 4 would wrap around for shorter names.
            // rfind with position 0 matches at the start only, so it is a prefix test.
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0 &&
                (n.rfind("basn", 0) == 0 || n.rfind("basi", 0) == 0 || n.rfind("ftb", 0) == 0 ||
                 n.rfind("ftp", 0) == 0))
                names.push_back(n.substr(0, n.size() - 4));
        }
        closedir(d);
    }
    // readdir promises no order; sorting makes every run go through the pictures in the same
    // sequence.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DatatypesPngSuite, EveryPictureMatchesItsDump) {
    const std::vector<std::string> names = suitePictures();
    if (names.empty())
        GTEST_SKIP() << "the PNG suite is not installed (apt-get install golang-1.19-src puts it in " << kSuite << ")";
    TagItem tags[] = {{DTA_GroupID, GID_PICTURE}, {PDTA_DestMode, PMODE_V43}, {PDTA_Remap, 0}, {TAG_DONE, 0}};
    int compared = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const Dump dump = readDump(std::string(kSuite) + "/" + name + ".sng");
        ASSERT_TRUE(dump.error.empty()) << dump.error;
        const std::string png = std::string(kSuite) + "/" + name + ".png";
        Object* o = NewDTObjectA(const_cast<char*>(png.c_str()), tags);
        ASSERT_NE(o, nullptr);
        BitMapHeader* header = nullptr;
        TagItem ask[] = {{PDTA_BitMapHeader, uintptr_t(&header)}, {TAG_DONE, 0}};
        // The answer is the number of attributes filled in. Anything but 1 stops here, before
        // header is dereferenced.
        ASSERT_EQ(GetDTAttrsA(o, ask), 1u);
        EXPECT_EQ(header->bmh_Width, dump.width);
        EXPECT_EQ(header->bmh_Height, dump.height);
        std::vector<unsigned char> rgba(dump.rgba.size());
        // Asks for the whole picture from 0, 0 with rows of width * 4 bytes and no padding, the
        // layout readDump builds.
        pdtBlitPixelArray m{PDTM_READPIXELARRAY, rgba.data(),       PBPAFMT_RGBA, ULONG(dump.width) * 4, 0, 0,
                            ULONG(dump.width),   ULONG(dump.height)};
        EXPECT_EQ(DoMethodA(o, reinterpret_cast<Msg>(&m)), 1u);
        size_t wrong = 0, firstWrong = 0;
        // Counts all differing bytes but remembers the first index only. Index 10 would be
        // reported as pixel 2, channel 2, which is blue.
        for (size_t i = 0; i < rgba.size(); ++i)
            if (rgba[i] != dump.rgba[i] && wrong++ == 0) firstWrong = i;
        EXPECT_EQ(wrong, 0u) << "first difference at pixel " << firstWrong / 4 << " channel " << firstWrong % 4 << ": "
                             << int(rgba[firstWrong]) << " instead of " << int(dump.rgba[firstWrong]);
        DisposeDTObject(o);
        ++compared;
    }
    // Keeps a folder holding just a few pictures from passing as a full run.
    EXPECT_GE(compared, 20);
}

}  // namespace
