// The program as a user starts it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "demo_window.h"
#include "sys/process.h"

namespace {

TEST(Program, AutoInstallWithoutPathPrintsUsage) {
    auto r = sys::run_process(MOLVAR_BINARY, {"--auto-install"});
    ASSERT_TRUE(r.started) << r.start_error;
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Hata: --auto-install <dosya.toml> şeklinde kullanın.\n");
    EXPECT_EQ(r.out, "");
}

TEST(Program, NoDisplayIsAnError) {
    auto r = sys::run_process("env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=offscreen", MOLVAR_BINARY, "--demo"});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
}

// An idle window draws no frames: after start-up settles, a second without input adds none.
TEST(Program, IdleWindowDrawsNoFrames) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run the tests through tests/run_tests.sh)";
    apptest::DemoWindow window;
    auto count = [&] { return static_cast<int>(window.frames().size()); };
    // Wait for the window to come up and settle.
    for (int i = 0; i < 100 && count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int before = count();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    int after = count();
    window.stop();
    ASSERT_GT(before, 0) << "the window drew no frame at all";
    EXPECT_EQ(after, before) << "frames were drawn without input";
}

// A pointer that moves over the window without changing what it shows makes frames that are
// worked out and not drawn; a click that changes the page is drawn. The frame log's last field
// tells which is which.
TEST(Program, FramesThatChangeNothingAreNotDrawn) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run the tests through tests/run_tests.sh)";
    if (!sys::run_process("xdotool", {"version"}).success()) GTEST_SKIP() << "xdotool is not installed";
    apptest::DemoWindow demo({}, true);
    struct Line {
        int step = -1, drawn = -1;
    };
    auto lines = [&] {
        std::vector<Line> out;
        for (const std::string& text : demo.frames()) {
            long ms = 0;
            int rescue = 0, complete = 0;
            Line l;
            std::istringstream(text) >> ms >> l.step >> rescue >> complete >> l.drawn;
            out.push_back(l);
        }
        return out;
    };
    const std::string window = demo.find_window();
    auto wait_until = [](const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return done();
    };
    const auto xdo = [&](std::vector<std::string> args) { return sys::run_process("xdotool", args).success(); };
    bool shown = !window.empty() && wait_until([&] { return !lines().empty(); });
    std::vector<Line> settled, moved, clicked;
    if (shown) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        settled = lines();
        // Over the empty lower half of the page, where nothing reacts to the pointer.
        for (int i = 0; i < 10; ++i) xdo({"mousemove", "--window", window, std::to_string(400 + 20 * i), "650"});
        wait_until([&] { return lines().size() > settled.size(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        moved = lines();
        xdo({"mousemove", "--window", window, "1040", "834", "click", "1"});
        wait_until([&] { return !lines().empty() && lines().back().step == 1; });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        clicked = lines();
    }
    demo.stop();
    ASSERT_TRUE(shown) << "no window, or it drew no frame";
    ASSERT_FALSE(settled.empty());
    EXPECT_EQ(settled.front().drawn, 1) << "the first frame is always drawn";
    ASSERT_GT(moved.size(), settled.size()) << "the moves made no frames at all";
    for (std::size_t i = settled.size(); i < moved.size(); ++i) EXPECT_EQ(moved[i].drawn, 0) << "frame " << i;
    ASSERT_FALSE(clicked.empty());
    EXPECT_EQ(clicked.back().step, 1) << "Next did not lead to the next page";
    bool drew_new_page = false;
    for (std::size_t i = moved.size(); i < clicked.size(); ++i) drew_new_page |= clicked[i].step == 1 && clicked[i].drawn == 1;
    EXPECT_TRUE(drew_new_page);
}

}  // namespace
