/*
 * Builds a picture of one disk from sysfs and procfs text files, and parses the output of parted
 * and pvs into the same terms so the two can be compared. Paths start from a pair of root
 * directories kept behind a mutex, and readers take a copy of them. The partition list is the
 * base: mapped_devices climbs the holders directories from it, and partition_holders matches
 * mounts, swap and open descriptors against it. Files that cannot be read count as empty, so
 * processes that end during a scan drop out quietly, while parted output that makes no sense is
 * returned as an error.
 */
#include "jobs/kernel_view.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include "sys/mountinfo.h"
#include "sys/text.h"

namespace fs = std::filesystem;

namespace jobs {

namespace {

// Guards roots_slot(). set_kernel_roots and kernel_roots both lock it, and the latter hands out a
// copy, so no reference to the shared value outlives the lock.
std::mutex roots_mutex;
KernelRoots& roots_slot() {
    static KernelRoots r;
    return r;
}

// A file that cannot be opened gives the same empty string as an empty file; callers test for
// emptiness and need no separate error path.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Leaves `value` untouched on failure. The digit check comes before std::stoull because that
// function alone would accept "12abc" as 12 and wrap a negative number; what remains to catch is a
// number too large for 64 bits.
bool read_number(const fs::path& p, std::uint64_t& value) {
    const std::string t = sys::trim(read_text(p));
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos) return false;
    try {
        value = std::stoull(t);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// The entries of a directory by name, sorted; none when it cannot be read.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overloads keep a vanishing directory from throwing, which is ordinary under
    // /proc. An error midway ends the loop but keeps the names already read.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// class/block lists disks, partitions and dm nodes side by side, so a kernel name is enough to
// find any of them without knowing its parent disk.
fs::path block_dir(const std::string& name) { return fs::path(kernel_roots().sys) / "class/block" / name; }

// Depth-first walk up the holders, adding a device only after everything stacked on it. With dm-0
// on sda2 and dm-1 on dm-0, the call for "sda2" recurses into dm-0, then dm-1, and `out` receives
// dm-1, dm-0.
void collect_mapped(const std::string& below, std::set<std::string>& seen, std::vector<MappedDevice>& out) {
    for (const auto& holder : entries(block_dir(below) / "holders")) {
        // A volume spanning two partitions is reached from both; `seen` keeps it to one entry.
        if (seen.count(holder)) continue;
        seen.insert(holder);
        collect_mapped(holder, seen, out);  // what sits on this one goes first
        MappedDevice d;
        d.node = holder;
        d.name = sys::trim(read_text(block_dir(holder) / "dm/name"));
        d.uuid = sys::trim(read_text(block_dir(holder) / "dm/uuid"));
        // A holder without a dm/name file still needs a name to show, so its node name stands in.
        if (d.name.empty()) d.name = holder;
        out.push_back(std::move(d));
    }
}

// Turns "2048s" into 2048. `ok` is only ever set to false here, so a caller can pass one flag
// through several calls and test it once at the end. A number beyond 64 bits throws, and
// parse_parted_sectors catches that.
std::uint64_t parted_sectors(const std::string& field, bool& ok) {
    if (field.size() < 2 || field.back() != 's') {
        ok = false;
        return 0;
    }
    const std::string digits = field.substr(0, field.size() - 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos) {
        ok = false;
        return 0;
    }
    return std::stoull(digits);
}

// Keeps empty fields so that positions stay fixed: "1:2048s:4095s:2048s:ext4::;" gives seven
// fields, the last two empty. The result has at least one field even for an empty line, which is
// why callers may read element 0 unchecked.
std::vector<std::string> split_fields(const std::string& line) {
    std::string l = line;
    if (!l.empty() && l.back() == ';') l.pop_back();
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto colon = l.find(':', start);
        fields.push_back(l.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return fields;
}

bool all_digits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

}  // namespace

void set_kernel_roots(KernelRoots roots) {
    std::lock_guard lock(roots_mutex);
    roots_slot() = std::move(roots);
}

KernelRoots kernel_roots() {
    std::lock_guard lock(roots_mutex);
    return roots_slot();
}

std::string kernel_name(const std::string& device) {
    const auto slash = device.rfind('/');
    return slash == std::string::npos ? device : device.substr(slash + 1);
}

std::vector<KernelPartition> kernel_partitions(const std::string& disk) {
    std::vector<KernelPartition> parts;
    for (const auto& name : entries(block_dir(disk))) {
        const fs::path dir = block_dir(disk) / name;
        std::uint64_t number = 0;
        KernelPartition p;
        // The "partition" file is what tells a partition's subdirectory from others such as
        // "holders" or "queue".
        if (!read_number(dir / "partition", number)) continue;  // not a partition directory
        p.number = static_cast<std::uint32_t>(number);
        p.name = name;
        if (!read_number(dir / "start", p.start) || !read_number(dir / "size", p.size)) continue;
        parts.push_back(std::move(p));
    }
    // entries() sorts as text, which puts sda10 before sda2, so the order by number has to be made
    // here.
    std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    return parts;
}

std::vector<MappedDevice> mapped_devices(const std::string& disk) {
    std::vector<MappedDevice> out;
    // Shared by all the calls below, so a device found through one partition is not listed again
    // through another or through the disk itself.
    std::set<std::string> seen;
    for (const auto& p : kernel_partitions(disk)) collect_mapped(p.name, seen, out);
    collect_mapped(disk, seen, out);  // a mapping on the whole disk
    return out;
}

std::vector<std::string> volume_groups_on(std::string_view pvs_output, const std::vector<std::string>& devices) {
    std::vector<std::string> groups;
    for (const auto& line : sys::split_lines(pvs_output)) {
        const auto fields = sys::split_whitespace(line);
        if (fields.size() < 2) continue;  // a physical volume in no group
        // Compared as exact text, so `devices` must spell the paths the way pvs prints them.
        if (std::find(devices.begin(), devices.end(), fields[0]) == devices.end()) continue;
        if (std::find(groups.begin(), groups.end(), fields[1]) == groups.end()) groups.push_back(fields[1]);
    }
    return groups;
}

namespace {

std::expected<std::vector<TablePartition>, std::string> parse_parted_lines(std::string_view output) {
    std::vector<TablePartition> parts;
    // Units of 512 bytes per logical sector. Zero also means that no disk line has been read yet,
    // which the checks below rely on.
    std::uint64_t factor = 0;
    for (const auto& raw : sys::split_lines(output)) {
        const std::string line = sys::trim(raw);
        if (line.empty() || line == "BYT;" || line == "CHS;" || line == "CYL;") continue;
        const auto f = split_fields(line);
        // A partition line starts with its number and the disk line with a path, so the first
        // field tells them apart.
        if (!all_digits(f[0])) {
            // The disk line: path, size, transport, logical and physical sector size, label, ...
            if (f.size() < 4 || !all_digits(f[3])) return std::unexpected(std::string("parted çıktısı anlaşılamadı"));
            const std::uint64_t logical = std::stoull(f[3]);
            // The factor must be a whole number of at least 1. With 4096-byte sectors it is 8, so
            // a start of "256s" becomes 2048, the figure /sys gives for the same place.
            if (logical < 512 || logical % 512 != 0)
                return std::unexpected("parted çıktısı anlaşılamadı: kesim boyu " + f[3]);
            factor = logical / 512;
            continue;
        }
        if (factor == 0 || f.size() < 4) return std::unexpected(std::string("parted çıktısı anlaşılamadı"));
        bool ok = true;
        TablePartition p;
        p.number = static_cast<std::uint32_t>(std::stoul(f[0]));
        // Fields 1 and 3 are start and size; field 2, the end, is not needed.
        p.start = parted_sectors(f[1], ok) * factor;
        p.size = parted_sectors(f[3], ok) * factor;
        if (!ok) return std::unexpected("parted çıktısı anlaşılamadı: " + line);
        parts.push_back(p);
    }
    // Without a disk line the output is an error, not an empty table. A disk line with no
    // partitions after it does return an empty list.
    if (factor == 0) return std::unexpected(std::string("parted çıktısı anlaşılamadı"));
    return parts;
}

}  // namespace

std::expected<std::vector<TablePartition>, std::string> parse_parted_sectors(std::string_view output) {
    try {
        return parse_parted_lines(output);
    } catch (const std::exception&) {  // a number too large for its type
        return std::unexpected(std::string("parted çıktısı anlaşılamadı"));
    }
}


// Pairs the two lists by partition number and looks both ways: first for table entries the kernel
// lacks or places elsewhere, then for kernel entries the table no longer has. Both sides must
// already be in 512-byte sectors.
std::vector<std::string> view_differences(const std::vector<TablePartition>& table,
                                          const std::vector<KernelPartition>& kernel) {
    std::vector<std::string> diffs;
    auto n = [](std::uint64_t v) { return std::to_string(v); };
    for (const auto& t : table) {
        auto k = std::find_if(kernel.begin(), kernel.end(), [&](const auto& p) { return p.number == t.number; });
        if (k == kernel.end()) {
            diffs.push_back("bölüm " + n(t.number) + " çekirdekte yok");
        } else if (k->start != t.start || k->size != t.size) {
            diffs.push_back("bölüm " + n(t.number) + " çekirdekte başlangıç " + n(k->start) + ", boyut " + n(k->size) +
                            "; tabloda başlangıç " + n(t.start) + ", boyut " + n(t.size) + " (512 baytlık kesim)");
        }
    }
    for (const auto& k : kernel)
        if (std::none_of(table.begin(), table.end(), [&](const auto& t) { return t.number == k.number; }))
            diffs.push_back("bölüm " + n(k.number) + " tabloda yok, çekirdekte duruyor (" + k.name + ")");
    return diffs;
}

// Collects the partitions with their device numbers first, then checks mappings, mounts, swap and
// open descriptors in turn. It gathers every finding instead of stopping at the first, so one
// partition can appear several times.
std::vector<std::string> partition_holders(const std::string& disk) {
    const fs::path proc = kernel_roots().proc;
    std::vector<std::string> found;

    struct Part {
        std::string name;
        std::string devno;  // "259:2"
        dev_t dev = 0;
    };
    std::vector<Part> parts;
    for (const auto& p : kernel_partitions(disk)) {
        // `dev` stays 0 when the file is missing or malformed; the comparisons below treat 0 as
        // unknown and fall back to the name.
        Part part{p.name, sys::trim(read_text(block_dir(p.name) / "dev")), 0};
        const auto colon = part.devno.find(':');
        if (colon != std::string::npos && all_digits(part.devno.substr(0, colon)) &&
            all_digits(part.devno.substr(colon + 1)))
            part.dev = makedev(std::stoul(part.devno.substr(0, colon)), std::stoul(part.devno.substr(colon + 1)));
        parts.push_back(std::move(part));
    }
    // The name is compared first; stat then follows links, so another path to the same block
    // device, such as one under /dev/disk/by-uuid, matches by device number.
    auto is_part = [](const Part& p, const std::string& path) {
        if (path == "/dev/" + p.name) return true;
        struct stat st {};
        return p.dev != 0 && ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == p.dev;
    };

    for (const auto& p : parts)
        for (const auto& holder : entries(block_dir(p.name) / "holders")) {
            std::string name = sys::trim(read_text(block_dir(holder) / "dm/name"));
            found.push_back(p.name + " üzerinde " + (name.empty() ? holder : name) + " eşlemesi");
        }

    // Mounts, namespace by namespace: a mount the installer cannot see holds the partition too.
    std::vector<std::string> pids;
    for (const auto& e : entries(proc))
        if (all_digits(e)) pids.push_back(e);
    std::error_code ec;
    // The link's text identifies the mount namespace: two processes with equal text see the same
    // mounts.
    const std::string own_ns = fs::read_symlink(proc / "self/ns/mnt", ec).string();
    std::set<std::string> namespaces;
    auto scan_mounts = [&](const fs::path& mountinfo, const std::string& note) {
        for (const auto& m : sys::parse_mountinfo(read_text(mountinfo)))
            for (const auto& p : parts)
                // btrfs and other multi-device file systems show an anonymous device number.
                if ((p.dev != 0 && makedev(m.major, m.minor) == p.dev) || m.source == "/dev/" + p.name)
                    found.push_back(p.name + " bağlı: " + m.mount_point + note);
    };
    scan_mounts(proc / "self/mountinfo", "");
    // Entered before the loop so that processes sharing our namespace do not report the same
    // mounts again.
    if (!own_ns.empty()) namespaces.insert(own_ns);
    for (const auto& pid : pids) {
        const std::string ns = fs::read_symlink(proc / pid / "ns/mnt", ec).string();
        // The insert runs only after a successful read, and it fails for a namespace already
        // scanned, so one process stands for each namespace.
        if (ec || ns.empty() || !namespaces.insert(ns).second) continue;
        scan_mounts(proc / pid / "mountinfo", " (süreç " + pid + " ad alanında)");
    }

    bool header = true;
    for (const auto& line : sys::split_lines(read_text(proc / "swaps"))) {
        // True only on the first pass, which skips the column titles of the swaps file.
        if (std::exchange(header, false)) continue;
        const auto fields = sys::split_whitespace(line);
        if (fields.empty()) continue;
        for (const auto& p : parts)
            if (is_part(p, fields[0])) found.push_back(p.name + " takas alanı olarak açık");
    }

    const pid_t self = ::getpid();
    for (const auto& pid : pids) {
        // Descriptors this process itself has open are not reported.
        if (pid == std::to_string(self)) continue;
        // A process with several descriptors on one partition gets a single text for it.
        std::set<std::string> held;
        for (const auto& fd : entries(proc / pid / "fd")) {
            const fs::path link = proc / pid / "fd" / fd;
            const std::string text = fs::read_symlink(link, ec).string();
            // The link text is tried first; stat through the link then reaches the open file
            // itself, whatever path it was opened by.
            for (const auto& p : parts)
                if (!held.count(p.name) && (text == "/dev/" + p.name || is_part(p, link.string()))) held.insert(p.name);
        }
        if (held.empty()) continue;
        const std::string comm = sys::trim(read_text(proc / pid / "comm"));
        for (const auto& name : held) found.push_back(name + " açık: süreç " + pid + (comm.empty() ? "" : " (" + comm + ")"));
    }
    return found;
}

}  // namespace jobs
