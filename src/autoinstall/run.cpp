#include "autoinstall/run.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <thread>

#include "autoinstall/answer_file.h"
#include "autoinstall/console.h"
#include "autoinstall/request.h"
#include "i18n/i18n.h"
#include "installer/checker.h"
#include "jobs/attempt.h"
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

// The lines the checks before the first job logged (the walk of the source among them) wait on
// the channel; they are shown before what the checks decided, a refusal too.
void show_check_lines(Receiver<InstallMessage>& receiver) {
    InstallMessage m;
    while (receiver.try_recv(m) == RecvStatus::Value)
        if (const auto* log = std::get_if<msg::Log>(&m)) std::cout << "  " << log->text << "\n";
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
    if (!loaded) fail(1, loaded.error());
    const AnswerFile answers = std::move(*loaded);

    // Nothing may reach the disk with answers that would change what a command does: the
    // settings are refused before the machine is probed, the rest before the first job.
    InstallRequest request = request_from_answers(answers, demo);
    const AttemptOptions options;  // a demo refuses a target that holds a system
    if (answers.install.disk.empty() || answers.install.disk[0] != '/')
        fail(1, "install.disk: \"" + shown(answers.install.disk) + "\" is not a device path");
    if (auto ok = check_request_settings(request.settings, options); !ok) fail(1, ok.error());

    std::cout << translate("disk") << ": " << shown(answers.install.disk) << "\n";
    std::cout << translate("timezone") << ": " << shown(answers.install.timezone) << "\n";
    std::cout << translate("username") << ": " << shown(answers.user.username) << "\n";
    std::cout << translate("hostname") << ": " << shown(answers.user.hostname) << "\n";

    std::cout << "\n--- " << translate("system_checks") << " ---\n";
    auto results = checker::run_all();
    bool failed = false;
    for (const auto& r : results) {
        const char* mark = r.status == checker::CheckStatus::Pass ? "✓" : r.status == checker::CheckStatus::Warn ? "⚠" : "✗";
        std::cout << "[" << mark << "] " << r.name << ": " << r.message << "\n";
        if (r.status == checker::CheckStatus::Fail) failed = true;
    }
    if (failed) fail(2, "Critical check error. Installation stopped.");

    const sys::Firmware firmware = sys::firmware();
    const AnsweredDisk answered = plan_answered_disk(answers, firmware, MachineProbe::real());
    if (!answered.plan)
        fail(3, translate("partition_plan_could_not_be_created") + ": " + shown(answers.install.disk) +
                    (answered.why.empty() ? "" : "\n" + answered.why));
    request.settings.firmware = firmware;
    request.layout = *answered.plan;

    auto [sender, receiver] = make_channel<InstallMessage>();
    UiSender ui{std::move(sender), nullptr};  // no window to wake
    auto queue = prepare_attempt(std::move(request), options, ui);
    show_check_lines(receiver);
    if (!queue) fail(1, queue.error());

    std::cout << "\n--- " << translate("installation_started") << " ---\n";
    std::cout.flush();

    try {
        std::thread([ui = std::move(ui), queue = std::move(*queue)]() mutable {
            // Whatever ends this thread early drops its sender, so the watcher sees the
            // channel close and ends with the unexpected-end message.
            try {
                run_queue_blocking(queue, std::move(ui));
            } catch (...) {
            }
        }).detach();
    } catch (const std::exception&) {
        std::cerr << "failed to spawn thread\n";
        finish(70);
    }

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
