// The check both installation callers run before the first job: whatever would reach a
// command line, a path or a configuration file in a form that changes what it does is
// refused here, before anything touches the disk.
#include <algorithm>
#include <set>

#include "i18n/i18n.h"
#include "jobs/builders.h"
#include "steps/page_rules.h"

namespace {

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

std::unexpected<std::string> refuse(const std::string& field, const std::string& value) {
    return std::unexpected(fill_placeholders(translate("settings_invalid_value"), {"field", "value"}, {field, value}));
}

std::unexpected<std::string> refuse_control(const std::string& field) {
    return std::unexpected(fill_placeholders(translate("settings_control_character"), {"field"}, {field}));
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

// An absolute path without ".", ".." or empty parts and without white space.
bool clean_absolute_path(std::string_view p) {
    if (p.empty() || p[0] != '/') return false;
    if (p == "/") return true;
    if (p.back() == '/') return false;
    std::size_t start = 1;
    while (start <= p.size()) {
        auto end = p.find('/', start);
        if (end == std::string_view::npos) end = p.size();
        auto part = p.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (std::any_of(part.begin(), part.end(), [](char c) { return c == ' ' || c == '\t' || static_cast<unsigned char>(c) < 0x20; }))
            return false;
        start = end + 1;
    }
    return true;
}

bool valid_mount_point(std::string_view m) { return m.empty() || m == "swap" || clean_absolute_path(m); }

// LVM's own rule for volume-group and logical-volume names.
bool valid_lvm_name(std::string_view n) {
    if (n.empty() || n.size() > 127 || n[0] == '-' || n == "." || n == "..") return false;
    return chars_in(n, "+_.-");
}

bool device_path(std::string_view d) { return !d.empty() && d[0] == '/' && control_free(d); }

}  // namespace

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

    if (!is_valid_username(s.username)) return refuse("username", s.username);
    if (!is_valid_hostname(s.hostname)) return refuse("hostname", s.hostname);
    if (!valid_locale(s.locale)) return refuse("locale", s.locale);
    if (!plain_zone_name(s.timezone)) return refuse("timezone", s.timezone);
    if (s.keyboard_layout.empty() || !chars_in(s.keyboard_layout, "_-"))
        return refuse("keyboard_layout", s.keyboard_layout);
    if (!chars_in(s.keyboard_variant, "_-")) return refuse("keyboard_variant", s.keyboard_variant);
    if (s.target_root.empty() || s.target_root[0] != '/' || s.target_root.find_first_not_of('/') == std::string::npos)
        return refuse("target_root", s.target_root);
    if (!s.source_dir.empty() && s.source_dir[0] != '/') return refuse("source_dir", s.source_dir);
    if (!s.boot_device.empty() && !device_path(s.boot_device)) return refuse("boot_device", s.boot_device);
    for (const auto& p : s.extra_packages)
        if (p.empty() || p[0] == '-') return refuse("extra_packages", p);
    return {};
}

JobResult check_auto_layout(const PartitionPlan& plan) {
    if (!device_path(plan.disk)) return refuse("disk", plan.disk);
    if (!control_free(plan.luks_password)) return refuse_control("luks_password");
    if (plan.encrypt && plan.luks_password.empty())
        return std::unexpected(fill_placeholders(translate("settings_empty_passphrase"), {"field"}, {plan.disk}));
    return {};
}

JobResult check_custom_layout(const std::string& disk, const std::vector<CustomPartition>& partitions,
                              const std::vector<VolumeGroup>& volume_groups,
                              const std::vector<LogicalVolume>& logical_volumes) {
    if (!device_path(disk)) return refuse("disk", disk);
    std::set<std::string> mounts;
    auto note_mount = [&](const std::string& m) -> JobResult {
        if (m.empty() || m == "swap") return {};
        if (!mounts.insert(m).second)
            return std::unexpected(fill_placeholders(translate("settings_duplicate_mount_point"), {"value"}, {m}));
        return {};
    };
    for (const auto& p : partitions) {
        if (!device_path(p.device)) return refuse("device", p.device);
        if (!control_free(p.mount_point)) return refuse_control("mount_point");
        if (!valid_mount_point(p.mount_point)) return refuse("mount_point", p.mount_point);
        if (!control_free(p.luks_password)) return refuse_control("luks_password");
        if (!p.mapper_name.empty() && !valid_lvm_name(p.mapper_name)) return refuse("mapper_name", p.mapper_name);
        if (p.encrypt && p.luks_password.empty())
            return std::unexpected(fill_placeholders(translate("settings_empty_passphrase"), {"field"}, {p.device}));
        if (p.fs != FsType::LvmPv)
            if (auto r = note_mount(p.mount_point); !r) return r;
    }
    for (const auto& vg : volume_groups) {
        if (!valid_lvm_name(vg.name)) return refuse("volume_group", vg.name);
        for (const auto& pv : vg.physical_volumes)
            if (!device_path(pv)) return refuse("physical_volume", pv);
    }
    for (const auto& lv : logical_volumes) {
        if (!valid_lvm_name(lv.name)) return refuse("logical_volume", lv.name);
        if (!valid_lvm_name(lv.vg_name)) return refuse("volume_group", lv.vg_name);
        if (!control_free(lv.mount_point)) return refuse_control("mount_point");
        if (!valid_mount_point(lv.mount_point)) return refuse("mount_point", lv.mount_point);
        if (auto r = note_mount(lv.mount_point); !r) return r;
    }
    return {};
}
