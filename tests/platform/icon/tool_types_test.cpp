// Icons as NAME.info text files and FindToolType.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "icon.h"
#include "support/journal_lines.h"
#include "support/run_binary.h"

namespace {
namespace fs = std::filesystem;

// Writes icon files into a fresh temporary directory and checks what GetDiskObject and
// FindToolType make of them. A test hands over the path without its .info ending, then walks the
// null-terminated do_ToolTypes array or looks up single keys in it, and gives the icon back with
// FreeDiskObject. The inputs range from ordinary settings through odd line ends to empty, absent
// and oversized files.
class IconFiles : public testing::Test {
protected:
    void SetUp() override { dir = makeTempDir(); }
    // Binary mode and an explicit size keep carriage returns and NUL bytes exactly as given. A
    // second call with the same name replaces the file.
    std::string write(const std::string& name, const std::string& text) {
        const std::string base = (dir / name).string();
        std::FILE* f = std::fopen((base + ".info").c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return base;
    }
    static std::vector<std::string> toolTypes(DiskObject* icon) {
        std::vector<std::string> out;
        for (STRPTR* t = icon->do_ToolTypes; *t; ++t) out.emplace_back(*t);
        return out;
    }
    fs::path dir;
};

TEST_F(IconFiles, ReadsToolTypesPassingOverCommentsAndBlankLines) {
    journal::enable(true);
    const std::string name = write("zelmor",
                                   "# settings\nWIDTH=800\n\n  \nBACKDROP\r\nRED=\r\n #kept\nX=1=2\nFULLSCREEN=NO\n");
    DiskObject* icon = GetDiskObject(name.c_str());
    ASSERT_NE(nullptr, icon);
    // A # makes a comment only as the first character, so " #kept" survives with its space, while
    // the line of two spaces counts as blank. The \r before \n is not part of the value.
    EXPECT_EQ((std::vector<std::string>{"WIDTH=800", "BACKDROP", "RED=", " #kept", "X=1=2", "FULLSCREEN=NO"}),
              toolTypes(icon));
    STRPTR* t = icon->do_ToolTypes;
    EXPECT_STREQ("800", FindToolType(t, "WIDTH"));
    EXPECT_STREQ("", FindToolType(t, "BACKDROP"));
    // A bare key and a key with nothing after its = both give an empty string; null is kept for
    // keys that are absent.
    EXPECT_STREQ("", FindToolType(t, "RED"));
    // The key ends at the first =, so later ones belong to the value.
    EXPECT_STREQ("1=2", FindToolType(t, "X"));
    EXPECT_STREQ("NO", FindToolType(t, "FULLSCREEN"));
    EXPECT_EQ(nullptr, FindToolType(t, "width")) << "keys are case-sensitive";
    EXPECT_EQ(nullptr, FindToolType(t, "WIDTH=800"));
    EXPECT_EQ(nullptr, FindToolType(t, "WID"));
    EXPECT_EQ(nullptr, FindToolType(t, "HEIGHT"));
    EXPECT_EQ(nullptr, FindToolType(nullptr, "WIDTH"));
    FreeDiskObject(icon);
    EXPECT_EQ(std::vector<std::string>{"GetDiskObject(\"" + name + "\") -> ok"}, journal::lines());
}

TEST_F(IconFiles, AByteOrderMarkAndCarriageReturnLineEndsReadAsUsersMeanThem) {
    const std::vector<std::string> want = {"WIDTH=800", "BACKDROP", "RED=7"};
    for (const char* text : {"\xEF\xBB\xBFWIDTH=800\nBACKDROP\nRED=7\n",  // a byte order mark
                             "WIDTH=800\rBACKDROP\rRED=7\r",  // old Mac line ends
                             "\xEF\xBB\xBFWIDTH=800\r\n\r\nBACKDROP\rRED=7"}) {  // both, mixed
        SCOPED_TRACE(text);
        DiskObject* icon = GetDiskObject(write("zelmor", text).c_str());
        ASSERT_NE(nullptr, icon);
        EXPECT_EQ(want, toolTypes(icon));
        EXPECT_STREQ("800", FindToolType(icon->do_ToolTypes, "WIDTH"));
        FreeDiskObject(icon);
    }
}

TEST_F(IconFiles, MissingFilesAndEmptyNamesGiveNull) {
    journal::enable(true);
    EXPECT_EQ(nullptr, GetDiskObject((dir / "absent").c_str()));
    EXPECT_EQ(nullptr, GetDiskObject(""));
    EXPECT_EQ(nullptr, GetDiskObject(nullptr));
    // A directory can carry the .info name too, and on some systems fopen opens it for reading; it
    // must still give null.
    fs::create_directories(dir / "folder.info");
    EXPECT_EQ(nullptr, GetDiskObject((dir / "folder").c_str()));
    EXPECT_EQ("GetDiskObject(\"" + (dir / "absent").string() + "\") -> null", journal::lines().at(0));
    FreeDiskObject(nullptr);
}

TEST_F(IconFiles, AnEmptyFileHasNoToolTypes) {
    DiskObject* icon = GetDiskObject(write("empty", "").c_str());
    ASSERT_NE(nullptr, icon);
    // The array itself exists even with no entries: its first element is the terminator, so
    // callers can loop without a null check.
    EXPECT_EQ(nullptr, icon->do_ToolTypes[0]);
    EXPECT_EQ(nullptr, FindToolType(icon->do_ToolTypes, "X"));
    FreeDiskObject(icon);
}

TEST_F(IconFiles, JunkAndHugeLinesStayBounded) {
    std::string junk;
    for (int i = 0; i < 300000; ++i) junk += char((i * 7919) & 0xFF);
    // The leading newline ends the junk, so that WIDTH starts a line of its own. All of this is
    // about 400,000 bytes, well inside the first MiB.
    junk += "\nWIDTH=" + std::string(100000, '9') + "\nHEIGHT=5";
    DiskObject* icon = GetDiskObject(write("junk", junk).c_str());
    ASSERT_NE(nullptr, icon);
    for (STRPTR* t = icon->do_ToolTypes; *t; ++t) EXPECT_LE(std::string(*t).size(), 4096u);
    STRPTR width = FindToolType(icon->do_ToolTypes, "WIDTH");
    ASSERT_NE(nullptr, width);
    // The limit of 4096 covers the whole line: "WIDTH=" takes 6 characters and 4090 nines remain.
    // HEIGHT is still found, so the cut-off rest does not swallow the next line.
    EXPECT_EQ(4096u - 6, std::string(width).size());
    EXPECT_STREQ("5", FindToolType(icon->do_ToolTypes, "HEIGHT"));
    FreeDiskObject(icon);

    DiskObject* big = GetDiskObject(write("big", std::string(3u << 20, 'A') + "\nLATE=1\n").c_str());
    ASSERT_NE(nullptr, big);
    EXPECT_EQ(nullptr, FindToolType(big->do_ToolTypes, "LATE")) << "only the first MiB is read";
    FreeDiskObject(big);
}
}  // namespace
