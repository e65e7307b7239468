// The window at its smallest size (900 x 650) under X: the sidebar's foot, the theme button
// and the version label, stays inside the window, and the button still works there. The
// window is resized with xdotool and read back with ImageMagick's import.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "demo_window.h"
#include "sys/process.h"

using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 900, kHeight = 650;
constexpr int kSidebarWidth = 195;
constexpr std::uint32_t kButtonFill = 0x3C3C3C;     // the theme button at rest, dark theme
constexpr std::uint32_t kVersionLabel = 0x3C3C5A;   // red 60, green 60, blue 90
constexpr std::uint32_t kLightSidebar = 0xE4E4EA;

struct Image {
    int width = 0, height = 0;
    std::shared_ptr<unsigned char> pixels;
    std::uint32_t at(int x, int y) const {
        const unsigned char* p = pixels.get() + (static_cast<std::size_t>(y) * width + x) * 3;
        return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    }
};

class SmallWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run the tests through tests/run_tests.sh)";
        if (!sys::run_process("xdotool", {"version"}).success()) GTEST_SKIP() << "xdotool is not installed";
        if (!sys::run_process("import", {"-version"}).success()) GTEST_SKIP() << "ImageMagick is not installed";
        demo_ = std::make_unique<apptest::DemoWindow>(MOLVAR_SOURCE_DIR);  // the logo is part of what must fit
        window_ = demo_->find_window();
        ASSERT_FALSE(window_.empty()) << "no window appeared";
        settle();
    }
    void TearDown() override { demo_.reset(); }

    // Waits until the window has drawn something and then nothing for half a second.
    void settle() {
        const auto until = std::chrono::steady_clock::now() + 15s;
        std::size_t last = SIZE_MAX;
        while (std::chrono::steady_clock::now() < until) {
            const std::size_t now = demo_->frames().size();
            if (now > 0 && now == last) return;
            last = now;
            std::this_thread::sleep_for(500ms);
        }
    }
    void xdo(const std::vector<std::string>& args) { ASSERT_TRUE(sys::run_process("xdotool", args).success()); }
    Image shot() {
        const std::string path = (demo_->dir() / "shot.png").string();
        EXPECT_TRUE(sys::run_process("import", {"-window", window_, path}).success());
        Image img;
        int channels = 0;
        unsigned char* data = stbi_load(path.c_str(), &img.width, &img.height, &channels, 3);
        if (data) img.pixels.reset(data, stbi_image_free);
        return img;
    }

    std::unique_ptr<apptest::DemoWindow> demo_;
    std::string window_;
};

// The longest run of rows at column x (in the sidebar) that show `rgb`: [first, last].
std::pair<int, int> longest_run(const Image& img, int x, std::uint32_t rgb) {
    std::pair<int, int> best{-1, -2};
    int start = -1;
    for (int y = 0; y <= img.height; ++y) {
        const bool hit = y < img.height && img.at(x, y) == rgb;
        if (hit && start < 0) start = y;
        if (!hit && start >= 0) {
            if (y - 1 - start > best.second - best.first) best = {start, y - 1};
            start = -1;
        }
    }
    return best;
}

int count_in(const Image& img, int x0, int x1, int y0, int y1, std::uint32_t rgb) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(img.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(img.width, x1); ++x) n += img.at(x, y) == rgb;
    return n;
}

TEST_F(SmallWindow, SidebarFootStaysInsideAndTheThemeButtonWorks) {
    // A busy machine may take a while to resize and draw: look until the window shows the
    // theme button at the new size.
    Image img;
    std::pair<int, int> button{-1, -2};
    for (int i = 0; i < 40; ++i) {
        xdo({"windowsize", window_, std::to_string(kWidth), std::to_string(kHeight)});
        xdo({"mousemove", "--window", window_, "600", std::to_string(300 + i % 2)});
        settle();
        img = shot();
        if (!img.pixels || img.width != kWidth || img.height != kHeight) continue;
        button = longest_run(img, 60, kButtonFill);
        if (button.second - button.first + 1 >= 20) break;
    }
    ASSERT_TRUE(img.pixels) << "no screenshot";
    ASSERT_EQ(img.width, kWidth);
    ASSERT_EQ(img.height, kHeight);

    // The theme button, left of its text: a fill at least 20 rows high, inside the window
    // and with room for the version label below it.
    const auto [top, bottom] = button;
    ASSERT_GE(bottom - top + 1, 20) << "no theme button in the sidebar";
    EXPECT_LT(bottom, kHeight - 12 - 10);
    EXPECT_GE(count_in(img, 0, kSidebarWidth, bottom + 1, kHeight, kVersionLabel), 10)
        << "the version label is not below the theme button, inside the window";

    // A click on it switches the theme: the sidebar turns light.
    const int y = (top + bottom) / 2;
    xdo({"mousemove", "--window", window_, "97", std::to_string(y), "click", "1"});
    for (int i = 0; i < 20; ++i) {
        xdo({"mousemove", "--window", window_, "600", std::to_string(301 + i % 2)});
        settle();
        img = shot();
        if (img.pixels && img.at(5, kHeight / 2) == kLightSidebar) break;
    }
    ASSERT_TRUE(img.pixels);
    EXPECT_EQ(img.at(5, kHeight / 2), kLightSidebar);
    EXPECT_GE(count_in(img, 0, kSidebarWidth, y, kHeight, kVersionLabel), 10);
}

}  // namespace
