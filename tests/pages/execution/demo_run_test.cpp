// The execution page running the real demo queue headless: the demo waits cost no time
// (a fake sleeper) and the target is a scratch directory, so nothing of this machine's disks
// or /mnt is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fixtures/support/standins.h"
#include "harness.h"
#include "i18n/i18n.h"
#include "pages/execution/execution_step.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSentinel = "Sentinel-Pw-9f3a";

class DemoRun : public exec_test::Headless {
protected:
    void SetUp() override {
        Headless::SetUp();
        page.demo_scratch_parent = scratch.path().string();
        state.demo_mode = true;
        state.auto_partition = true;
        state.disk_choice.choose("/dev/vda", PartitionPlan{"/dev/vda", kSentinel, 512, 1024, 20480, PartitionTableType::Gpt, true});
        state.username = "ayla";
        state.user_password = kSentinel;
        state.root_password = kSentinel;
        state.hostname = "vorna-demo";
        state.language = "en";
        // The plan's disk is one the kernel lists, whatever disks this machine has.
        fs::create_directories(sys.path() / "block/vda");
        sys::MachineRoots machine;
        machine.sys = sys.path().string();
        page.runner = [this, machine](WindowAttempt a) {
            run_attempt(std::move(a.request), std::move(a.ui), window_attempt_options(page.demo_scratch_parent, machine));
        };
    }
    void TearDown() override {
        // The attempt's thread must be gone before the host and the fake sleeper are.
        if (page.receiver) {
            EXPECT_TRUE(exec_test::wait_closed(*page.receiver));
        }
        Headless::TearDown();
    }
    void draw() { frame([&] { page.show(state); }); }
    // Frames until the attempt has ended one way or the other (or a minute has passed).
    void run_to_end() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!page.finished && !page.error && std::chrono::steady_clock::now() < deadline) {
            draw();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // The demo target the attempt made, named in the log.
    std::string demo_target() const {
        for (const auto& e : fs::directory_iterator(scratch.path()))
            if (e.path().filename().string().starts_with("molvar-demo-")) return e.path().string();
        return "";
    }

    testsupport::TempDir scratch;
    testsupport::TempDir sys;
    testsupport::FakeSleeper sleeper;
    testsupport::DemoModeGuard demo_guard{false};
    ExecutionStep page;
    GlobalState state;
};

TEST_F(DemoRun, ReachesDoneInAScratchTarget) {
    page.on_enter(state);
    run_to_end();
    ASSERT_FALSE(page.error) << page.error->message;
    ASSERT_TRUE(page.finished);
    EXPECT_TRUE(page.is_complete(state));
    EXPECT_EQ(state.install_progress, 1.0f);

    const std::string target = demo_target();
    ASSERT_FALSE(target.empty());
    ASSERT_GE(state.log_lines.size(), 2u);
    EXPECT_EQ(state.log_lines[0], translate("install_starting"));
    EXPECT_EQ(state.log_lines[1], demo_target_line("/mnt", target));

    const auto done = std::count_if(state.log_lines.begin(), state.log_lines.end(),
                                    [](const std::string& l) { return l.starts_with("✓ ") && l.ends_with(" tamamlandı."); });
    EXPECT_EQ(done, 19);
    EXPECT_GT(sleeper.total().count(), 0);  // the commands only pretended

    // Every file the run announced lies in the scratch target, and the target holds them.
    int writes = 0;
    for (const auto& l : state.log_lines) {
        EXPECT_EQ(l.find(kSentinel), std::string::npos) << l;
        for (const char* prefix : {"Yazılıyor: ", "Güncelleniyor: "}) {
            const auto at = l.find(prefix);
            if (at == std::string::npos) continue;
            ++writes;
            EXPECT_EQ(l.substr(at + std::string(prefix).size()).rfind(target + "/", 0), 0u) << l;
        }
    }
    EXPECT_GT(writes, 3);
    std::ifstream hostname(target + "/etc/hostname");
    std::string name;
    std::getline(hostname, name);
    EXPECT_EQ(name, "vorna-demo");
}

// When the program ends, the demo's target root goes with everything the run wrote into it;
// the directory it was made in stays.
TEST_F(DemoRun, TargetIsRemovedWhenTheProgramEnds) {
    page.on_enter(state);
    run_to_end();
    ASSERT_TRUE(page.finished);
    const std::string target = demo_target();
    ASSERT_TRUE(fs::exists(target + "/etc/hostname"));
    ASSERT_TRUE(exec_test::wait_closed(*page.receiver));
    remove_demo_targets();
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::is_directory(scratch.path()));
}

// A target root that cannot be made fails the attempt before any job; Retry then runs the whole
// queue afresh from its first job.
TEST_F(DemoRun, FailureThenRetryRunsAgainFromTheStart) {
    const fs::path parent = scratch.path() / "parent";
    std::ofstream(parent) << "not a directory";
    page.demo_scratch_parent = parent.string();
    page.on_enter(state);
    run_to_end();
    ASSERT_TRUE(page.error);
    EXPECT_NE(page.error->message.find(parent.string()), std::string::npos) << page.error->message;
    EXPECT_EQ(state.log_lines, std::vector<std::string>{translate("install_starting")});

    fs::remove(parent);
    fs::create_directory(parent);
    Headless::press(page_id("###error_retry"), [&] { page.show(state); });
    EXPECT_FALSE(page.error);
    run_to_end();
    ASSERT_FALSE(page.error) << page.error->message;
    EXPECT_TRUE(page.finished);
    ASSERT_GE(state.log_lines.size(), 3u);
    EXPECT_EQ(state.log_lines[0], translate("install_starting"));
    EXPECT_EQ(state.log_lines[1].rfind("⚠ ", 0), 0u);
    EXPECT_EQ(state.log_lines[2].rfind("▶ ", 0), 0u);  // the first job
}

// A settings check that refuses: the error screen carries its text, no job ran, and the empty
// scratch target is gone again.
TEST_F(DemoRun, RefusedSettingsReachNoJob) {
    state.hostname = "bad host";
    page.on_enter(state);
    run_to_end();
    ASSERT_TRUE(page.error);
    EXPECT_NE(page.error->message.find("bad host"), std::string::npos) << page.error->message;
    for (const auto& l : state.log_lines) EXPECT_FALSE(l.starts_with("▶ ")) << l;
    EXPECT_EQ(demo_target(), "");
    EXPECT_EQ(sleeper.total().count(), 0);
}

// The check before the first job knows the chosen disk's size as the page does: a manual
// layout the disk cannot hold reaches no job.
TEST_F(DemoRun, AManualLayoutTheDiskCannotHoldReachesNoJob) {
    testsupport::detail::write_file(sys.path() / "block/vda/size", std::to_string(10ull << 21) + "\n");  // 10 GiB
    state.auto_partition = false;
    state.disk_choice.choose("/dev/vda");
    CustomPartition root;
    root.device = "/dev/vda1";
    root.mount_point = "/";
    root.size_mb = 12000;
    state.custom_partitions = {root};
    page.on_enter(state);
    run_to_end();
    ASSERT_TRUE(page.error);
    EXPECT_EQ(page.error->message, fill_placeholders(translate("mp_error_too_large"), {"need", "have"}, {"12000", "10736"}));
    for (const auto& l : state.log_lines) EXPECT_FALSE(l.starts_with("▶ ")) << l;
    EXPECT_EQ(demo_target(), "");
}

}  // namespace
