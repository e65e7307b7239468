// A demo installation through the whole wizard, driven by real input events under X:
// xdotool clicks and types into the window, the frame log tells which page shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "fixtures/support/standins.h"
#include "sys/process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Frame {
    long ms = 0;
    int step = -1;
    int rescue = 0;
    int complete = 0;
};

class WizardWalk : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run the tests through tests/run_tests.sh)";
        if (!sys::run_process("xdotool", {"version"}).success()) GTEST_SKIP() << "xdotool is not installed";
        standins_.add("umount");  // the demo run's final lazy unmounts
        // The stand-in disks must be disks the kernel lists: the window runs in a private mount
        // namespace whose /sys/block names them (this machine's /sys is never touched).
        if (::geteuid() != 0 || !sys::run_process("unshare", {"-m", "--propagation", "private", "true"}).success())
            GTEST_SKIP() << "needs root and mount namespaces to list the stand-in disks under /sys/block";
        log_ = tmp_.path() / "frames";
        pid_ = fork();
        if (pid_ == 0) {
            std::string path = std::string(MOLVAR_TEST_FIXTURES) + "/partition:" + std::getenv("PATH");
            setenv("PATH", path.c_str(), 1);  // a stand-in lsblk that lists two disks
            setenv("MOLVAR_FRAME_LOG", log_.c_str(), 1);
            setenv("MOLVAR_DNS_PROBE", "127.0.0.1:9", 1);
            setenv("MOLVAR_GEOIP_URL", "http://127.0.0.1:9/json", 1);
            chdir(MOLVAR_SOURCE_DIR);
            // unshare and sh replace themselves, so the window keeps this process's id.
            execlp("unshare", "unshare", "-m", "--propagation", "private", "sh", "-c",
                   "mount -t tmpfs molvar-test /sys/block && mkdir /sys/block/sda /sys/block/nvme0n1 && "
                   "exec \"$0\" --demo",
                   MOLVAR_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 150 && window_.empty(); ++i) {
            auto r = sys::run_process("xdotool", {"search", "--onlyvisible", "--pid", std::to_string(pid_)});
            if (r.success()) window_ = r.out.substr(0, r.out.find('\n'));
            std::this_thread::sleep_for(200ms);
        }
        ASSERT_FALSE(window_.empty()) << "no window appeared";
        ASSERT_TRUE(wait_for([](const Frame& f) { return f.step == 0; }, 30s));
        std::this_thread::sleep_for(1500ms);
        move(600, 500);  // the first event only gives the window the pointer
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    std::optional<Frame> last_frame() {
        std::ifstream in(log_);
        std::string line, last;
        while (std::getline(in, line))
            if (!line.empty()) last = line;
        if (last.empty()) return std::nullopt;
        Frame f;
        std::istringstream(last) >> f.ms >> f.step >> f.rescue >> f.complete;
        return f;
    }
    template <typename Pred>
    bool wait_for(Pred pred, std::chrono::milliseconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (auto f = last_frame(); f && pred(*f)) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    int frames_drawn() {
        std::ifstream in(log_);
        std::string line;
        int n = 0;
        while (std::getline(in, line)) ++n;
        return n;
    }
    // Waits until the window has drawn the frames that follow the last input: a busy machine
    // may otherwise deliver a click and the next keys in one batch, and ImGui drops the keys
    // typed in the frame in which a text field is activated.
    void settle(int since) {
        auto until = std::chrono::steady_clock::now() + 10s;
        while (frames_drawn() < since + 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
        std::this_thread::sleep_for(200ms);
    }
    void xdo(std::vector<std::string> args) { ASSERT_TRUE(sys::run_process("xdotool", args).success()); }
    void move(int x, int y) {
        const int before = frames_drawn();
        xdo({"mousemove", "--window", window_, std::to_string(x), std::to_string(y)});
        settle(before);
    }
    // A click, then a small move: the move is the event after which the click's result is drawn.
    void click(int x, int y) {
        xdo({"windowraise", window_});
        const int before = frames_drawn();
        xdo({"mousemove", "--window", window_, std::to_string(x), std::to_string(y), "click", "1"});
        settle(before);
        move(x + 1, y + 1);
    }
    void type(const std::string& text) {
        const int before = frames_drawn();
        xdo({"type", "--delay", "40", text});
        settle(before);
    }
    // Next, and the page after it shows.
    void next_to(int step) {
        ASSERT_TRUE(wait_for([&](const Frame& f) { return f.step == step - 1 && f.complete; }, 10s))
            << "page " << step - 1 << " is not complete";
        click(1040, 840);
        ASSERT_TRUE(wait_for([&](const Frame& f) { return f.step == step; }, 10s)) << "page " << step << " did not show";
    }

    testsupport::TempDir tmp_;
    testsupport::Standins standins_;
    fs::path log_;
    pid_t pid_ = -1;
    std::string window_;
};

TEST_F(WizardWalk, DemoInstallationFromWelcomeToFinish) {
    next_to(1);  // location
    next_to(2);  // licence
    click(228, 757);  // accept
    next_to(3);  // keyboard
    next_to(4);  // network
    next_to(5);  // partitioning
    click(233, 149);  // the first disk
    next_to(6);  // users
    click(480, 117);
    type("ayse");
    click(480, 153);
    type("Guclu.Parola42");
    click(480, 189);
    type("Guclu.Parola42");
    next_to(7);  // bootloader, filled in from the chosen disk
    next_to(8);  // display manager
    next_to(9);  // summary
    next_to(10);  // the installation starts
    // The demo run waits as a real one would; Next appears once it is done.
    ASSERT_TRUE(wait_for([](const Frame& f) { return f.step == 10 && f.complete; }, 300s)) << "the demo run did not finish";
    next_to(11);
    auto f = last_frame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->step, 11);
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, WNOHANG), 0) << "the window closed on its own";
}

}  // namespace
