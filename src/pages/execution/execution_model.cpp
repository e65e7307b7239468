/*
 * Links the window's state to the installation on both sides. Before the start, window_request
 * copies the user's choices into an InstallRequest and window_attempt_options adds the settings of
 * the attempt. While it runs, drain_messages moves what has arrived on the channel into the log,
 * the progress and, on failure, an ErrorScreen. The remaining functions compute the sizes, the
 * percentage and the line colours for showing that state.
 */
#include "pages/execution/execution_model.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "i18n/i18n.h"
#include "ui/colours.h"

// =======================================================================================
// The request
// =======================================================================================

std::string install_locale(std::string_view language) { return language == "tr" ? "tr_TR.UTF-8" : "en_US.UTF-8"; }

// Copies field by field, so a setting reaches the installation from the window only if it has a
// line here. The firmware is the one value handed in by the caller instead of read from the state.
InstallRequest window_request(const GlobalState& st, sys::Firmware firmware) {
    InstallRequest request;
    InstallSettings& r = request.settings;
    // The source is looked for when the attempt knows its target: a live medium mounted below
    // the target root would be hidden by the target's own mount.
    r.target_root = kTargetRoot;
    r.locale = install_locale(st.language);
    r.timezone = st.timezone;
    r.username = st.username;
    r.user_password = st.user_password;
    r.hostname = st.hostname;
    r.keyboard_layout = st.keyboard_layout;
    r.keyboard_variant = st.keyboard_variant;
    r.boot_device = st.boot_device;
    r.grub_password = st.grub_password;
    r.kernel_params = st.kernel_params;
    r.root_password = st.root_password;
    r.display_manager = st.display_manager;
    r.desktop = st.desktop;
    r.extra_packages = st.extra_packages;
    r.grub_timeout = st.grub_timeout;
    r.year = st.year;
    r.month = st.month;
    r.day = st.day;
    r.hour = st.hour;
    r.minute = st.minute;
    r.demo_mode = st.demo_mode;
    r.use_ntp = st.use_ntp;
    r.autologin = st.autologin;
    r.firmware = firmware;

    // Automatic partitioning uses only the plan and does not fall back to a chosen disk path
    // without one. A missing plan or disk is not reported here: the request then carries a
    // NoLayout with the translated reason.
    if (st.auto_partition) {
        if (st.disk_choice.plan()) request.layout = *st.disk_choice.plan();
        else request.layout = NoLayout{translate("error_partition_plan_not_found")};
    } else if (st.disk_choice.path()) {
        request.layout = ManualLayout{*st.disk_choice.path(), st.custom_partitions, st.volume_groups, st.logical_volumes};
    } else {
        request.layout = NoLayout{translate("error_target_disk_not_selected")};
    }
    return request;
}

AttemptOptions window_attempt_options(std::string demo_scratch_parent, sys::MachineRoots machine) {
    AttemptOptions options;
    options.demo_scratch_target = true;
    options.demo_scratch_parent = std::move(demo_scratch_parent);
    options.machine = std::move(machine);
    return options;
}

// =======================================================================================
// Collecting messages
// =======================================================================================

ErrorScreen make_error_screen(std::string message, const std::vector<std::string>& log) {
    ErrorScreen e;
    e.title = translate("install_failed");
    e.message = std::move(message);
    e.log = log;
    return e;
}

// Takes every waiting message without blocking. False means the queue is empty for now and the
// caller should come back; true means the channel is closed and nothing more will arrive.
bool drain_messages(Receiver<InstallMessage>& receiver, GlobalState& state, bool& finished,
                    std::optional<ErrorScreen>& error) {
    InstallMessage m;
    for (;;) {
        const RecvStatus status = receiver.try_recv(m);
        if (status == RecvStatus::Empty) return false;
        if (status == RecvStatus::Closed) {
            // A channel closed without Done or Error means the sender ended early, which is shown
            // as a failure. After either of them the close is the normal end and changes nothing.
            if (!finished && !error)
                error = make_error_screen(translate("error_thread_unexpectedly_terminated"), state.log_lines);
            return true;
        }
        if (auto* log = std::get_if<msg::Log>(&m)) {
            state.log_lines.push_back(std::move(log->text));
        } else if (auto* p = std::get_if<msg::Progress>(&m)) {
            state.install_progress = p->fraction;
        } else if (std::holds_alternative<msg::Done>(m)) {
            // Fills the bar whatever the last reported fraction was. The loop goes on, so lines
            // queued behind Done still reach the log.
            state.install_progress = 1.0f;
            finished = true;
        } else if (auto* e = std::get_if<msg::Error>(&m)) {
            // The screen gets the lines drained up to this point; later ones go to the state's log
            // only. A further Error would replace this screen.
            error = make_error_screen(std::move(e->text), state.log_lines);
        }
    }
}

// =======================================================================================
// Numbers and colours
// =======================================================================================

long progress_percent(float progress) { return std::lrint(progress * 100.0f); }

// A page 800 high gives 360; one 600 high would give 270 and is raised to 280.
float upper_region_height(float page_height) { return std::max(0.45f * page_height, 280.0f); }

float log_max_height(float page_height, float upper_height, bool finished) {
    // With a page of 800 and an upper region of 360 the log gets 310 while running and 330 once
    // finished. A page of 400 with an upper region of 280 would come to -10, so the floor of 100
    // applies.
    return std::max(page_height - upper_height - 50.0f - (finished ? 60.0f : 80.0f), 100.0f);
}

// Judges a line by its leading mark alone. Unlike error_line_colour, it leaves a line that merely
// contains "error" in the plain log colour.
std::uint32_t execution_log_colour(std::string_view line) {
    if (line.starts_with("✗")) return theme::ERROR;
    if (line.starts_with("✓")) return theme::SUCCESS;
    if (line.starts_with("▶")) return theme::ACCENT;
    if (line.starts_with("⚠")) return theme::WARNING;
    return theme::LOG_TEXT;
}
