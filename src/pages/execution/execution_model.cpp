#include "pages/execution/execution_model.h"

#include <ftw.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <mutex>
#include <utility>

#include "i18n/i18n.h"
#include "jobs/helpers.h"

// =======================================================================================
// Snapshot and settings
// =======================================================================================

InstallSnapshot make_snapshot(const GlobalState& st, UiSender ui) {
    InstallSnapshot s;
    s.ui = std::move(ui);
    s.language = st.language;
    s.timezone = st.timezone;
    s.username = st.username;
    s.user_password = st.user_password;
    s.hostname = st.hostname;
    s.keyboard_layout = st.keyboard_layout;
    s.keyboard_variant = st.keyboard_variant;
    s.boot_device = st.boot_device;
    s.grub_password = st.grub_password;
    s.kernel_params = st.kernel_params;
    s.root_password = st.root_password;
    s.display_manager = st.display_manager;
    s.desktop = st.desktop;
    s.extra_packages = st.extra_packages;
    s.custom_partitions = st.custom_partitions;
    s.volume_groups = st.volume_groups;
    s.logical_volumes = st.logical_volumes;
    s.partition_plan = st.partition_plan;
    s.target_disk = st.target_disk;
    s.grub_timeout = st.grub_timeout;
    s.year = st.year;
    s.month = st.month;
    s.day = st.day;
    s.hour = st.hour;
    s.minute = st.minute;
    s.auto_partition = st.auto_partition;
    s.demo_mode = st.demo_mode;
    s.use_ntp = st.use_ntp;
    s.autologin = st.autologin;
    return s;
}

std::string install_locale(std::string_view language) { return language == "tr" ? "tr_TR.UTF-8" : "en_US.UTF-8"; }

InstallSettings settings_from_snapshot(const InstallSnapshot& s, std::string target_root, std::string source_dir) {
    InstallSettings r;
    r.target_root = std::move(target_root);
    r.source_dir = std::move(source_dir);
    r.locale = install_locale(s.language);
    r.timezone = s.timezone;
    r.username = s.username;
    r.user_password = s.user_password;
    r.hostname = s.hostname;
    r.keyboard_layout = s.keyboard_layout;
    r.keyboard_variant = s.keyboard_variant;
    r.boot_device = s.boot_device;
    r.grub_password = s.grub_password;
    r.kernel_params = s.kernel_params;
    r.root_password = s.root_password;
    r.display_manager = s.display_manager;
    r.desktop = s.desktop;
    r.extra_packages = s.extra_packages;
    r.grub_timeout = s.grub_timeout;
    r.year = s.year;
    r.month = s.month;
    r.day = s.day;
    r.hour = s.hour;
    r.minute = s.minute;
    r.demo_mode = s.demo_mode;
    r.use_ntp = s.use_ntp;
    r.autologin = s.autologin;
    return r;
}

std::expected<std::string, std::string> make_demo_target(const std::string& parent) {
    std::string base = parent;
    if (base.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        base = tmp && *tmp ? tmp : "/tmp";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string templ = (base == "/" ? std::string() : base) + "/molvar-demo-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) {
        const int err = errno;
        return std::unexpected("Demo hedef dizini oluşturulamadı: " + base + ": " + std::strerror(err));
    }
    return templ;
}

namespace {

std::mutex demo_targets_mutex;
std::vector<std::string> demo_targets;  // guarded by demo_targets_mutex

void remember_demo_target(const std::string& path) {
    std::lock_guard lock(demo_targets_mutex);
    demo_targets.push_back(path);
}

int remove_entry(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_DP) ::rmdir(path);
    else ::unlink(path);
    return 0;  // whatever cannot go stays; the walk goes on
}

}  // namespace

void remove_demo_targets() {
    std::lock_guard lock(demo_targets_mutex);
    for (const std::string& path : demo_targets)
        // Depth first, links not followed, and nothing on another file system: a mount below
        // the target is left as it is.
        ::nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    demo_targets.clear();
}

std::string demo_target_line(const std::string& path) {
    return std::string("⚠ Demo kipi: hedef kök dizini \"") + kTargetRoot + "\" yerine " + path;
}

// =======================================================================================
// The installation thread
// =======================================================================================

namespace {

void run_attempt(InstallSnapshot& snapshot, const InstallThreadOptions& options) {
    const UiSender& ui = snapshot.ui;

    if (snapshot.auto_partition && !snapshot.partition_plan) {
        ui.send(msg::Error{translate("error_partition_plan_not_found")});
        return;
    }
    if (!snapshot.auto_partition && !snapshot.target_disk) {
        ui.send(msg::Error{translate("error_target_disk_not_selected")});
        return;
    }

    // A demo pretends to run the disk commands but still writes the target's files and runs the
    // final lazy unmounts, so it gets a directory of its own instead of the live /mnt, where the
    // rescue mode mounts installed systems.
    std::string target = kTargetRoot;
    if (snapshot.demo_mode) {
        auto scratch = make_demo_target(options.demo_scratch_parent);
        if (!scratch) {
            ui.send(msg::Error{scratch.error()});
            return;
        }
        target = *scratch;
        remember_demo_target(target);
        ui.log(demo_target_line(target));
    }

    // A live medium mounted below the target root would be hidden by the target's own mount.
    std::string source = detect_source_dir_for(target);
    InstallSettings settings = settings_from_snapshot(snapshot, target, std::move(source));
    const std::string& disk = snapshot.auto_partition ? snapshot.partition_plan->disk : *snapshot.target_disk;
    JobResult checked = check_install_settings(settings);
    if (checked) {
        checked = snapshot.auto_partition
                      ? check_auto_layout(*snapshot.partition_plan)
                      : check_custom_layout(disk, snapshot.custom_partitions, snapshot.volume_groups,
                                            snapshot.logical_volumes, layout_facts_of(disk, options.host));
    }
    if (checked) checked = check_install_disk(disk, settings, options.host);
    if (!checked) {
        if (snapshot.demo_mode) ::rmdir(target.c_str());  // still empty: nothing ran
        ui.send(msg::Error{checked.error()});
        return;
    }

    JobQueue queue = snapshot.auto_partition
                         ? build_full_job_queue(*snapshot.partition_plan, std::move(settings))
                         : build_custom_job_queue(*snapshot.target_disk, snapshot.custom_partitions,
                                                  snapshot.volume_groups, snapshot.logical_volumes,
                                                  std::move(settings));
    run_queue_blocking(queue, std::move(snapshot.ui));
}

}  // namespace

void run_install_thread(InstallSnapshot snapshot, const InstallThreadOptions& options) {
    try {
        run_attempt(snapshot, options);
    } catch (const std::exception& e) {
        // The snapshot, and the sender with it, goes when this returns: the page then sees the
        // channel close without an end message and reports a thread that ended unexpectedly.
        std::cerr << "molvar: installation thread ended by an exception: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "molvar: installation thread ended by an exception\n";
    }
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

bool drain_messages(Receiver<InstallMessage>& receiver, GlobalState& state, bool& finished,
                    std::optional<ErrorScreen>& error) {
    InstallMessage m;
    for (;;) {
        const RecvStatus status = receiver.try_recv(m);
        if (status == RecvStatus::Empty) return false;
        if (status == RecvStatus::Closed) {
            if (!finished && !error)
                error = make_error_screen(translate("error_thread_unexpectedly_terminated"), state.log_lines);
            return true;
        }
        if (auto* log = std::get_if<msg::Log>(&m)) {
            state.log_lines.push_back(std::move(log->text));
        } else if (auto* p = std::get_if<msg::Progress>(&m)) {
            state.install_progress = p->fraction;
        } else if (std::holds_alternative<msg::Done>(m)) {
            state.install_progress = 1.0f;
            finished = true;
        } else if (auto* e = std::get_if<msg::Error>(&m)) {
            error = make_error_screen(std::move(e->text), state.log_lines);
        }
    }
}

// =======================================================================================
// Numbers and colours
// =======================================================================================

long progress_percent(float progress) { return std::lrint(progress * 100.0f); }

float upper_region_height(float page_height) { return std::max(0.45f * page_height, 280.0f); }

float log_max_height(float page_height, float upper_height, bool finished) {
    return std::max(page_height - upper_height - 50.0f - (finished ? 60.0f : 80.0f), 100.0f);
}

std::uint32_t execution_log_colour(std::string_view line) {
    if (line.starts_with("✗")) return 0xF44336;
    if (line.starts_with("✓")) return 0x4CAF50;
    if (line.starts_with("▶")) return 0xD9005B;
    if (line.starts_with("⚠")) return 0xFF9800;
    return 0xB9B9CD;
}
