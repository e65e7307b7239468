/*
 * Carries out an installation from an answer file on the console, without a window.
 * run_auto_install works in a fixed order: read the answers, check the settings, check the
 * machine, derive and check the partition plan, and only then start the jobs. A failure on the way
 * prints its reason and ends the process before the worker exists. The job queue runs in a
 * detached thread that reports over a channel, while the calling thread prints the messages until
 * the work is done, fails or the channel closes.
 */
#include "autoinstall/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <thread>

#include "autoinstall/answer_file.h"
#include "autoinstall/apply.h"
#include "autoinstall/console.h"
#include "i18n/i18n.h"
#include "installer/checker.h"
#include "installer/global_state.h"
#include "jobs/builders.h"
#include "sys/text.h"

namespace autoinstall {

std::string progress_line(float p) {
    float bar_f = p * 50.0f;
    // A negative fraction counts as an empty bar. The cast cuts off while the percentage is
    // rounded, so 0.25 gives 12.5, hence 12 signs, next to 25%.
    int n = bar_f > 0.0f ? static_cast<int>(bar_f) : 0;
    std::string bar(static_cast<std::size_t>(n), '=');
    if (bar.size() < 50) bar.append(50 - bar.size(), ' ');
    float pct = p * 100.0f;
    long percent = std::lrint(pct);  // to nearest, ties to even
    return "\r  " + translate("progress") + ": [" + bar + "] " + std::to_string(percent) + "%";
}

InstallSettings settings_from_answers(const AnswerFile& a, bool demo) {
    InstallSettings s;
    s.target_root = a.install.mount;
    s.source_dir = a.install.source;
    s.locale = a.install.locale;
    s.timezone = a.install.timezone;
    s.username = a.user.username;
    s.user_password = a.user.password;
    s.hostname = a.user.hostname;
    s.keyboard_layout = a.install.keyboard;
    s.keyboard_variant = a.install.keyboard_variant;
    // The answer file has no keys for the values from here on, apart from demo_mode, which comes
    // from the caller; each unattended run gets the same ones.
    s.display_manager = "sddm";
    s.desktop = "plasma";
    s.grub_timeout = 5;
    s.year = 2026, s.month = 5, s.day = 26, s.hour = 12, s.minute = 0;
    s.demo_mode = demo;
    s.use_ntp = true;
    s.autologin = true;
    return s;
}

std::string demo_target_refusal(const std::string& target) {
    struct stat st {}, parent {};
    std::string fstab = target + "/etc/fstab";
    if (::stat(fstab.c_str(), &st) == 0)
        return "demo mode does not write into " + target + ": it holds an installed system (" + fstab + ")";
    // A directory whose parent lies on another device is the root of a mounted file system; one
    // with the same inode as its parent is "/" itself. A target that does not exist fails the
    // first stat and is not refused here.
    if (::stat(target.c_str(), &st) == 0 && ::stat((target + "/..").c_str(), &parent) == 0 &&
        (st.st_dev != parent.st_dev || st.st_ino == parent.st_ino))
        return "demo mode does not write into " + target + ": it is a mount point";
    return "";
}

}  // namespace autoinstall

namespace {

// _exit runs no destructors and flushes no buffers, so both the C++ streams and stdio are flushed
// by hand first. It also ends the process without waiting for a detached worker.
[[noreturn]] void finish(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(status);
}

[[noreturn]] void fail(int status, const std::string& text) {
    std::cout.flush();
    std::cerr << translate("error") << ": " << text << "\n";
    finish(status);
}

}  // namespace

void run_auto_install(const std::string& path, bool demo) {
    using namespace autoinstall;
    std::cout << "=== Molvar Otomatik Kurulum ===\n";
    // Every text of the answer file (and its path) is printed with its control characters
    // written out, so that it cannot steer the terminal.
    auto shown = [](const std::string& text) { return sys::escape_control(text); };
    std::cout << translate("answer_file") << ": " << shown(path) << "\n";

    auto loaded = load(path);
    // fail does not return, so loaded is known to hold a value below this line.
    if (!loaded) fail(1, loaded.error());
    const AnswerFile answers = std::move(*loaded);

    // Nothing may reach the disk with answers that would change what a command does.
    InstallSettings settings = settings_from_answers(answers, demo);
    // Tested before apply_to_state, which skips its disk probe for such a text; the user gets this
    // precise reason instead of the later message about a missing plan.
    if (answers.install.disk.empty() || answers.install.disk[0] != '/')
        fail(1, "install.disk: \"" + shown(answers.install.disk) + "\" is not a device path");
    if (auto ok = check_install_settings(settings); !ok) fail(1, ok.error());
    if (demo) {
        if (auto refusal = demo_target_refusal(settings.target_root); !refusal.empty()) fail(1, refusal);
    }

    std::cout << translate("disk") << ": " << shown(answers.install.disk) << "\n";
    std::cout << translate("timezone") << ": " << shown(answers.install.timezone) << "\n";
    std::cout << translate("username") << ": " << shown(answers.user.username) << "\n";
    std::cout << translate("hostname") << ": " << shown(answers.user.hostname) << "\n";

    std::cout << "\n--- " << translate("system_checks") << " ---\n";
    auto results = checker::run_all();
    // The loop prints all results before the run stops, so several failed checks show up together.
    // A warning is printed but does not stop the installation.
    bool failed = false;
    for (const auto& r : results) {
        const char* mark = r.status == checker::CheckStatus::Pass ? "✓" : r.status == checker::CheckStatus::Warn ? "⚠" : "✗";
        std::cout << "[" << mark << "] " << r.name << ": " << r.message << "\n";
        if (r.status == checker::CheckStatus::Fail) failed = true;
    }
    if (failed) fail(2, "Critical check error. Installation stopped.");

    GlobalState state = GlobalState::make_default();
    state.demo_mode = demo;
    apply_to_state(answers, state);
    // No plan means that the disk could not be read or was too small for the automatic layout. The
    // checks below dereference the plan and rely on this exit.
    if (!state.partition_plan)
        fail(3, translate("partition_plan_could_not_be_created") + ": " + shown(answers.install.disk));
    if (auto ok = check_auto_layout(*state.partition_plan); !ok) fail(1, ok.error());
    if (auto ok = check_install_disk(state.partition_plan->disk, settings); !ok) fail(1, ok.error());

    std::cout << "\n--- " << translate("installation_started") << " ---\n";
    std::cout.flush();

    auto [sender, receiver] = make_channel<InstallMessage>();
    UiSender ui{std::move(sender), nullptr};  // no window to wake
    // The thread is detached, so it must own what it uses: plan, settings and sender are moved
    // into it, and it refers to nothing in this function. settings must not be read after the
    // thread has started.
    PartitionPlan plan = *state.partition_plan;
    try {
        std::thread([ui = std::move(ui), plan = std::move(plan), settings = std::move(settings)]() mutable {
            // Whatever ends this thread early drops its sender, so the watcher sees the
            // channel close and ends with the unexpected-end message.
            try {
                JobQueue queue = build_full_job_queue(std::move(plan), std::move(settings));
                run_queue_blocking(queue, std::move(ui));
            } catch (...) {
            }
        }).detach();
    } catch (const std::exception&) {
        // The std::thread constructor throws when no thread can be started; nothing has been done
        // to the disk by then.
        std::cerr << "failed to spawn thread\n";
        finish(70);
    }

    // Log and progress messages keep the loop going. Done leaves it and returns to the caller,
    // while an error or a closed channel ends the process with status 4.
    while (true) {
        auto m = receiver.recv();
        if (!m) {
            std::cerr << "\n" << translate("error") << ": " << translate("error_thread_unexpectedly_terminated") << "\n";
            finish(4);
        }
        if (auto* log = std::get_if<msg::Log>(&*m)) {
            std::cout << "  " << log->text << "\n";
        } else if (auto* p = std::get_if<msg::Progress>(&*m)) {
            std::cout << progress_line(p->fraction);
            // The progress text has no newline and starts with a carriage return to overwrite
            // itself, so it needs an explicit flush to appear at once.
            std::cout.flush();
        } else if (std::get_if<msg::Done>(&*m)) {
            std::cout << "\n\n" << translate("installation_done") << ": " << translate("installation_done_description")
                      << "\n";
            break;
        } else if (auto* e = std::get_if<msg::Error>(&*m)) {
            std::cout.flush();
            std::cerr << "\n" << translate("error") << ": " << e->text << "\n";
            finish(4);
        }
    }
    std::cout.flush();
}
