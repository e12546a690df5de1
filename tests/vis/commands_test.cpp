// The window's commands: what each class and code does to the view, and what
// must do nothing. These need no display: the drag reads the pointer from a
// window record of our own.
#include <gtest/gtest.h>

#include <functional>

#include "app/settings.h"
#include "display/display_surface.h"
#include "intuition.h"
#include "vis/event_loop.h"

namespace {

// Both switches start on, so a toggle shows as 0. The last pointer position is (0, 0), so the
// first motion of a drag moves the view by the pointer's whole position.
constexpr ViewState INITIAL_VIEW = {1.0f, 0.0f, 0.0f, 1, 1, 0, 0, 0};

// Gives the command handler a window record without opening a display. The view, the quit flag,
// the settings and the display surface are globals, so what the tests rely on is set again before
// each one.
class Commands : public testing::Test {
protected:
    void SetUp() override {
        viewState = INITIAL_VIEW;
        quitFlag = 0;
        settings.fullScreen = 0;
        window = Window{};
        window.MouseX = 100;
        window.MouseY = 50;
        displaySurface.window = &window;
    }
    // The record dies with the fixture, so the global must not keep pointing at it.
    void TearDown() override { displaySurface.window = nullptr; }
    Window window;
};

// Compares every field the table can change, so a command that also touches something it should
// not fails too. `what` names the table row in the message.
void expectView(const ViewState& expected, const ViewState& actual, const char* what) {
    EXPECT_EQ(actual.zoom, expected.zoom) << what;
    EXPECT_EQ(actual.tilt, expected.tilt) << what;
    EXPECT_EQ(actual.turn, expected.turn) << what;
    EXPECT_EQ(actual.logoFlag, expected.logoFlag) << what;
    EXPECT_EQ(actual.autoSpinFlag, expected.autoSpinFlag) << what;
    EXPECT_EQ(actual.dragFlag, expected.dragFlag) << what;
    EXPECT_EQ(actual.lastPointerX, expected.lastPointerX) << what;
    EXPECT_EQ(actual.lastPointerY, expected.lastPointerY) << what;
}

TEST_F(Commands, TableOfClassCodeAndEffect) {
    struct Case {
        const char* what;
        ULONG messageClass;
        UWORD code;
        LONG dragBefore;
        // Only the differences are written down; whatever an effect leaves alone must still have
        // its initial value.
        std::function<void(ViewState&, WORD&)> effect;  // applied to the initial state
    };
    const auto none = [](ViewState&, WORD&) {};
    const auto quits = [](ViewState&, WORD& quit) { quit = 1; };
    // The sum is made in double and rounded once to float, since the comparison is exact. The f
    // key and the wheel turned down share this step, the d key and the wheel turned up the other.
    const auto zoomIn = [](ViewState& v, WORD&) { v.zoom = float(1.0 + 0.05); };
    const auto zoomOut = [](ViewState& v, WORD&) { v.zoom = float(1.0 - 0.05); };
    // A code has a meaning only within its class: the last row sends 'f' with a window activation
    // and expects nothing, and an Esc release differs from the press only by the up prefix.
    const Case cases[] = {
        {"f", IDCMP_VANILLAKEY, 'f', 0, zoomIn},
        {"d", IDCMP_VANILLAKEY, 'd', 0, zoomOut},
        {"c", IDCMP_VANILLAKEY, 'c', 0, [](ViewState& v, WORD&) { v.tilt = float(-0.01); }},
        {"v", IDCMP_VANILLAKEY, 'v', 0, [](ViewState& v, WORD&) { v.tilt = float(0.01); }},
        {"x", IDCMP_VANILLAKEY, 'x', 0, [](ViewState& v, WORD&) { v.turn = float(0.01); }},
        {"z", IDCMP_VANILLAKEY, 'z', 0, [](ViewState& v, WORD&) { v.turn = float(-0.01); }},
        {"l", IDCMP_VANILLAKEY, 'l', 0, [](ViewState& v, WORD&) { v.logoFlag = 0; }},
        {"r", IDCMP_VANILLAKEY, 'r', 0, [](ViewState& v, WORD&) { v.autoSpinFlag = 0; }},
        {"ESC character", IDCMP_VANILLAKEY, 0x1B, 0, quits},
        {"F (shifted)", IDCMP_VANILLAKEY, 'F', 0, none},
        {"L (shifted)", IDCMP_VANILLAKEY, 'L', 0, none},
        {"q", IDCMP_VANILLAKEY, 'q', 0, none},
        {"wheel up", IDCMP_RAWKEY, NM_WHEEL_UP, 0, zoomOut},
        {"wheel down", IDCMP_RAWKEY, NM_WHEEL_DOWN, 0, zoomIn},
        {"raw Esc", IDCMP_RAWKEY, RAWKEY_ESC, 0, quits},
        {"raw Esc released", IDCMP_RAWKEY, RAWKEY_ESC | IECODE_UP_PREFIX, 0, none},
        {"raw 0x66 is no character", IDCMP_RAWKEY, 0x66, 0, none},
        {"select down", IDCMP_MOUSEBUTTONS, SELECTDOWN, 0, [](ViewState& v, WORD&) { v.dragFlag = 1; }},
        {"select up", IDCMP_MOUSEBUTTONS, SELECTUP, 1, none},
        {"menu down", IDCMP_MOUSEBUTTONS, MENUDOWN, 0, none},
        {"menu up while dragging", IDCMP_MOUSEBUTTONS, MENUUP, 1, [](ViewState& v, WORD&) { v.dragFlag = 1; }},
        {"middle down", IDCMP_MOUSEBUTTONS, MIDDLEDOWN, 0, none},
        {"middle up", IDCMP_MOUSEBUTTONS, MIDDLEUP, 0, none},
        {"motion without the button", IDCMP_MOUSEMOVE, 0, 0, none},
        {"motion while dragging", IDCMP_MOUSEMOVE, 0, 1,
         [](ViewState& v, WORD&) {
             // The pointer stands at (100, 50) and the last position is (0, 0), so one motion adds
             // 100 to the turn and 50 to the tilt.
             v.dragFlag = 1;
             v.turn = 100.0f;
             v.tilt = 50.0f;
             v.lastPointerX = 100;
             v.lastPointerY = 50;
         }},
        {"interval tick", IDCMP_INTUITICKS, 0, 0, none},
        {"close window", IDCMP_CLOSEWINDOW, 0, 0, quits},
        {"new size", IDCMP_NEWSIZE, 0, 0, none},
        {"window activated", IDCMP_ACTIVEWINDOW, 'f', 0, none},
    };
    for (const Case& c : cases) {
        viewState = INITIAL_VIEW;
        // Only the real view gets the drag flag; the expected one starts with 0. So "select up"
        // with no effect expects the drag to have ended, and "menu up while dragging" has to set
        // the flag to 1 to say that it goes on.
        viewState.dragFlag = c.dragBefore;
        quitFlag = 0;
        ViewState expected = INITIAL_VIEW;
        WORD expectedQuit = 0;
        c.effect(expected, expectedQuit);
        handleCommand(c.messageClass, c.code);
        expectView(expected, viewState, c.what);
        EXPECT_EQ(quitFlag, expectedQuit) << c.what;
    }
}

TEST_F(Commands, StepsAreRoundedToFloatEachTime) {
    handleCommand(IDCMP_VANILLAKEY, 'f');
    EXPECT_EQ(viewState.zoom, 1.05f);

    viewState.zoom = 1.0f;
    for (int i = 0; i < 20; ++i) handleCommand(IDCMP_VANILLAKEY, 'd');
    // Twenty steps of 0.05 would take 1 to exactly 0. Rounding to float after each step ends
    // slightly below it, which also shows that the zoom is not stopped at 0.
    EXPECT_LT(viewState.zoom, 0.0f);
    EXPECT_NEAR(viewState.zoom, -1.6e-7f, 0.2e-7f);

    for (int i = 0; i < 100; ++i) handleCommand(IDCMP_VANILLAKEY, 'v');
    // 100 steps of 0.01 from 0 fall just short of 1 for the same reason.
    EXPECT_LT(viewState.tilt, 1.0f);
    EXPECT_GT(viewState.tilt, 0.9999f);

    // Unbounded in both directions.
    viewState.turn = -1.0e6f;
    handleCommand(IDCMP_VANILLAKEY, 'z');
    // Floats near a million lie 1/16 apart, so a step of 0.01 is rounded away. The check is
    // therefore that the angle was neither wrapped nor limited, not that it moved.
    EXPECT_LT(viewState.turn, -1.0e6f + 0.5f);
}

TEST_F(Commands, SwitchesToggleBetweenZeroAndOne) {
    handleCommand(IDCMP_VANILLAKEY, 'l');
    EXPECT_EQ(viewState.logoFlag, 0);
    handleCommand(IDCMP_VANILLAKEY, 'l');
    // Two presses restore the flag, so it flips and is not merely cleared.
    EXPECT_EQ(viewState.logoFlag, 1);
    handleCommand(IDCMP_VANILLAKEY, 'r');
    EXPECT_EQ(viewState.autoSpinFlag, 0);
    handleCommand(IDCMP_VANILLAKEY, 'r');
    EXPECT_EQ(viewState.autoSpinFlag, 1);
}

TEST_F(Commands, DragFollowsThePointerOneDegreeAPixel) {
    handleCommand(IDCMP_MOUSEBUTTONS, SELECTDOWN);
    window.MouseX = 100;
    window.MouseY = 50;
    handleCommand(IDCMP_MOUSEMOVE, 0);
    // The first motion has already jumped by (100, 50), measured from (0, 0). The checks below use
    // differences from here to leave that jump out.
    const float turnAfterFirst = viewState.turn;
    const float tiltAfterFirst = viewState.tilt;
    window.MouseX = 103;
    window.MouseY = 48;
    handleCommand(IDCMP_MOUSEMOVE, 0);
    // 103 - 100 = 3 to the right turns by 3, and 48 - 50 = -2 upwards tilts by -2.
    EXPECT_EQ(viewState.turn - turnAfterFirst, 3.0f);
    EXPECT_EQ(viewState.tilt - tiltAfterFirst, -2.0f);
    EXPECT_EQ(viewState.lastPointerX, 103);
    EXPECT_EQ(viewState.lastPointerY, 48);

    // Released: motion changes nothing, not even the last position.
    handleCommand(IDCMP_MOUSEBUTTONS, SELECTUP);
    window.MouseX = 10;
    window.MouseY = 10;
    handleCommand(IDCMP_MOUSEMOVE, 0);
    EXPECT_EQ(viewState.lastPointerX, 103);
    EXPECT_EQ(viewState.lastPointerY, 48);
    EXPECT_EQ(viewState.turn - turnAfterFirst, 3.0f);

    // The next drag measures from where the last one ended.
    handleCommand(IDCMP_MOUSEBUTTONS, SELECTDOWN);
    // The pointer is still at (10, 10) and pressing the button sets no new starting point, so this
    // motion measures from (103, 48): 10 - 103 = -93 and 10 - 48 = -38.
    handleCommand(IDCMP_MOUSEMOVE, 0);
    EXPECT_EQ(viewState.turn - turnAfterFirst, 3.0f - 93.0f);
    EXPECT_EQ(viewState.tilt - tiltAfterFirst, -2.0f - 38.0f);
}

TEST_F(Commands, BackdropKeyIsIgnoredInFullScreenMode) {
    settings.fullScreen = 1;
    settings.backdrop = 0;
    handleCommand(IDCMP_VANILLAKEY, 'b');  // no display is open: a re-open would fail here
    EXPECT_EQ(settings.backdrop, 0);
    // The surface still holds the test's own record, so the key neither closed nor replaced the
    // window.
    EXPECT_EQ(displaySurface.window, &window);
}

}  // namespace
