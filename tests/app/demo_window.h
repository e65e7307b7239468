#pragma once
// The program in demo mode as a user starts it, for the tests that drive its window under X.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sys/process.h"

namespace apptest {

// `molvar --demo` started in a temporary directory of its own, writing its frame log there;
// run in `cwd` instead when given (the source tree: the logo's relative path is found there).
// With `no_installed_systems`, the welcome page's probe finds no file system on this machine:
// loop devices that other tests make and drop would otherwise change the page under a test
// that counts drawn frames.
class DemoWindow {
public:
    explicit DemoWindow(const std::filesystem::path& cwd = {}, bool no_installed_systems = false) {
        char tmpl[] = "/tmp/molvar-frames-XXXXXX";
        dir_ = mkdtemp(tmpl);
        log_ = (dir_ / "frames").string();
        std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        if (no_installed_systems) {
            std::filesystem::create_directory(dir_ / "bin");
            std::ofstream(dir_ / "bin/blkid") << "#!/bin/sh\nexit 0\n";
            std::filesystem::permissions(dir_ / "bin/blkid", std::filesystem::perms(0755));
            path = (dir_ / "bin").string() + ":" + path;
        }
        pid_ = fork();
        if (pid_ == 0) {
            setenv("MOLVAR_FRAME_LOG", log_.c_str(), 1);
            setenv("PATH", path.c_str(), 1);
            chdir(cwd.empty() ? dir_.c_str() : cwd.c_str());
            execl(MOLVAR_BINARY, MOLVAR_BINARY, "--demo", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~DemoWindow() {
        stop();
        std::filesystem::remove_all(dir_);
    }
    DemoWindow(const DemoWindow&) = delete;
    DemoWindow& operator=(const DemoWindow&) = delete;

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }
    // Its temporary directory, for files a test makes beside it.
    const std::filesystem::path& dir() const { return dir_; }
    // The window's X id as xdotool names it, once it shows (at most 30 s); empty if it never does.
    std::string find_window() const {
        std::string window;
        for (int i = 0; i < 150 && window.empty(); ++i) {
            auto r = sys::run_process("xdotool", {"search", "--onlyvisible", "--pid", std::to_string(pid_)});
            if (r.success()) window = r.out.substr(0, r.out.find('\n'));
            if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return window;
    }
    // The frame log's lines so far.
    std::vector<std::string> frames() const {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }

private:
    std::filesystem::path dir_;
    std::string log_;
    pid_t pid_ = -1;
};

}  // namespace apptest
