// The Linux display and message box against the recording SDL: which window
// is asked for, where the workers draw for each kind of framebuffer, what a
// frame sends to the screen, and the order of the teardown.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "message_box.h"
#include "present.h"
#include "run_end.h"
#include "platform.h"
#include "display_sdl_fake.h"

namespace {

// Expected texts of the lines the fake writes for a call. Tests look for them by prefix through
// fakeSdlFind or compare them whole. plainWindow is itself a prefix of fullScreenWindow, so a
// prefix search for it would also find the full-screen call; telling the two apart needs a whole
// comparison.
const std::string fullScreenWindow = "CreateWindow \"ZRT Benchmark\" at 0,0 size 800x600 fullscreen";
const std::string plainWindow = "CreateWindow \"ZRT Benchmark\" at 0,0 size 800x600";
// The square starts at x = 100, which centres 600 columns in 800: (800 - 600) / 2. The same text
// is expected for a 1024x768 framebuffer, so the square does not move with the window's size.
const std::string squareUpdate = "UpdateWindowSurfaceRects window 100,0 600x600";
const std::string videoInit = "InitSubSystem " + std::to_string(SDL_INIT_VIDEO);
const std::string videoQuit = "QuitSubSystem " + std::to_string(SDL_INIT_VIDEO);

// Every test starts with a clean record, X display :5 named and no Wayland display, whatever
// session the tests run in. Tests give a surface and set failures before displayOpen, then read
// the record.
class Display : public ::testing::Test {
protected:
    void SetUp() override {
        fakeSdlReset();
        // A global of the code under test, put back here so that what one test leaves in it does
        // not reach the next.
        namedDisplayUnusable = false;
        setenv("DISPLAY", ":5", 1);
        unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override {
        displayClose();  // leaves the display's state as at program start
        // Must follow displayClose: the reset frees the surface, which the display may be drawing
        // into until it is closed. Some tests have closed the display themselves, so the close
        // also has to stand being called twice.
        fakeSdlReset();
    }
    // A framebuffer for SDL_GetWindowSurface, filled with `fill`.
    static void giveSurface(int width, int height, Uint32 format, Uint32 fill = 0) {
        fakeSdl.surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, format);
        // A fatal assertion in a helper returns from the helper only; the test that called it goes
        // on.
        ASSERT_NE(fakeSdl.surface, nullptr) << SDL_GetError();
        // The fill is a pixel value already in the surface's format, not a colour to convert:
        // 0x1234 in RGB565 is stored as 0x1234.
        SDL_FillRect(fakeSdl.surface, nullptr, fill);
    }
    // Told by exclusion: rows of exactly screenWidth four-byte pixels, at an address that is not
    // the window's framebuffer. The pitch alone would not do, since an 800 pixel wide 32-bit
    // framebuffer can have the same one. Without a window surface the address is not looked at, so
    // a null address has to be ruled out separately.
    static bool isOffscreen(FrameTarget target) {
        return target.pitch == screenWidth * 4 &&
               (!fakeSdl.surface || target.address != static_cast<uint8_t*>(fakeSdl.surface->pixels));
    }
};

TEST_F(Display, OpensAFullScreenWindowWithoutInputOrPointer) {
    giveSurface(800, 600, SDL_PIXELFORMAT_RGB888);
    displayOpen();

    // Positions in the record stand for the order of calls. A call that was not made gives -1, so
    // once init is known to be 0 or more, the two "greater than" checks also prove that the window
    // and the hidden pointer are there.
    const int init = fakeSdlFind(videoInit);
    const int window = fakeSdlFind(fullScreenWindow);
    const int hide = fakeSdlFind("ShowCursor hide");
    ASSERT_GE(init, 0);
    EXPECT_GT(window, init);
    EXPECT_GT(hide, window);
    // Counted by the prefix, so that a plain window asked for besides the full-screen one would
    // count too.
    EXPECT_EQ(std::count_if(fakeSdl.calls.begin(), fakeSdl.calls.end(),
                            [](const std::string& call) { return call.rfind("CreateWindow", 0) == 0; }),
              1)
        << "only one window asked for";
    EXPECT_FALSE(fakeSdl.cursorShown);
    // Set before SDL starts, so that Ctrl+C keeps ending the process.
    const int signals = fakeSdlFind(std::string("SetHint ") + SDL_HINT_NO_SIGNAL_HANDLERS + "=1");
    EXPECT_TRUE(signals >= 0 && signals < init);
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEMOTION, SDL_QUIT})
        EXPECT_GE(fakeSdlFind("EventState " + std::to_string(type) + " " + std::to_string(SDL_IGNORE)), 0)
            << "event type " << type << " is not ignored";
}

// On X11 the window's own framebuffer, asked for before SDL first makes one; elsewhere SDL's choice.
TEST_F(Display, AsksForTheWindowsOwnFramebufferOnX11) {
    const std::string ownFramebuffer = std::string("SetHint ") + SDL_HINT_FRAMEBUFFER_ACCELERATION + "=0";
    for (const char* driver : {"x11", "wayland"}) {
        // Also puts the driver and the surface back, so both have to be set again after it in each
        // round.
        fakeSdlReset();
        giveSurface(800, 600, SDL_PIXELFORMAT_RGB888);
        fakeSdl.driver = driver;
        displayOpen();
        const int hint = fakeSdlFind(ownFramebuffer);
        const int surface = fakeSdlFind("GetWindowSurface");
        ASSERT_GE(surface, 0) << driver;
        // The hint can only come after the video start, because SDL names its driver only from
        // then on, and it has to come before the first GetWindowSurface, where SDL picks the kind
        // of framebuffer.
        if (std::string(driver) == "x11") EXPECT_TRUE(hint > fakeSdlFind(videoInit) && hint < surface);
        else EXPECT_EQ(hint, -1) << driver;
        displayClose();
    }
}

TEST_F(Display, FallsBackToAPlainWindow) {
    giveSurface(800, 600, SDL_PIXELFORMAT_RGB888);
    // Only the first CreateWindow fails, so the second attempt, without full screen, succeeds.
    fakeSdl.windowFailures = 1;
    displayOpen();
    const int fullScreen = fakeSdlFind(fullScreenWindow);
    ASSERT_GE(fullScreen, 0);
    // The plain window has to be the very next call after the failed one. at() throws if there is
    // no next call, which fails the test instead of reading past the end.
    ASSERT_EQ(fakeSdl.calls.at(fullScreen + 1), plainWindow);
    const FrameTarget target = displayLock();
    EXPECT_EQ(target.address, fakeSdl.surface->pixels);
    EXPECT_FALSE(fakeSdl.cursorShown);
}

// Where the workers draw, for each kind of window framebuffer.
struct SurfaceCase {
    // Becomes the end of the test's name, where gtest takes only letters, digits and underscores,
    // and each name once.
    const char* name;
    int width, height;
    Uint32 format;
    bool drawnDirectly;
};

class DisplaySurface : public Display, public ::testing::WithParamInterface<SurfaceCase> {};

// Drawing directly needs four-byte pixels with red, green and blue where the workers put them, and
// at least 800x600 of them. A longer row is no obstacle, as long as the workers are given the
// framebuffer's own pitch.
TEST_P(DisplaySurface, DrawsStraightIntoTheFramebufferOnlyWhereItTakesThePixelsAsTheyAre) {
    const SurfaceCase& c = GetParam();
    giveSurface(c.width, c.height, c.format);
    displayOpen();
    const FrameTarget target = displayLock();
    if (c.drawnDirectly) {
        EXPECT_EQ(target.address, fakeSdl.surface->pixels);
        EXPECT_EQ(target.pitch, fakeSdl.surface->pitch);
    } else {
        EXPECT_TRUE(isOffscreen(target));
    }
}

// Each refused case breaks one condition: BGR888 swaps red and blue, RGB565 has two-byte pixels,
// and 800x599 lacks just the last row, so drawing row 599 would run past its end. The 1024 pixel
// wide case has rows of at least 4096 bytes instead of 3200 and is still drawn directly.
INSTANTIATE_TEST_SUITE_P(
    Formats, DisplaySurface,
    ::testing::Values(SurfaceCase{"Xrgb800x600", 800, 600, SDL_PIXELFORMAT_RGB888, true},
                      SurfaceCase{"Xrgb1024x768WiderPitch", 1024, 768, SDL_PIXELFORMAT_RGB888, true},
                      SurfaceCase{"Argb800x600AlphaUnused", 800, 600, SDL_PIXELFORMAT_ARGB8888, true},
                      SurfaceCase{"Xbgr800x600", 800, 600, SDL_PIXELFORMAT_BGR888, false},
                      SurfaceCase{"Rgb565", 800, 600, SDL_PIXELFORMAT_RGB565, false},
                      SurfaceCase{"Xrgb640x480TooSmall", 640, 480, SDL_PIXELFORMAT_RGB888, false},
                      SurfaceCase{"Xrgb800x599TooShort", 800, 599, SDL_PIXELFORMAT_RGB888, false}),
    [](const ::testing::TestParamInfo<SurfaceCase>& info) { return std::string(info.param.name); });

TEST_F(Display, AFrameUpdatesOnlyTheSquareAndTakesNoInput) {
    giveSurface(1024, 768, SDL_PIXELFORMAT_RGB888);
    displayOpen();
    displayLock();
    // Drops the calls of the opening, so that the record holds this one frame only.
    fakeSdl.calls.clear();
    presentFrame();
    // Exactly three calls also means that the framebuffer is not asked for again with each frame.
    ASSERT_EQ(fakeSdl.calls.size(), 3u);
    EXPECT_EQ(fakeSdl.calls[0], "PumpEvents");
    EXPECT_EQ(fakeSdl.calls[1], "FlushEvents " + std::to_string(SDL_FIRSTEVENT) + "-" + std::to_string(SDL_LASTEVENT));
    EXPECT_EQ(fakeSdl.calls[2], squareUpdate);
}

// Waits, five seconds at most, for `value` to reach `count`.
bool reaches(const std::atomic<int>& value, int count) {
    for (int i = 0; i < 5000 && value.load() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return value.load() >= count;
}

// Reads the record without a lock, so call it only when no other thread can be putting a frame:
// after displayClose, or with a driver where the asking thread puts it.
int updates() {
    return static_cast<int>(std::count_if(fakeSdl.calls.begin(), fakeSdl.calls.end(), [](const std::string& call) {
        return call == squareUpdate;
    }));
}

// On X11 the wait's frames are put by a thread of the display: asking returns
// while the put is still going on, asks made meanwhile come out as one more
// frame, and the close puts every frame asked for before the pointer comes back.
TEST_F(Display, OnX11AFrameAskedForIsPutByAnotherThreadAndFinishedBeforeTheTeardown) {
    giveSurface(800, 600, SDL_PIXELFORMAT_RGB888);
    displayOpen();
    displayLock();
    fakeSdl.calls.clear();
    // Holds the first put open, so that the later asks surely arrive while it is still going on.
    fakeSdlHoldUpdates = true;
    requestFrame();
    ASSERT_TRUE(reaches(fakeSdlUpdatesBegun, 1)) << "no frame put";
    EXPECT_EQ(fakeSdlUpdatesDone.load(), 0) << "the ask waited for the put";
    EXPECT_NE(fakeSdlUpdateThread, std::this_thread::get_id());
    // Both asks fall into the held put and leave one frame to do: three asks, two updates.
    requestFrame();
    requestFrame();
    // Released before the close, which waits for the frames still to be put.
    fakeSdlHoldUpdates = false;
    displayClose();
    EXPECT_EQ(updates(), 2) << "the first frame, then one for the two asked meanwhile";
    // Counted from the end of the record, then turned into an index from the front: with 5 calls
    // and the last update at index 1, the distance is 3 and 5 - 1 - 3 gives 1.
    const int lastUpdate = static_cast<int>(std::find(fakeSdl.calls.rbegin(), fakeSdl.calls.rend(), squareUpdate) -
                                            fakeSdl.calls.rbegin());
    const int lastIndex = static_cast<int>(fakeSdl.calls.size()) - 1 - lastUpdate;
    EXPECT_LT(lastIndex, fakeSdlFind("ShowCursor show")) << "a frame put after the teardown began";
}

// Elsewhere (Wayland) the window's framebuffer belongs to the thread that made
// it: the frame is put before the ask returns.
TEST_F(Display, OnOtherDriversAFrameIsPutByTheAskingThread) {
    giveSurface(800, 600, SDL_PIXELFORMAT_RGB888);
    fakeSdl.driver = "wayland";
    displayOpen();
    displayLock();
    fakeSdl.calls.clear();
    requestFrame();
    // Checked without waiting: the update has to be finished when requestFrame returns.
    EXPECT_EQ(fakeSdlUpdatesDone.load(), 1);
    EXPECT_EQ(fakeSdlUpdateThread, std::this_thread::get_id());
    EXPECT_EQ(updates(), 1);
}

TEST_F(Display, AFrameConvertsTheSquareIntoAnotherFormatAndNothingElse) {
    // Differs from white and from the three test colours in RGB565, so a pixel the conversion
    // should have left alone shows if it was written.
    const Uint16 untouched = 0x1234;
    giveSurface(800, 600, SDL_PIXELFORMAT_RGB565, untouched);
    displayOpen();
    const FrameTarget target = displayLock();
    ASSERT_TRUE(isOffscreen(target));
    // The whole off-screen surface is white; red, green and blue at three places of the square.
    auto put = [&](int x, int y, uint32_t pixel) {
        // The pitch is in bytes, so the row is found on the byte address first, and only then is x
        // counted in whole pixels.
        reinterpret_cast<uint32_t*>(target.address + y * target.pitch)[x] = pixel;
    };
    // White beside the square too: a conversion that copied more than the square would turn the
    // window's 0x1234 margins white.
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x) put(x, y, 0x00FFFFFF);
    // The square's first and last pixels, 100 + 600 - 1 = 699 across, and one inside: a copy
    // shifted by one column or row would miss them.
    put(100, 0, 0x00FF0000);
    put(699, 599, 0x0000FF00);
    put(400, 300, 0x000000FF);

    presentFrame();

    const SDL_Surface* window = fakeSdl.surface;
    auto at = [&](int x, int y) {
        return reinterpret_cast<const Uint16*>(static_cast<const uint8_t*>(window->pixels) + y * window->pitch)[x];
    };
    // RGB565 keeps the upper 5, 6 and 5 bits of each colour: red 31 << 11 = 0xF800, green 63 << 5
    // = 0x07E0, blue 31 = 0x001F.
    EXPECT_EQ(at(100, 0), 0xF800);
    EXPECT_EQ(at(699, 599), 0x07E0);
    EXPECT_EQ(at(400, 300), 0x001F);
    int wrong = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const bool special = (x == 100 && y == 0) || (x == 699 && y == 599) || (x == 400 && y == 300);
            // Only columns need checking, since the square is as high as this window.
            const bool inSquare = x >= 100 && x < 700;
            const Uint16 expected = inSquare ? 0xFFFF : untouched;
            // The counter goes up only for a wrong pixel, because && stops before it otherwise.
            // The first three are reported one by one; the rest show only in the total.
            if (!special && at(x, y) != expected && wrong++ < 3)
                ADD_FAILURE() << "window pixel (" << x << ", " << y << ") is " << std::hex << at(x, y) << ", expected "
                              << expected;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(fakeSdlFind(squareUpdate), 0);
}

TEST_F(Display, TearsDownInOrderPointerSurfaceModeWindow) {
    giveSurface(800, 600, SDL_PIXELFORMAT_RGB565);  // converted, so there is a surface of ours to release
    displayOpen();
    displayLock();
    presentFrame();
    EXPECT_FALSE(fakeSdl.cursorShown) << "the pointer stays hidden while the run draws";
    fakeSdl.calls.clear();

    displayClose();

    const std::vector<std::string> expected = {"ShowCursor show", "FreeSurface", "SetWindowFullscreen window 0",
                                               "DestroyWindow window", videoQuit};
    // Comparing the whole record fixes the order and also rules out any call besides these.
    EXPECT_EQ(fakeSdl.calls, expected);
    EXPECT_TRUE(fakeSdl.cursorShown);
}

TEST_F(Display, TearsDownADirectFramebufferWithoutFreeingIt) {
    giveSurface(800, 600, SDL_PIXELFORMAT_RGB888);
    displayOpen();
    displayLock();
    fakeSdl.calls.clear();
    displayClose();
    // SDL frees the window's framebuffer with the window.
    const std::vector<std::string> expected = {"ShowCursor show", "SetWindowFullscreen window 0",
                                               "DestroyWindow window", videoQuit};
    EXPECT_EQ(fakeSdl.calls, expected);
    fakeSdl.calls.clear();
    // A late frame after the close must do nothing, as the window and its framebuffer are gone by
    // then.
    presentFrame();
    EXPECT_TRUE(fakeSdl.calls.empty()) << "nothing is shown once the display is closed";
}

// Where nothing can be shown: the workers still get an 800 x 600 surface, and no frame reaches SDL.
struct NoScreenCase {
    const char* name;
    const char* display;  // nullptr: not set
    bool initFails;
    // 2 fails both the full-screen window and the plain one tried after it.
    int windowFailures;
    // If false, SDL_GetWindowSurface hands out nullptr although the window was made.
    bool surfaceGiven;
};

class DisplayNoScreen : public Display, public ::testing::WithParamInterface<NoScreenCase> {};

// The workers must not notice that there is no screen: they get memory they can write, and
// presentFrame leaves SDL alone. A surface is given in most cases although the display never gets
// as far as using it, so isOffscreen can tell that it was not taken.
TEST_P(DisplayNoScreen, DrawsOffscreenAndShowsNothing) {
    const NoScreenCase& c = GetParam();
    if (c.display) setenv("DISPLAY", c.display, 1);
    else unsetenv("DISPLAY");
    fakeSdl.initFails = c.initFails;
    fakeSdl.windowFailures = c.windowFailures;
    if (c.surfaceGiven) giveSurface(800, 600, SDL_PIXELFORMAT_RGB888);

    displayOpen();
    const FrameTarget target = displayLock();
    // isOffscreen does not look at the address where no surface was given, so null is ruled out
    // here.
    ASSERT_NE(target.address, nullptr);
    EXPECT_EQ(target.pitch, screenWidth * 4);
    EXPECT_TRUE(isOffscreen(target));
    // Every row of the square can be written.
    for (int y = 0; y < viewSize; ++y)
        for (int x = 0; x < viewSize; ++x)
            reinterpret_cast<uint32_t*>(target.address + y * target.pitch + imageLeftBytes)[x] = 0x00ABCDEF;

    fakeSdl.calls.clear();
    presentFrame();
    // As a prefix this covers the update of single rectangles as well.
    EXPECT_EQ(fakeSdlFind("UpdateWindowSurface"), -1);
    EXPECT_EQ(fakeSdlFind("PumpEvents"), -1);
    displayClose();
    // The record was cleared before the frame, so an empty one means that the close had nothing to
    // give back. Where SDL did start, its video has to be shut down even though no window or
    // surface came of it.
    if (!c.display || c.initFails) EXPECT_TRUE(fakeSdl.calls.empty()) << "SDL was never started";
    else EXPECT_EQ(fakeSdl.calls.back(), videoQuit);
    EXPECT_TRUE(fakeSdl.cursorShown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayNoScreen,
    ::testing::Values(NoScreenCase{"NoDisplayNamed", nullptr, false, 0, true},
                      NoScreenCase{"SdlCannotStart", ":5", true, 0, true},
                      NoScreenCase{"NoWindow", ":5", false, 2, true},
                      NoScreenCase{"NoWindowSurface", ":5", false, 0, false}),
    [](const ::testing::TestParamInfo<NoScreenCase>& info) { return std::string(info.param.name); });

TEST_F(Display, NoDisplayNamedStartsNoSdl) {
    unsetenv("DISPLAY");
    displayOpen();
    // Not even a hint is set: the missing name is noticed before the first SDL call.
    EXPECT_TRUE(fakeSdl.calls.empty());
}

TEST_F(Display, AWaylandDisplayAloneIsEnough) {
    unsetenv("DISPLAY");
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    giveSurface(800, 600, SDL_PIXELFORMAT_RGB888);
    displayOpen();
    EXPECT_GE(fakeSdlFind(fullScreenWindow), 0);
    EXPECT_EQ(displayLock().address, fakeSdl.surface->pixels);
}

TEST_F(Display, MessageBoxBreaksLinesAtCarriageReturns) {
    messageBoxOnScreen("Speed : 1.000  \r\rCores : 2 \r\rBrand", "Caption");
    // Read from the shared memory: a child process adds to its own copy of fakeSdl.calls, which
    // this process never sees. Each carriage return becomes one newline, and the blanks before it
    // stay.
    EXPECT_EQ(std::string(fakeBox->line), "ShowSimpleMessageBox " + std::to_string(SDL_MESSAGEBOX_INFORMATION) +
                                              " [Caption] [Speed : 1.000  \n\nCores : 2 \n\nBrand]");
    EXPECT_NE(fakeBox->pid, 0);
    EXPECT_NE(fakeBox->pid, getpid()) << "the box is shown from a child process";
}

TEST_F(Display, MessageBoxCutsALongTextToItsBuffer) {
    // Longer than the text buffer: of 2000 characters 1023 are shown, which with the closing zero
    // makes 1024.
    const std::string text(2000, 'x');
    messageBoxOnScreen(text.c_str(), "Caption");
    EXPECT_EQ(std::string(fakeBox->line), "ShowSimpleMessageBox " + std::to_string(SDL_MESSAGEBOX_INFORMATION) +
                                              " [Caption] [" + std::string(1023, 'x') + "]");
}

// A signal while the box is up: the box's processes end, then the program by that signal.
TEST_F(Display, ASignalWhileTheBoxIsUpEndsTheBoxAndThenTheProgramByIt) {
    fakeSdl.boxStaysUp = true;
    // Runs in a process of its own, because the program under test is to die. The empty pattern
    // wants nothing on stderr, so a box that returned would fail the test by its message as well
    // as by the normal exit.
    EXPECT_EXIT(
        {
            signalsCatch();
            std::thread([] {
                while (fakeBox->pid == 0) usleep(1000);
                // Sent only once the box has noted its pid, so that the signal arrives while the
                // box is up.
                kill(getpid(), SIGTERM);
            }).detach();
            messageBoxOnScreen("Report", "Caption");
            std::fputs("the box returned", stderr);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "^$");
    ASSERT_NE(fakeBox->pid, 0) << "the box was never shown";
    // Signal 0 sends nothing and only asks whether the process exists. One that has ended but was
    // not waited for still exists, so ESRCH means that it is gone altogether.
    EXPECT_EQ(kill(fakeBox->pid, 0), -1) << "the box's process " << fakeBox->pid << " outlived the program";
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(Display, NoMessageBoxWithoutADisplay) {
    unsetenv("DISPLAY");
    messageBoxOnScreen("Sorry", "Caption");
    EXPECT_TRUE(fakeSdl.calls.empty());
    EXPECT_EQ(fakeBox->pid, 0) << "a box was shown";
    // An empty variable names no display either: no box, no SDL at all.
    setenv("DISPLAY", "", 1);
    setenv("WAYLAND_DISPLAY", "", 1);
    displayOpen();
    messageBoxOnScreen("Sorry", "Caption");
    EXPECT_TRUE(fakeSdl.calls.empty());
    EXPECT_EQ(fakeBox->pid, 0) << "a box was shown with empty display variables";
}

// Only the kind of display that is named is started, unless SDL_VIDEODRIVER says otherwise.
struct DriverCase {
    const char* name;
    const char* display;
    const char* wayland;
    const char* sdlDriver;
    // The driver to be asked for through SDL's hint, or nullptr where no hint may be set.
    const char* hint;  // nullptr: SDL chooses
};

class DisplayDriver : public Display, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(DisplayDriver, AsksForTheKindOfDisplayThatIsNamed) {
    const DriverCase& c = GetParam();
    // nullptr removes the variable while "" sets it empty; the cases need both.
    auto put = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
    put("DISPLAY", c.display);
    put("WAYLAND_DISPLAY", c.wayland);
    put("SDL_VIDEODRIVER", c.sdlDriver);
    giveSurface(800, 600, SDL_PIXELFORMAT_RGB888);
    displayOpen();
    // SetUp does not clear this variable, so it would otherwise stay set for the tests that
    // follow.
    unsetenv("SDL_VIDEODRIVER");
    const int hint = fakeSdlFind(std::string("SetHint ") + SDL_HINT_VIDEODRIVER + "=");
    if (c.hint) {
        ASSERT_GE(hint, 0);
        EXPECT_EQ(fakeSdl.calls[hint], std::string("SetHint ") + SDL_HINT_VIDEODRIVER + "=" + c.hint);
        // SDL picks its driver when the video starts, so a later hint would have no effect.
        EXPECT_LT(hint, fakeSdlFind(videoInit));
    } else {
        EXPECT_EQ(hint, -1);
    }
}

// One named display gives a hint for its kind. With both named, or with the user's own
// SDL_VIDEODRIVER, no hint is set; an empty DISPLAY counts as not named, which leaves Wayland
// alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayDriver,
    ::testing::Values(DriverCase{"XOnly", ":5", nullptr, nullptr, "x11"},
                      DriverCase{"WaylandOnly", nullptr, "wayland-5", nullptr, "wayland"},
                      DriverCase{"Both", ":5", "wayland-5", nullptr, nullptr},
                      DriverCase{"EmptyDisplayBesideWayland", "", "wayland-5", nullptr, "wayland"},
                      DriverCase{"UsersChoice", ":5", nullptr, "wayland", nullptr}),
    [](const ::testing::TestParamInfo<DriverCase>& info) { return std::string(info.param.name); });

// Where SDL's video start fails or crashes, the program says so in one line and draws off-screen.
TEST_F(Display, AVideoStartThatCrashesIsTriedInAChildOnly) {
    // The crash is a real SIGSEGV, so this test only gets to its checks if the start was tried in
    // another process.
    fakeSdl.initCrashes = true;
    testing::internal::CaptureStderr();
    displayOpen();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fakeSdlFind(videoInit), -1) << "the video was started in the program itself";
    EXPECT_EQ(fakeSdlFind("CreateWindow"), -1);
    EXPECT_TRUE(isOffscreen(displayLock()));
    EXPECT_EQ(said, "zrtbench: cannot open display :5 (SDL's video start died of signal 11, Segmentation fault), "
                    "drawing off-screen\n");
}

TEST_F(Display, AVideoStartThatFailsSaysWhy) {
    fakeSdl.initFails = true;
    testing::internal::CaptureStderr();
    displayOpen();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zrtbench: cannot open display :5 (no video device here), drawing off-screen\n");
    // The reason is reported although the record shows no video start in this process: it was
    // tried elsewhere first.
    EXPECT_EQ(fakeSdlFind(videoInit), -1);
    EXPECT_TRUE(isOffscreen(displayLock()));
    // The failed start is remembered: the display is still named, yet no box is tried on it.
    messageBoxOnScreen("Report", "Caption");
    EXPECT_EQ(fakeBox->pid, 0) << "a box tried on the display that could not be used";
}

// A window surface made invalid under the run: said once, nothing more sent to the screen,
// and the workers keep the framebuffer they were given.
TEST_F(Display, AFailedUpdateStopsShowingAndSaysSo) {
    giveSurface(800, 600, SDL_PIXELFORMAT_RGB888);
    displayOpen();
    const FrameTarget target = displayLock();
    ASSERT_EQ(target.address, static_cast<uint8_t*>(fakeSdl.surface->pixels)) << "the workers draw into the window";
    // Only one update fails and later ones would succeed, so the silence after it is the display's
    // own decision.
    fakeSdl.updateFailures = 1;
    fakeSdl.calls.clear();
    testing::internal::CaptureStderr();
    presentFrame();
    // Taken after the failing frame, whose own calls are allowed; the two frames after it may add
    // none.
    const size_t failedPresent = fakeSdl.calls.size();
    presentFrame();
    presentFrame();
    // Captured over all three frames, so a message repeated with each frame would fail the
    // comparison.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zrtbench: the window can no longer be shown on display :5 (Window surface is invalid), "
              "drawing off-screen\n");
    EXPECT_EQ(fakeSdl.calls.size(), failedPresent) << "sent to the screen after the failure: " << fakeSdl.calls.back();
    // From the failed update on, the framebuffer the workers were given stays theirs.
    EXPECT_EQ(fakeSdlFind("GetWindowSurface"), -1) << "a new surface would free the one being drawn into";
    EXPECT_EQ(fakeSdlFind("FreeSurface window surface"), -1) << "the workers' framebuffer was freed";
    fakeSdl.calls.clear();
    displayClose();
    EXPECT_EQ(fakeSdl.calls.front(), "ShowCursor show") << "the window is still given back in order";
}

}  // namespace
