// The check both installation callers run before the first job: whatever would reach a
// command line, a path or a configuration file in a form that changes what it does, and
// whatever a job would fail on only after the disk was wiped, is refused here, before
// anything touches the disk.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "i18n/i18n.h"
#include "jobs/builders.h"
#include "jobs/kernel_view.h"
#include "rules/account_rules.h"
#include "rules/layout_rules.h"
#include "sys/files.h"
#include "sys/mountinfo.h"
#include "sys/process.h"
#include "sys/text.h"

namespace fs = std::filesystem;

namespace {

// chpasswd refuses input lines of 512 bytes and more; cryptsetup and GRUB's hashing take this
// much without complaint, so one limit serves every password and passphrase.
constexpr std::size_t kMaxPasswordBytes = 255;

bool control_free(std::string_view s) {
    return std::none_of(s.begin(), s.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

bool chars_in(std::string_view s, std::string_view extra) {
    return std::all_of(s.begin(), s.end(), [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               extra.find(c) != std::string_view::npos;
    });
}

std::unexpected<std::string> refuse_with(std::string_view key, std::string_view field, std::string_view value) {
    return std::unexpected(fill_placeholders(translate(key), {"field", "value"},
                                             {std::string(field), sys::escape_control(value)}));
}

std::unexpected<std::string> refuse(std::string_view field, std::string_view value) {
    return refuse_with("settings_invalid_value", field, value);
}

std::unexpected<std::string> refuse_control(const std::string& field) {
    return std::unexpected(fill_placeholders(translate("settings_control_character"), {"field"}, {field}));
}

std::unexpected<std::string> refuse_long_password(const std::string& field) {
    return std::unexpected(fill_placeholders(translate("settings_password_too_long"), {"field", "max"},
                                             {field, std::to_string(kMaxPasswordBytes)}));
}

// Parts of letters, digits, "_", "+" and "-" between single slashes.
bool plain_zone_name(std::string_view tz) {
    if (tz.empty() || tz.size() > 64) return false;
    std::size_t start = 0;
    while (true) {
        auto end = tz.find('/', start);
        auto part = tz.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || !chars_in(part, "_+-")) return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

bool valid_locale(std::string_view l) {
    if (l.empty() || l.size() > 64) return false;
    char c = l[0];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return chars_in(l, "_.@-");
}

bool device_path(std::string_view d) { return !d.empty() && d[0] == '/' && control_free(d); }

bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The names before the first ":" of an account file, such as etc/passwd; none when unreadable.
std::set<std::string> account_names(const fs::path& file) {
    std::set<std::string> names;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon != std::string::npos && colon > 0) names.insert(line.substr(0, colon));
    }
    return names;
}

JobResult check_paths(const InstallSettings& s) {
    // One trailing "/" names the same directory; anything else must be written plainly, as the
    // jobs build every path of the new system by appending to it.
    std::string target = s.target_root;
    if (target.size() > 1 && target.back() == '/') target.pop_back();
    if (!clean_absolute_path(target) || target == "/") return refuse("target_root", s.target_root);
    if (path_at_or_below("/", target)) return refuse_with("settings_target_is_root", "target_root", s.target_root);
    // The root file system is mounted there; a missing directory would fail that mount only
    // after the disk was partitioned and formatted.
    if (!is_dir(target)) return refuse_with("settings_target_missing", "target_root", s.target_root);

    if (!s.source_dir.empty() && s.source_dir[0] != '/') return refuse("source_dir", s.source_dir);
    const std::string source = install_source(s);
    // The demo copies nothing, so it may name a live medium this machine does not have.
    if (!s.demo_mode && !is_dir(source)) return refuse_with("settings_source_missing", "source_dir", source);
    if (path_at_or_below(source, target) || path_at_or_below(target, source))
        return std::unexpected(fill_placeholders(translate("settings_source_target_nested"), {"source", "target"},
                                                 {sys::escape_control(source), sys::escape_control(s.target_root)}));
    return {};
}

// What the source system already has, which the new system's user and zone must agree with.
JobResult check_against_source(const InstallSettings& s) {
    const fs::path source = install_source(s);
    if (s.username == "root") return refuse_with("settings_account_exists", "username", s.username);
    for (const char* file : {"etc/passwd", "etc/group"})
        if (account_names(source / file).contains(s.username))
            return refuse_with("settings_account_exists", "username", s.username);

    const fs::path zoneinfo = source / "usr/share/zoneinfo";
    if (is_dir(zoneinfo)) {
        struct stat st {};
        const fs::path zone = zoneinfo / s.timezone;
        // A link counts as it stands: it may point into the source's own tree by an absolute name.
        if (::lstat(zone.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            return refuse_with("settings_unknown_timezone", "timezone", s.timezone);
    }
    return {};
}

// ---- the disks below a path ---------------------------------------------------------------

struct DiskWalk {
    const sys::MachineRoots& machine;
    std::set<std::string> disks;

    // A block device by its node below /sys/devices: its disk, and what that is built on.
    void visit_node(fs::path node, int depth) {
        if (depth > 8) return;
        std::error_code ec;
        if (fs::exists(node / "partition", ec)) node = node.parent_path();
        const std::string name = node.filename().string();
        if (name.empty() || !disks.insert(name).second) return;
        for (const auto& slave : fs::directory_iterator(node / "slaves", ec)) {
            auto target = fs::canonical(slave.path(), ec);
            if (!ec) visit_node(target, depth + 1);
        }
        std::ifstream backing(node / "loop/backing_file");
        std::string file;
        if (std::getline(backing, file) && !file.empty()) visit_path(file, depth + 1);
    }

    void visit_device(dev_t dev, int depth) {
        const std::string id = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
        std::error_code ec;
        const fs::path node = fs::canonical(fs::path(machine.sys) / "dev/block" / id, ec);
        if (!ec) return visit_node(node, depth);
        // A file system without a block device number of its own (btrfs gives each subvolume
        // an anonymous one): the device its mount names, and every other device of the file
        // system when it spans several.
        const auto mounts = sys::read_mountinfo((fs::path(machine.proc) / "self/mountinfo").string());
        if (!mounts) return;
        for (const sys::MountEntry& m : *mounts) {
            if (m.major != major(dev) || m.minor != minor(dev) || !m.source.starts_with('/')) continue;
            const std::string name = jobs::block_name_of(m.source, machine.sys);
            visit_btrfs_devices(name, depth + 1);
            struct stat st {};
            if (::stat(m.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev != dev)
                return visit_device(st.st_rdev, depth + 1);
            const fs::path source_node = fs::canonical(fs::path(machine.sys) / "class/block" / name, ec);
            if (!ec) visit_node(source_node, depth + 1);
            return;
        }
    }

    // btrfs lists the devices of each of its file systems under /sys/fs/btrfs/UUID/devices.
    void visit_btrfs_devices(const std::string& member, int depth) {
        std::error_code ec;
        const fs::path btrfs = fs::path(machine.sys) / "fs/btrfs";
        for (const auto& uuid : fs::directory_iterator(btrfs, ec)) {
            std::error_code e;
            if (!fs::exists(uuid.path() / "devices" / member, e)) continue;
            for (const auto& d : fs::directory_iterator(uuid.path() / "devices", e)) {
                std::error_code c;
                const fs::path node = fs::canonical(d.path(), c);
                if (!c) visit_node(node, depth);
            }
        }
    }

    void visit_path(const std::string& path, int depth) {
        struct stat st {};
        if (depth <= 8 && ::stat(path.c_str(), &st) == 0) visit_device(st.st_dev, depth);
    }
};

}  // namespace

std::vector<std::string> disks_holding(const std::string& path, const sys::MachineRoots& machine) {
    DiskWalk walk{machine, {}};
    walk.visit_path(path, 0);
    return {walk.disks.begin(), walk.disks.end()};
}

JobResult check_install_settings(const InstallSettings& s) {
    const std::pair<const char*, const std::string*> texts[] = {
        {"target_root", &s.target_root},     {"source_dir", &s.source_dir},
        {"locale", &s.locale},               {"timezone", &s.timezone},
        {"username", &s.username},           {"user_password", &s.user_password},
        {"hostname", &s.hostname},           {"keyboard_layout", &s.keyboard_layout},
        {"keyboard_variant", &s.keyboard_variant}, {"boot_device", &s.boot_device},
        {"grub_password", &s.grub_password}, {"kernel_params", &s.kernel_params},
        {"root_password", &s.root_password}, {"display_manager", &s.display_manager},
        {"desktop", &s.desktop},
    };
    for (const auto& [field, value] : texts)
        if (!control_free(*value)) return refuse_control(field);
    for (const auto& p : s.extra_packages)
        if (!control_free(p)) return refuse_control("extra_packages");
    for (const auto& [field, value] : {std::pair{"user_password", &s.user_password},
                                       std::pair{"root_password", &s.root_password},
                                       std::pair{"grub_password", &s.grub_password}})
        if (value->size() > kMaxPasswordBytes) return refuse_long_password(field);

    if (!is_valid_username(s.username)) return refuse("username", s.username);
    if (!is_valid_hostname(s.hostname)) return refuse("hostname", s.hostname);
    if (!valid_locale(s.locale)) return refuse("locale", s.locale);
    if (!plain_zone_name(s.timezone)) return refuse("timezone", s.timezone);
    if (s.keyboard_layout.empty() || !chars_in(s.keyboard_layout, "_-"))
        return refuse("keyboard_layout", s.keyboard_layout);
    if (!chars_in(s.keyboard_variant, "_-")) return refuse("keyboard_variant", s.keyboard_variant);
    if (auto r = check_paths(s); !r) return r;
    if (!s.boot_device.empty() && !device_path(s.boot_device)) return refuse("boot_device", s.boot_device);
    for (const auto& p : s.extra_packages)
        if (p.empty() || p[0] == '-') return refuse("extra_packages", p);
    return check_against_source(s);
}

JobResult check_auto_layout(const PartitionPlan& plan, const LayoutFacts& facts) {
    if (!device_path(plan.disk)) return refuse("disk", plan.disk);
    if (!control_free(plan.luks_password)) return refuse_control("luks_password");
    if (plan.luks_password.size() > kMaxPasswordBytes) return refuse_long_password("luks_password");
    if (plan.encrypt && plan.luks_password.empty())
        return std::unexpected(
            fill_placeholders(translate("settings_empty_passphrase"), {"field"}, {sys::escape_control(plan.disk)}));
    // The root runs to the disk's end.
    if (plan.table_type == PartitionTableType::Mbr && facts.disk_bytes &&
        !mbr_holds_disk(*facts.disk_bytes, facts.geometry))
        return std::unexpected(mbr_disk_too_large_text(plan.disk, facts.geometry));
    if (facts.disk_bytes) {
        const DiskShape shape{facts.geometry, facts.disk_bytes, plan.table_type == PartitionTableType::Gpt};
        if (!placement_fits(plan_extents(plan, shape), shape))
            return std::unexpected(fill_placeholders(
                translate("mp_error_too_large"), {"need", "have"},
                {std::to_string(plan.efi_mb + plan.swap_mb + 1), std::to_string(largest_fitting_mb(shape))}));
    }
    return {};
}

JobResult check_custom_layout(const std::string& disk, const std::vector<CustomPartition>& partitions,
                              const std::vector<VolumeGroup>& volume_groups,
                              const std::vector<LogicalVolume>& logical_volumes, LayoutFacts facts) {
    // What reaches a command line or a file as it stands comes first; the layout rules then
    // quote only texts that passed, in the words the partitioning page shows.
    if (!device_path(disk)) return refuse("disk", disk);
    for (const auto& p : partitions) {
        if (!device_path(p.device)) return refuse("device", p.device);
        if (!control_free(p.mount_point)) return refuse_control("mount_point");
        if (!control_free(p.luks_password)) return refuse_control("luks_password");
        if (p.luks_password.size() > kMaxPasswordBytes) return refuse_long_password("luks_password");
        if (!p.mapper_name.empty() && !valid_lvm_name(p.mapper_name)) return refuse("mapper_name", p.mapper_name);
    }
    for (const auto& vg : volume_groups) {
        if (!control_free(vg.name)) return refuse_control("volume_group");
        for (const auto& pv : vg.physical_volumes)
            if (!control_free(pv)) return refuse_control("physical_volume");
    }
    for (const auto& lv : logical_volumes) {
        if (!control_free(lv.name) || !control_free(lv.vg_name)) return refuse_control("logical_volume");
        if (!control_free(lv.mount_point)) return refuse_control("mount_point");
    }
    // The layout rules refuse LVM names beyond LVM's own rule, groups over anything but the
    // layout's physical-volume rows and volumes of a group that does not exist.
    facts.disk = disk;
    if (auto r = check_layout(partitions, volume_groups, logical_volumes, facts); !r) return std::unexpected(r.error());
    return {};
}

LayoutFacts disk_facts_of(const std::string& disk, const sys::MachineRoots& machine) {
    LayoutFacts facts;
    const std::string name = jobs::block_name_of(disk, machine.sys);
    facts.disk_bytes = sys::read_disk_bytes(name, machine);
    facts.geometry = sys::read_disk_geometry(name, machine);
    return facts;
}

LayoutFacts layout_facts_of(const std::string& disk, sys::Firmware firmware, const sys::MachineRoots& machine) {
    LayoutFacts facts = disk_facts_of(disk, machine);
    facts.is_uefi = sys::is_uefi(firmware);
    facts.dev_entries = sys::dev_entries(machine);
    sys::ProcessOptions options;
    options.env = {{"LC_ALL", "C"}};
    const sys::ProcessResult pvs = sys::run_process("pvs", {"--noheadings", "-o", "pv_name,vg_name"}, options);
    if (pvs.success()) facts.existing_groups = jobs::existing_groups_from(sys::lossy_utf8(pvs.out), machine.sys);
    return facts;
}

JobResult check_install_disk(const std::string& disk, const InstallSettings& s, const sys::MachineRoots& machine) {
    if (!device_path(disk)) return refuse("disk", disk);
    // A link such as /dev/disk/by-id/... names the kernel's device it points to.
    std::error_code ec;
    fs::path device = fs::canonical(disk, ec);
    if (ec) device = fs::path(disk).lexically_normal();
    const std::string name = device.filename().string();
    if (device.parent_path() != "/dev" || name.empty() || name.starts_with('.') ||
        !fs::exists(fs::path(machine.sys) / "block" / name, ec))
        return refuse_with("settings_not_whole_disk", "disk", disk);
    if (s.demo_mode) return {};
    const std::string running_root = machine.root;
    for (const std::string& holder : {running_root, install_source(s)}) {
        const auto held = disks_holding(holder, machine);
        if (std::find(held.begin(), held.end(), name) != held.end())
            return refuse_with("settings_disk_in_use", "disk", disk);
    }
    // What the disk preparation would take down under the running system, or half of which
    // lies on another disk: that is not this disk's to release.
    sys::ProcessOptions options;
    options.env = {{"LC_ALL", "C"}};
    const sys::ProcessResult pvs = sys::run_process("pvs", {"--noheadings", "-o", "pv_name,vg_name"}, options);
    // One walk of what is stacked on the disk serves both refusals below.
    const sys::DiskStack stack = sys::walk_disk_stack(name, machine);
    const auto holds =
        jobs::shared_holds(name, stack, pvs.success() ? sys::lossy_utf8(pvs.out) : std::string(), machine);
    if (!holds.empty()) {
        const jobs::SharedHold& h = holds.front();
        std::string others;
        for (const auto& d : h.other_disks) others += (others.empty() ? "" : ", ") + d;
        if (h.kind == jobs::SharedHold::Kind::Group)
            return std::unexpected(fill_placeholders(translate("settings_disk_group_in_use"),
                                                     {"field", "value", "name", "disks", "use"},
                                                     {"disk", sys::escape_control(disk), sys::escape_control(h.name),
                                                      others, sys::escape_control(h.use)}));
        return std::unexpected(fill_placeholders(translate("settings_disk_array_in_use"),
                                                 {"field", "value", "name", "use"},
                                                 {"disk", sys::escape_control(disk), h.name, sys::escape_control(h.use)}));
    }
    // What no release can end is refused before anything is released: the release would
    // unmount the running system's file systems and still stop at the last look.
    if (const auto use = jobs::unreleasable_use(stack, machine)) {
        if (use->kind == jobs::UnreleasableUse::Kind::SharedBtrfs) {
            std::string others;
            for (const auto& d : use->other_disks) others += (others.empty() ? "" : ", ") + d;
            return std::unexpected(fill_placeholders(translate("settings_disk_btrfs_shared"),
                                                     {"field", "value", "mp", "disks"},
                                                     {"disk", sys::escape_control(disk),
                                                      sys::escape_control(use->mount_point), sys::escape_control(others)}));
        }
        return std::unexpected(fill_placeholders(translate("settings_disk_held_by_process"),
                                                 {"field", "value", "pid", "name", "what"},
                                                 {"disk", sys::escape_control(disk), use->pid,
                                                  sys::escape_control(use->comm), sys::escape_control(use->what)}));
    }
    return {};
}
