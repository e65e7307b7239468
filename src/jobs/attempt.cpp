#include "jobs/attempt.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "rules/source_tally.h"
#include "rules/space_boot.h"
#include "rules/space_rules.h"
#include "sys/boot_files.h"
#include "sys/text.h"

// =======================================================================================
// Demo targets
// =======================================================================================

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

std::string demo_target_line(const std::string& target, const std::string& path) {
    return "⚠ Demo kipi: hedef kök dizini \"" + target + "\" yerine " + path;
}

void remove_demo_targets() {
    std::lock_guard lock(demo_targets_mutex);
    for (const std::string& path : demo_targets)
        // Depth first, links not followed, and nothing on another file system: a mount below
        // the target is left as it is.
        ::nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    demo_targets.clear();
}

std::string demo_target_refusal(const std::string& target) {
    struct stat st {}, parent {};
    std::string fstab = target + "/etc/fstab";
    if (::stat(fstab.c_str(), &st) == 0)
        return "demo mode does not write into " + target + ": it holds an installed system (" + fstab + ")";
    if (::stat(target.c_str(), &st) == 0 && ::stat((target + "/..").c_str(), &parent) == 0 &&
        (st.st_dev != parent.st_dev || st.st_ino == parent.st_ino))
        return "demo mode does not write into " + target + ": it is a mount point";
    return "";
}

// =======================================================================================
// The checks before the disk, and the queue
// =======================================================================================

JobResult check_request_settings(const InstallSettings& settings, const AttemptOptions& options) {
    if (auto ok = check_install_settings(settings); !ok) return ok;
    if (settings.demo_mode && !options.demo_scratch_target) {
        if (auto refusal = demo_target_refusal(settings.target_root); !refusal.empty())
            return std::unexpected(refusal);
    }
    return {};
}

namespace {

// Whether the live system fits the file systems the layout makes: one walk of the source as
// the copy takes it; what no file system of the layout can carry refused first, then each mount
// point's share, with what the initramfs and bootloader jobs write after it (GRUB installed as
// `boot` says), against what its new file system holds. The demo copies nothing.
JobResult check_copy_fits(const std::vector<space::Mount>& mounts, const InstallSettings& settings,
                          const space::BootInstall& boot, const UiSender& ui) {
    if (settings.demo_mode || mounts.empty()) return {};
    const std::string source = install_source(settings);
    ui.log("Kopyalanacak sistem ölçülüyor: " + source + "…");
    std::vector<space::TallyTarget> targets;
    for (const space::Mount& m : mounts) targets.push_back({m.mount_point, space::new_fs(m)});
    const auto tally = space::tally_source(source, targets);
    if (!tally) return std::unexpected("Kopyalanacak sistem okunamadı: " + tally.error() + "; diske dokunulmadı.");
    // Every file once, however many names and file systems it has.
    std::string line = "Kopyalanacak sistem: " + std::to_string(tally->entries) + " girdi, " +
                       std::to_string(tally->bytes / space::kMiB + (tally->bytes % space::kMiB != 0)) + " MB";
    if (tally->unreadable != 0)
        line += "; okunamayan " + std::to_string(tally->unreadable) + " dizin boş sayıldı (ilki: " +
                sys::escape_control(tally->first_unreadable) + ")";
    ui.log(line);
    if (auto carried = space::check_carried(*tally); !carried) return std::unexpected(carried.error());

    // What each mount point must hold: the copy's share, and what the jobs after it write there.
    const auto needs = space::needs_with_boot_writes(mounts, tally->needs, sys::read_boot_files(source), boot);
    if (auto fits = space::check_space(mounts, needs); !fits) return std::unexpected(fits.error());
    return {};
}

// The layout's own checks, its disk, and the copy on it.
struct LayoutCheck {
    const InstallSettings& settings;
    const AttemptOptions& options;
    const UiSender& ui;

    JobResult operator()(const NoLayout& none) const { return std::unexpected(none.why); }
    JobResult operator()(const PartitionPlan& plan) const {
        const LayoutFacts facts = disk_facts_of(plan.disk, options.machine);
        if (auto ok = check_auto_layout(plan, facts); !ok) return ok;
        if (auto ok = check_install_disk(plan.disk, settings, options.machine); !ok) return ok;
        const DiskShape shape{facts.geometry, facts.disk_bytes, plan.table_type == PartitionTableType::Gpt};
        return check_copy_fits(space::plan_mounts(plan, shape), settings, grub_install_of(plan), ui);
    }
    JobResult operator()(const ManualLayout& m) const {
        LayoutFacts facts = layout_facts_of(m.disk, settings.firmware, options.machine);
        if (auto ok = check_custom_layout(m.disk, m.partitions, m.volume_groups, m.logical_volumes, facts); !ok)
            return ok;
        if (auto ok = check_install_disk(m.disk, settings, options.machine); !ok) return ok;
        facts.disk = m.disk;
        return check_copy_fits(space::layout_mounts(m.partitions, m.volume_groups, m.logical_volumes, facts), settings,
                               grub_install_of(m.partitions, settings.firmware), ui);
    }
};

JobQueue build_queue(InstallLayout& layout, InstallSettings settings) {
    if (auto* plan = std::get_if<PartitionPlan>(&layout)) return build_full_job_queue(std::move(*plan), std::move(settings));
    auto& m = std::get<ManualLayout>(layout);
    return build_custom_job_queue(std::move(m.disk), std::move(m.partitions), std::move(m.volume_groups),
                                  std::move(m.logical_volumes), std::move(settings));
}

}  // namespace

std::expected<JobQueue, std::string> prepare_attempt(InstallRequest request, const AttemptOptions& options,
                                                     const UiSender& ui) {
    if (const auto* none = std::get_if<NoLayout>(&request.layout)) return std::unexpected(none->why);
    InstallSettings& settings = request.settings;

    std::string scratch;
    if (settings.demo_mode && options.demo_scratch_target) {
        auto made = make_demo_target(options.demo_scratch_parent);
        if (!made) return std::unexpected(made.error());
        scratch = *made;
        remember_demo_target(scratch);
        ui.log(demo_target_line(settings.target_root, scratch));
        settings.target_root = scratch;
    }

    JobResult checked = check_request_settings(settings, options);
    if (checked) checked = std::visit(LayoutCheck{settings, options, ui}, request.layout);
    if (!checked) {
        if (!scratch.empty()) ::rmdir(scratch.c_str());  // still empty: nothing ran
        return std::unexpected(checked.error());
    }
    return build_queue(request.layout, std::move(settings));
}

void run_attempt(InstallRequest request, UiSender ui, const AttemptOptions& options) {
    auto queue = prepare_attempt(std::move(request), options, ui);
    if (!queue) {
        ui.send(msg::Error{queue.error()});
        return;
    }
    run_queue_blocking(*queue, std::move(ui));
}
