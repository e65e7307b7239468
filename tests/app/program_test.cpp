// The program as a user starts it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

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
    char tmpl[] = "/tmp/molvar-frames-XXXXXX";
    std::filesystem::path dir = mkdtemp(tmpl);
    std::string log = (dir / "frames").string();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("MOLVAR_FRAME_LOG", log.c_str(), 1);
        chdir(dir.c_str());
        execl(MOLVAR_BINARY, MOLVAR_BINARY, "--demo", static_cast<char*>(nullptr));
        _exit(127);
    }
    auto count = [&] {
        std::ifstream in(log);
        std::string line;
        int n = 0;
        while (std::getline(in, line)) ++n;
        return n;
    };
    // Wait for the window to come up and settle.
    for (int i = 0; i < 100 && count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int before = count();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    int after = count();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::filesystem::remove_all(dir);
    ASSERT_GT(before, 0) << "the window drew no frame at all";
    EXPECT_EQ(after, before) << "frames were drawn without input";
}

}  // namespace
