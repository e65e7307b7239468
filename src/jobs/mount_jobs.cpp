/*
 * Mounts the new system's partitions below the target, binds the live system's kernel file systems
 * into it, copies the files and finally detaches the binds. A target file system has to be mounted
 * before directories are made in it, and parents come before what lies below them, or a later
 * mount would hide the earlier one. The mount and copy jobs stop at the first failing step and
 * leave what was already mounted in place. The unmount job ignores the outcome of its commands and
 * always succeeds.
 */
#include "jobs/mount_jobs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "jobs/helpers.h"
#include "jobs/partition_jobs.h"
#include "sys/in_root.h"
#include "sys/process.h"
#include "sys/source_walk.h"

// ---- MountPartitionsJob ------------------------------------------------------------------

MountPartitionsJob::MountPartitionsJob(PartitionPlan p, std::string t) : plan(std::move(p)), target(std::move(t)) {}

JobResult MountPartitionsJob::run(const UiSender& ui) {
    const jobs::AutoLayout layout = jobs::auto_layout(plan);
    // With encryption the file system lies inside the opened mapping, not on the partition, so the
    // mapping must already exist when this job runs.
    const std::string root = plan.encrypt ? std::string("/dev/mapper/") + kCryptRootName : layout.root;

    ui.log("mount " + root + " " + target);
    if (auto r = run_cmd("mount", {root, target}); !r) return r;

    if (layout.has_efi) {
        const std::string efi_dir = target + "/boot/efi";
        ui.log("mkdir -p " + efi_dir);
        // Made only after the root is mounted, so the directory lands on the new root file system
        // rather than below the mount point on the live side.
        if (auto r = jobs::make_target_dirs(target, "/boot/efi"); !r) return r;
        ui.log("mount " + layout.efi + " " + efi_dir);
        if (auto r = run_cmd("mount", {layout.efi, efi_dir}); !r) return r;
    }
    return {};
}

// ---- MountCustomPartitionsJob ------------------------------------------------------------

namespace {

// The directory is target + mount point, so a mount point that is not absolute ("home" gives
// "/mnthome") or that climbs out with ".." would mount over a directory of the live system.
bool mount_point_stays_inside(const std::string& mp) {
    // Checks whole components, so "/a..b" passes while "/home/.." fails: the first turn reads
    // "home" from 1 to 5, the second ".." from 6 to 8. Empty components from doubled or trailing
    // slashes are accepted. This is a test of the text only and follows no links.
    if (mp.empty() || mp.front() != '/') return false;
    std::size_t start = 1;
    while (start <= mp.size()) {
        std::size_t end = mp.find('/', start);
        if (end == std::string::npos) end = mp.size();
        const std::string_view part(mp.data() + start, end - start);
        if (part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

std::string lv_device(const LogicalVolume& lv) { return "/dev/" + lv.vg_name + "/" + lv.name; }

}  // namespace

MountCustomPartitionsJob::MountCustomPartitionsJob(std::vector<CustomPartition> p, std::vector<LogicalVolume> l,
                                                   std::string t)
    : partitions(std::move(p)), logical_volumes(std::move(l)), target(std::move(t)) {}

// Both the root and the other mounts take their device from here, so an encrypted row is mounted
// through its mapping in either case.
std::string MountCustomPartitionsJob::device_path(const CustomPartition& row) {
    if (!row.encrypt) return row.device;
    return "/dev/mapper/" + manual_mapping_name(row);
}

JobResult MountCustomPartitionsJob::run(const UiSender& ui) {
    // A physical volume holds no file system of its own: its space is mounted through the
    // logical volumes, so such a row is never a mount, the root included.
    std::string root;
    // The first matching row wins, and the logical volumes are searched only when no partition is
    // the root.
    for (const auto& row : partitions) {
        if (row.mount_point == "/" && row_has_own_file_system(row)) {
            root = device_path(row);
            break;
        }
    }
    if (root.empty()) {
        for (const auto& lv : logical_volumes) {
            if (lv.mount_point == "/") {
                root = lv_device(lv);
                break;
            }
        }
    }
    if (root.empty()) return std::unexpected("Kök (/) bölümü manuel listede veya mantıksal bölümlerde bulunamadı.");

    std::vector<MountItem> items;
    // The root is left out because it is mounted separately and first; rows without a mount point
    // and swap have no place in the tree.
    auto wanted = [](const std::string& mp, FsType fs) { return mp != "/" && !mp.empty() && fs != FsType::Swap; };
    for (const auto& row : partitions)
        if (wanted(row.mount_point, row.fs) && row_has_own_file_system(row))
            items.push_back({device_path(row), row.mount_point});
    for (const auto& lv : logical_volumes)
        if (wanted(lv.mount_point, lv.fs)) items.push_back({lv_device(lv), lv.mount_point});

    // Each mount point is checked before the first mount command, so a bad one further down the
    // list cannot leave the target half mounted.
    for (const auto& item : items)
        if (!mount_point_stays_inside(item.mount_point))
            return std::unexpected("Geçersiz bağlama noktası: " + item.mount_point +
                                   " (\"/\" ile başlamalı ve \"..\" içermemeli); hiçbir şey bağlanmadı.");

    ui.log("Kök dizin bağlanıyor: " + root + " ➔ " + target);
    if (auto r = run_cmd("mount", {root, target}); !r) return r;

    // A parent path is shorter than what lies below it, so sorting by length puts "/boot" (5)
    // before "/boot/efi" (9). In the other order, mounting /boot would cover the EFI mount. Paths
    // of equal length cannot contain one another and keep their listed order.
    std::stable_sort(items.begin(), items.end(), [](const MountItem& a, const MountItem& b) {
        return a.mount_point.size() < b.mount_point.size();
    });
    for (const auto& item : items) {
        const std::string dir = target + item.mount_point;
        ui.log("Bağlama noktası dizini oluşturuluyor: " + dir);
        // Created inside the loop, not beforehand: the directory for /boot/efi must be made on the
        // file system just mounted at /boot, which would hide one made earlier.
        if (auto r = jobs::make_target_dirs(target, item.mount_point); !r) return r;
        ui.log("Bağlanıyor: " + item.device + " ➔ " + dir);
        if (auto r = run_cmd("mount", {item.device, dir}); !r) return r;
    }
    return {};
}

// ---- MountBindJob ------------------------------------------------------------------------

MountBindJob::MountBindJob(std::string t) : target(std::move(t)) {}

JobResult MountBindJob::run(const UiSender& ui) {
    // The order matters: a plain --bind does not carry submounts along, so /dev/pts needs its own
    // entry, and it must follow /dev to be visible on top of it.
    std::vector<std::string> sources = {"/proc", "/sys", "/dev", "/dev/pts", "/run"};
    // Present only when the live system was booted through UEFI; it goes last, after the /sys it
    // lies in.
    if (jobs::path_exists("/sys/firmware/efi/efivars")) sources.push_back("/sys/firmware/efi/efivars");
    for (const auto& source : sources) {
        const std::string path = target + source;
        if (auto r = jobs::make_target_dirs(target, source); !r) return r;
        ui.log("mount --bind " + source + " " + path);
        if (auto r = run_cmd("mount", {"--bind", source, path}); !r) return r;
    }
    return {};
}

// ---- CopyFilesJob ------------------------------------------------------------------------

CopyFilesJob::CopyFilesJob(std::string s, std::string t) : source(std::move(s)), target(std::move(t)) {}

// The paths are relative to the target, as make_dirs receives them below. The list is built once
// and returned by reference, which stays valid for the rest of the program.
const std::vector<std::string>& CopyFilesJob::demo_directories() {
    // Where the configuration jobs after the copy write their files without creating the
    // directory first (fstab, host name, locale, keyboard, sudo rule, initramfs, GRUB,
    // display managers).
    static const std::vector<std::string> dirs = {
        "etc",        "etc/default", "etc/grub.d",  "etc/sudoers.d",     "etc/X11/xorg.conf.d",
        "etc/conf.d", "etc/env.d",   "etc/lightdm", "etc/dracut.conf.d",
    };
    return dirs;
}

// The options keep permissions, ownership, links, ACLs, extended attributes and hard links. To
// rsync, a source ending in "/" means its contents, without the slash the directory itself, so the
// form of `source` decides the layout in the target.
JobResult CopyFilesJob::run(const UiSender& ui) {
    ui.log("rsync " + source + " → " + target);
    // What the space check before the disk counted is what is copied: the same excludes.
    std::vector<std::string> args = {"-aAXH", "--info=progress2"};
    for (std::string& e : sys::copy_exclude_arguments()) args.push_back(std::move(e));
    args.insert(args.end(), {source, target});
    if (auto r = run_cmd("rsync", args); !r) return r;

    if (DEMO_MODE.load()) {
        // The root is the live side's directory; what goes below it is the target's.
        std::error_code ec;
        // An existing directory is no error here, so a repeated demo run passes.
        std::filesystem::create_directories(target, ec);
        if (ec) return std::unexpected(target + " oluşturulamadı: " + ec.message());
        for (const auto& d : demo_directories()) {
            auto r = sys::in_root::make_dirs(target, d);
            // An error marked `outside` is passed on as it stands; other errors get the
            // directory's path put in front.
            if (!r && r.error().outside) return std::unexpected(r.error().text);
            if (!r) return std::unexpected(target + "/" + d + " oluşturulamadı: " + r.error().text);
        }
    }
    return {};
}

// ---- UnmountBindJob ----------------------------------------------------------------------

UnmountBindJob::UnmountBindJob(std::string t) : target(std::move(t)) {}

JobResult UnmountBindJob::run(const UiSender& ui) {
    // The reverse of the order in which MountBindJob binds them, so nested mounts go before the
    // ones they lie in. The efivars entry is tried even where it was never bound, and that failure
    // is ignored like the others.
    static const char* const names[] = {"sys/firmware/efi/efivars", "dev/pts", "dev", "run", "sys", "proc"};
    for (const char* n : names) {
        const std::string path = target + "/" + n;
        ui.log("umount " + path);
        // Not through run_cmd: these run in demo mode too, and their outcome does not matter.
        sys::ProcessOptions options;
        // The output is not needed, since neither it nor the exit status is looked at. With -l a
        // busy mount is detached at once and cleaned up when its last user is gone.
        options.capture = false;
        (void)sys::run_process("umount", {"-lf", path}, options);
    }
    return {};
}
