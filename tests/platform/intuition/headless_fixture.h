// A fixture for intuition, graphics and cybergraphics tests on the virtual
// screen (SDL's offscreen driver), with the journal on; it shuts the window
// system down and clears every test hook afterwards.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "cybergraphics.h"
#include "cybergraphics/display_modes.h"
#include "exec.h"
#include "graphics/present_hooks.h"
#include "intuition.h"
#include "intuition/intuition_internal.h"
#include "intuition/intuition_testing.h"
#include "support/faults.h"
#include "support/journal_lines.h"

// Gives each test a headless platform and an empty journal, and undoes both afterwards so that
// nothing leaks into the next test. Tests build a tag list here, open a window or screen with its
// data(), and then read the outcome back as queued messages or journal lines. A derived fixture
// that overrides SetUp has to call this one first.
class HeadlessIntuition : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setHeadless(true);
        journal::enable(true);
        journal::clear();
    }
    void TearDown() override {
        // Comes first, while the platform is still headless; the journal is cleared last, so lines
        // written during the teardown do not reach the next test.
        platform::shutdownIntuition();
        platform::setHeadless(false);
        platform::setDisplayModesForTests({});
        platform::setPublicScreenDepthForTests(0);
        platform::clearPresentListeners();
        faults::clear();
        journal::enable(false);
        journal::clear();
    }

    // The tag lists the display opens its windows with.
    static std::vector<TagItem> windowedTags(LONG left, LONG top, LONG width, LONG height, ULONG idcmp = 0x600618,
                                             LONG backdrop = 0) {
        // The casts are needed because brace initialisation refuses an implicit signed to unsigned
        // conversion. The default idcmp is the full-screen set 0x200418 plus 0x400200, the close
        // requests and ticks.
        return {{WA_Left, ULONG(left)}, {WA_Top, ULONG(top)}, {WA_Width, ULONG(width)}, {WA_Height, ULONG(height)},
                {WA_ReportMouse, 1},    {WA_IDCMP, idcmp},    {WA_Flags, 0x1004},       {WA_Activate, 1},
                {WA_DragBar, 1},        {WA_RMBTrap, 1},      {WA_Borderless, 1},       {WA_Backdrop, ULONG(backdrop)},
                {TAG_DONE, 0}};
    }
    static std::vector<TagItem> fullScreenTags(LONG width, LONG height, Screen* screen) {
        // The screen goes in as a bare address, so it must stay open until the window is closed.
        return {{WA_Left, 0},
                {WA_Top, 0},
                {WA_Width, ULONG(width)},
                {WA_Height, ULONG(height)},
                {WA_IDCMP, 0x200418},
                {WA_ReportMouse, 1},
                {WA_Flags, 0x1000},
                {WA_RMBTrap, 1},
                {WA_Activate, 1},
                {WA_Borderless, 1},
                {WA_Backdrop, 1},
                {WA_CustomScreen, reinterpret_cast<uintptr_t>(screen)},
                {TAG_DONE, 0}};
    }
    static std::vector<TagItem> screenTags(LONG width, LONG height, LONG depth, ULONG mode) {
        return {{SA_Width, ULONG(width)},
                {SA_Height, ULONG(height)},
                {SA_Depth, ULONG(depth)},
                {SA_Type, CUSTOMSCREEN},
                {SA_Quiet, 1},
                {SA_ShowTitle, 0},
                {SA_DisplayID, mode},
                {TAG_DONE, 0}};
    }

    // The journal without exec's lines (ports and messages).
    static std::vector<std::string> ownLines() {
        std::vector<std::string> out;
        for (const std::string& line : journal::lines()) {
            bool exec = false;
            // rfind from position 0 matches only at the start of a line, so one of these names
            // inside another call's arguments does not drop that line.
            for (const char* name : {"CreateMsgPort", "DeleteMsgPort", "GetMsg", "PutMsg", "ReplyMsg"})
                if (line.rfind(name, 0) == 0) exec = true;
            if (!exec) out.push_back(line);
        }
        return out;
    }

    // Every message queued at the window's port, as (Class, Code), replied.
    static std::vector<std::pair<ULONG, UWORD>> takeMessages(Window* window) {
        std::vector<std::pair<ULONG, UWORD>> out;
        // Needs a window that has a port; an empty queue gives an empty list.
        while (Message* m = GetMsg(window->UserPort)) {
            auto* im = reinterpret_cast<IntuiMessage*>(m);
            // Copied before the reply, since the sender may free a message once it is replied. The
            // reply also lets the next tick be queued.
            out.emplace_back(im->Class, im->Code);
            ReplyMsg(m);
        }
        return out;
    }
};
