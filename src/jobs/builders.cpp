/*
 * Turns the settings and a disk layout into the ordered list of jobs that install the system, and
 * picks the live directory to copy from. Both builders follow one skeleton: lay out the disk,
 * mount, copy, write the fstab, configure the copy, build the initramfs, install GRUB, finish. The
 * configuring and finishing steps come from shared helpers, so a job added there lands in both
 * queues. Building leaves the disk work to the later run, but it does set DEMO_MODE, which lives
 * outside the queue.
 */
#include "jobs/builders.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "jobs/boot_jobs.h"
#include "jobs/fstab_jobs.h"
#include "jobs/helpers.h"
#include "jobs/mount_jobs.h"
#include "jobs/partition_jobs.h"
#include "jobs/post_jobs.h"
#include "jobs/system_jobs.h"
#include "jobs/user_job.h"

namespace {

template <typename J, typename... Args>
void add(JobQueue& q, Args&&... args) {
    q.jobs.push_back(std::make_unique<J>(std::forward<Args>(args)...));
}

// The jobs both layouts share from the host name up to the user account.
void add_system_jobs(JobQueue& q, const InstallSettings& s) {
    const std::string& t = s.target_root;
    add<ConfigureHostnameJob>(q, t, s.hostname);
    add<ConfigureLocaleJob>(q, t, s.locale);
    add<ConfigureTimezoneJob>(q, t, s.timezone);
    add<ConfigureDateTimeJob>(q, t, s.year, s.month, s.day, s.hour, s.minute, s.use_ntp);
    add<ConfigureKeyboardJob>(q, t, s.keyboard_layout, s.keyboard_variant);
    add<CreateUserJob>(q, t, s.username, s.user_password, s.root_password);
}

// The jobs both layouts share after the bootloader.
void add_final_jobs(JobQueue& q, const InstallSettings& s) {
    const std::string& t = s.target_root;
    add<ConfigureDisplayManagerJob>(q, t, s.display_manager, s.username, s.desktop, s.autologin);
    add<RunNuvekJob>(q, t);
    add<RunLdconfigJob>(q, t);
    add<UpdateEnvironmentJob>(q, t);
    if (!s.extra_packages.empty()) add<InstallExtraPackagesJob>(q, t, s.extra_packages);
    add<CleanupLiveJob>(q, t);
    add<UnmountBindJob>(q, t);
}

// A path with the parts that exist followed, so that a link, "." or ".." cannot hide where it
// leads; what does not exist yet stays as written.
std::filesystem::path resolved(const std::string& p) {
    std::error_code ec;
    std::filesystem::path r = std::filesystem::weakly_canonical(p, ec);
    if (ec) r = p;
    r = r.lexically_normal();
    // A trailing slash leaves an empty last component, which would break the comparison below:
    // "/mnt/" would end in "" where "/mnt/cdrom" has "cdrom". The root itself has no file name
    // either and is kept.
    if (r.has_filename() || r == r.root_path()) return r;
    return r.parent_path();  // "a/b/" reads as "a/b"
}

}  // namespace

bool path_at_or_below(const std::string& inner, const std::string& outer) {
    const auto i = resolved(inner), o = resolved(outer);
    auto ii = i.begin();
    // Compares whole components until `outer` runs out: for "/mnt/cdrom" and "/mnt", "/" and "mnt"
    // match and the answer is true. An `inner` that ends first is not below.
    for (auto oi = o.begin(); oi != o.end(); ++oi, ++ii)
        if (ii == i.end() || *ii != *oi) return false;
    return true;
}

std::string detect_source_dir_for(const std::string& target_root, const std::string& root) {
    std::string base = root;
    while (!base.empty() && base.back() == '/') base.pop_back();
    // The target gets the same prefix as the candidates, so both sides of the comparison lie under
    // one root.
    const std::string target = base + target_root;
    for (const char* c : jobs::kLiveSourceCandidates) {
        const std::string here = base + c;
        struct stat st {};
        if (::stat(here.c_str(), &st) != 0) continue;
        if (path_at_or_below(here, target)) continue;
        // Returned without `base`: the prefix serves the lookup only.
        return std::string(c) + "/";
    }
    // The fallback is returned without checking that it exists.
    return jobs::kLiveSourceFallback;
}

std::string install_source(const InstallSettings& s) {
    return s.source_dir.empty() ? detect_source_dir_for(s.target_root) : s.source_dir;
}

space::BootInstall grub_install_of(const PartitionPlan& plan) { return {plan.efi_mb != 0, plan.encrypt}; }

space::BootInstall grub_install_of(const std::vector<CustomPartition>& partitions, sys::Firmware firmware) {
    return {sys::is_uefi(firmware), std::any_of(partitions.begin(), partitions.end(), [&](const CustomPartition& p) {
                return jobs::grub_opens_row(p, partitions);
            })};
}

JobQueue build_full_job_queue(PartitionPlan plan, InstallSettings s) {
    // Assigned rather than only switched on, so a real queue built after a demo clears the flag
    // again.
    DEMO_MODE = s.demo_mode;
    const std::string source = install_source(s);
    const std::string& t = s.target_root;
    const space::BootInstall grub = grub_install_of(plan);
    // The plan decides this, not s.firmware, so the root partition's number and GRUB's mode cannot
    // disagree.
    const bool uefi = grub.uefi;
    // The root partition that holds the LUKS container: 3 with an EFI partition, else 2.
    const std::string root_device = part_path(plan.disk, uefi ? 3 : 2);
    JobQueue q;
    add<PartitionJob>(q, plan);
    add<MountPartitionsJob>(q, plan, t);
    add<MountBindJob>(q, t);
    add<CopyFilesJob>(q, source, t);
    add<FstabFromBlkidJob>(q, plan, t);
    add_system_jobs(q, s);
    // Must precede GRUB, whose closing grub2-mkconfig lists the initramfs images it finds at that
    // moment.
    add<GenerateInitramfsJob>(q, t, plan.encrypt, false);
    add<InstallGrubJob>(q, plan.disk, t, s.boot_device, s.grub_password, s.kernel_params, s.grub_timeout, uefi,
                        plan.encrypt, root_device, grub.cryptodisk);
    add_final_jobs(q, s);
    return q;
}

JobQueue build_custom_job_queue(std::string disk, std::vector<CustomPartition> partitions,
                                std::vector<VolumeGroup> volume_groups, std::vector<LogicalVolume> logical_volumes,
                                InstallSettings s) {
    DEMO_MODE = s.demo_mode;
    const space::BootInstall grub = grub_install_of(partitions, s.firmware);
    std::string root_device;
    bool root_encrypted = false;
    // Looks only at "/", while grub.cryptodisk covers any row GRUB has to open, so the two can
    // differ. Without an encrypted "/" row the device stays empty, which InstallGrubJob accepts
    // only when its `luks` is false.
    for (const auto& p : partitions) {
        if (p.mount_point == "/" && p.encrypt) {
            root_encrypted = true;
            root_device = p.device;
            break;
        }
    }
    // Read before the groups are moved into SetupLvmJob below; afterwards the list could look
    // empty.
    const bool lvm = !volume_groups.empty();
    const std::string source = install_source(s);
    const std::string& t = s.target_root;
    JobQueue q;
    add<CustomPartitionJob>(q, disk, partitions, s.firmware);
    add<SetupLvmJob>(q, std::move(volume_groups), logical_volumes);
    add<MountCustomPartitionsJob>(q, partitions, logical_volumes, t);
    add<MountBindJob>(q, t);
    add<CopyFilesJob>(q, source, t);
    // Last use of both lists, hence the moves; a job added further down must not read them.
    add<FstabFromCustomPartitionsJob>(q, std::move(partitions), std::move(logical_volumes), t);
    add_system_jobs(q, s);
    add<GenerateInitramfsJob>(q, t, root_encrypted, lvm);
    add<InstallGrubJob>(q, disk, t, s.boot_device, s.grub_password, s.kernel_params, s.grub_timeout, grub.uefi,
                        root_encrypted, root_device, grub.cryptodisk);
    add_final_jobs(q, s);
    return q;
}
