/*
 * Reads the block device entries under the configured sys root, together with walks of what is
 * stacked on a disk, and turns them into partition lists, holders and reasons not to release a
 * disk. Text from parted and pvs is handed in by the caller and only parsed here, so no command is
 * run. The pvs lines and the walks meet in kernel names: block_name_of turns a path into one, and
 * disks_below follows it down to whole disks. The only shared state is the set of machine roots
 * behind a mutex; functions without a roots argument take a copy of it for each call.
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

#include "sys/files.h"
#include "sys/mountinfo.h"
#include "sys/text.h"

namespace fs = std::filesystem;

namespace jobs {

namespace {

std::mutex roots_mutex;
// A function-local static is built on first use, so a caller running during static initialisation
// still finds it constructed. Touch it only with roots_mutex held.
sys::MachineRoots& roots_slot() {
    static sys::MachineRoots r;
    return r;
}

std::string read_text(const fs::path& p) { return sys::read_file_or_empty(p); }


// The entries of a directory by name, sorted; none when it cannot be read.
std::vector<std::string> entries(const fs::path& dir) { return sys::sorted_entries(dir); }

// The entries of class/block are links into the device tree, so listing this path shows the
// device's own directory, partitions included.
fs::path block_dir(const sys::MachineRoots& r, const std::string& name) { return fs::path(r.sys) / "class/block" / name; }

std::vector<KernelPartition> partitions_of(const sys::MachineRoots& r, const std::string& disk);

// Reads a field such as "2048s" as 2048. It only ever sets `ok` to false, so a caller can pass one
// flag through several calls and test it once at the end. A number too large for the type makes
// stoull throw, which parse_parted_sectors catches.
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

// Empty fields are kept, so positions stay fixed: "1:2048s:4095s:2048s:::;" gives seven fields,
// the last three empty. The result holds at least one field even for an empty line, which is why
// callers may read the first one unchecked.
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

// The empty string counts as not numeric, so a string that passes can go to stoul or stoull, which
// then can fail only by range.
bool all_digits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

}  // namespace

void set_machine_roots(sys::MachineRoots roots) {
    std::lock_guard lock(roots_mutex);
    roots_slot() = std::move(roots);
}

// Returns a copy made under the lock, so a walk keeps one consistent set of places even if the
// roots are replaced meanwhile.
sys::MachineRoots machine_roots() {
    std::lock_guard lock(roots_mutex);
    return roots_slot();
}

// Works on the text alone and follows no link; a name without a slash comes back unchanged. Use
// block_name_of for paths that may be links or mapper names.
std::string kernel_name(const std::string& device) {
    const auto slash = device.rfind('/');
    return slash == std::string::npos ? device : device.substr(slash + 1);
}

std::vector<KernelPartition> kernel_partitions(const std::string& disk) { return partitions_of(machine_roots(), disk); }

namespace {

std::vector<KernelPartition> partitions_of(const sys::MachineRoots& r, const std::string& disk) {
    std::vector<KernelPartition> parts;
    for (const auto& name : entries(block_dir(r, disk))) {
        const fs::path dir = block_dir(r, disk) / name;
        // Only a partition's directory has a "partition" file, which holds its number; siblings
        // such as "queue" or "holders" have none and drop out here.
        const auto number = sys::read_number_file(dir / "partition");
        if (!number) continue;  // not a partition directory
        const auto start = sys::read_number_file(dir / "start"), size = sys::read_number_file(dir / "size");
        // A partition without a readable start or size is left out rather than reported with
        // zeros, so view_differences then calls it absent from the kernel.
        if (!start || !size) continue;
        parts.push_back(KernelPartition{.number = static_cast<std::uint32_t>(*number), .name = name, .start = *start, .size = *size});
    }
    // The entries come sorted by name, which puts sda10 before sda2; the promised order is by
    // number.
    std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    return parts;
}

}  // namespace

std::vector<sys::StackedDevice> stacked_devices(const std::string& disk) {
    const sys::DiskStack st = sys::walk_disk_stack(disk, machine_roots());
    std::vector<sys::StackedDevice> out;
    // release_order gives indices into st.devices, so the devices are copied out before the walk
    // goes out of scope.
    for (std::size_t i : st.release_order()) out.push_back(st.devices[i]);
    return out;
}

// Tries the mapping name, then the resolved path, then the device number, and last the plain text
// of the path. The result is therefore never an error: a path that matches nothing still gives its
// last part, which may name no device.
std::string block_name_of(const std::string& path, const std::string& sys_root) {
    const fs::path block = fs::path(sys_root) / "class/block";
    const std::string mapper = "/dev/mapper/";
    if (path.starts_with(mapper)) {
        // The kernel calls a mapping dm-N and keeps the name used below /dev/mapper in dm/name, so
        // the entries are searched for that text. This works even where the /dev/mapper node is
        // absent.
        const std::string wanted = path.substr(mapper.size());
        for (const auto& e : entries(block))
            if (sys::trim(read_text(block / e / "dm/name")) == wanted) return e;
    }
    std::error_code ec;
    const fs::path resolved = fs::canonical(path, ec);
    // A link such as /dev/vg0/root may lead to /dev/dm-3. The resolved name counts only if the
    // kernel lists it, because a node can carry a name the kernel does not use.
    if (!ec && fs::exists(block / resolved.filename(), ec)) return resolved.filename().string();
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
        // The node's number identifies the device whatever the node is called: 8:1 leads through
        // dev/block/8:1 to the directory of sda1, whose last part is the kernel name.
        const fs::path node = fs::canonical(fs::path(sys_root) / "dev/block" /
                                                (std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev))),
                                            ec);
        if (!ec) return node.filename().string();
    }
    return kernel_name(path);
}

namespace {

void collect_disks(const std::string& name, const fs::path& block, int depth, std::set<std::string>& out) {
    // The depth limit ends the recursion should the links form a loop. A branch cut off here adds
    // nothing, so the result can be empty and callers must allow for that.
    if (depth > 8 || name.empty()) return;
    std::error_code ec;
    // The link has to be resolved first: only in the device tree does sda1 lie inside the
    // directory of sda, which the parent lookup below relies on.
    const fs::path dir = fs::canonical(block / name, ec);
    if (ec) {
        out.insert(name);  // not in the kernel's list: the name is all we know
        return;
    }
    if (fs::exists(dir / "partition", ec)) {
        out.insert(dir.parent_path().filename().string());
        return;
    }
    // A device built from others lists them in "slaves": a mapping over sda2 and sdb1 recurses
    // into both and yields sda and sdb. Without such members the device counts as a whole disk
    // itself, and so does a loop device.
    const auto slaves = entries(dir / "slaves");
    if (slaves.empty()) {
        out.insert(dir.filename().string());
        return;
    }
    for (const auto& s : slaves) collect_disks(s, block, depth + 1, out);
}

}  // namespace

std::vector<std::string> disks_below(const std::string& name, const std::string& sys_root) {
    // The set removes disks reached by more than one path and makes the result sorted by name.
    std::set<std::string> out;
    collect_disks(name, fs::path(sys_root) / "class/block", 0, out);
    return {out.begin(), out.end()};
}

std::vector<ExistingGroup> existing_groups_from(std::string_view pvs_output, const std::string& sys_root) {
    std::vector<ExistingGroup> groups;
    for (const auto& line : sys::split_lines(pvs_output)) {
        const auto fields = sys::split_whitespace(line);
        if (fields.size() < 2) continue;  // a physical volume in no group
        auto g = std::find_if(groups.begin(), groups.end(), [&](const ExistingGroup& e) { return e.name == fields[1]; });
        // The group is added before the path is checked, so one whose physical volumes are missing
        // is still listed, perhaps with no disks. Taking the iterator from insert keeps `g` valid
        // when the vector reallocates.
        if (g == groups.end()) g = groups.insert(groups.end(), ExistingGroup{fields[1], {}});
        // pvs names a missing physical volume "[unknown]": it lies on no disk we can see.
        if (!fields[0].starts_with('/')) continue;
        for (auto& d : disks_below(block_name_of(fields[0], sys_root), sys_root))
            if (std::find(g->disks.begin(), g->disks.end(), d) == g->disks.end()) g->disks.push_back(d);
    }
    return groups;
}

std::vector<std::string> volume_groups_on(std::string_view pvs_output, const std::vector<std::string>& devices) {
    std::vector<std::string> groups;
    for (const auto& line : sys::split_lines(pvs_output)) {
        const auto fields = sys::split_whitespace(line);
        if (fields.size() < 2) continue;  // a physical volume in no group
        // The comparison is on the exact text, so `devices` must hold paths spelled as pvs prints
        // them; kernel names or other links to the same device do not match.
        if (std::find(devices.begin(), devices.end(), fields[0]) == devices.end()) continue;
        if (std::find(groups.begin(), groups.end(), fields[1]) == groups.end()) groups.push_back(fields[1]);
    }
    return groups;
}

namespace {

std::expected<std::vector<TablePartition>, std::string> parse_parted_lines(std::string_view output) {
    std::vector<TablePartition> parts;
    // Zero means that no disk line has been read yet. Partition lines need the factor, so one that
    // comes earlier is an error.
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
            if (logical < 512 || logical % 512 != 0)
                return std::unexpected("parted çıktısı anlaşılamadı: kesim boyu " + f[3]);
            // Converts logical sectors to 512-byte ones. With 4096-byte sectors the factor is 8,
            // so a partition at 256s starts at 2048, the figure the kernel reports.
            factor = logical / 512;
            continue;
        }
        if (factor == 0 || f.size() < 4) return std::unexpected(std::string("parted çıktısı anlaşılamadı"));
        bool ok = true;
        TablePartition p;
        p.number = static_cast<std::uint32_t>(std::stoul(f[0]));
        p.start = parted_sectors(f[1], ok) * factor;
        // The fields are number, start, end and size; the end in f[2] is not read, since the size
        // already fixes it.
        p.size = parted_sectors(f[3], ok) * factor;
        if (!ok) return std::unexpected("parted çıktısı anlaşılamadı: " + line);
        parts.push_back(p);
    }
    // Output without a disk line is an error, while a disk line with no partitions after it
    // succeeds with an empty list. That keeps an empty table apart from unreadable output.
    if (factor == 0) return std::unexpected(std::string("parted çıktısı anlaşılamadı"));
    return parts;
}

}  // namespace

std::expected<std::vector<TablePartition>, std::string> parse_parted_sectors(std::string_view output) {
    try {
        // stoul and stoull throw on numbers out of range; here that becomes the same error text as
        // other unreadable output, so callers see no exception from it.
        return parse_parted_lines(output);
    } catch (const std::exception&) {  // a number too large for its type
        return std::unexpected(std::string("parted çıktısı anlaşılamadı"));
    }
}


std::vector<std::string> view_differences(const std::vector<TablePartition>& table,
                                          const std::vector<KernelPartition>& kernel) {
    std::vector<std::string> diffs;
    auto n = [](std::uint64_t v) { return std::to_string(v); };
    for (const auto& t : table) {
        // Partitions are paired by number, so a moved or resized one gives a single line with both
        // views. The loop after this one finds those that only the kernel has, such as a deleted
        // partition still held.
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

// ---- what uses a block device ---------------------------------------------------------

std::vector<std::string> disk_holders(const std::string& disk) {
    const sys::DiskStack st = sys::walk_disk_stack(disk, machine_roots());
    std::vector<std::string> found;
    // What is stacked on the disk first: it keeps the old extents in the kernel.
    const std::vector<std::size_t> stacked = st.release_order();
    // Release order serves only to tell which devices are stacked; the lines come out in the order
    // of the walk.
    for (std::size_t i = 0; i < st.devices.size(); ++i) {
        if (std::find(stacked.begin(), stacked.end(), i) == stacked.end()) continue;
        const sys::StackedDevice& d = st.devices[i];
        std::string below;
        // Finds the first device that lists this one directly above it. Where several do, as under
        // an array, only the first is named.
        for (std::size_t j = 0; j < st.devices.size() && below.empty(); ++j)
            if (std::find(st.devices[j].above.begin(), st.devices[j].above.end(), i) != st.devices[j].above.end())
                below = st.devices[j].name;
        std::string what;
        switch (d.kind) {
            case sys::StackedDevice::Kind::Mapping: what = (d.mapping.empty() ? d.name : d.mapping) + " eşlemesi"; break;
            case sys::StackedDevice::Kind::Array: what = d.name + " dizisi"; break;
            case sys::StackedDevice::Kind::Loop: what = d.name + " döngü aygıtı"; break;
            case sys::StackedDevice::Kind::Partition: what = d.name + " bölümü"; break;
            case sys::StackedDevice::Kind::Disk: what = d.name; break;
        }
        // Gives for example "sda2 üzerinde cryptroot eşlemesi", or the device alone when nothing
        // below it was found.
        found.push_back(below.empty() ? what : below + " üzerinde " + what);
    }
    // The uses come after the stacked devices, so one device can appear in both parts of the
    // answer.
    for (const sys::DeviceUse& u : st.uses) {
        const std::string& node = st.devices[u.device].name;
        switch (u.kind) {
            case sys::DeviceUse::Kind::Mount:
                found.push_back(node + " bağlı: " + u.mount_point +
                                (u.pid.empty() ? "" : " (süreç " + u.pid + " ad alanında)"));
                break;
            case sys::DeviceUse::Kind::Swap:
                found.push_back(node + (u.what.empty() ? "" : " üzerindeki " + u.what) + " takas alanı olarak açık");
                break;
            case sys::DeviceUse::Kind::Open:
                found.push_back(node + " açık: süreç " + u.pid + (u.comm.empty() ? "" : " (" + u.comm + ")"));
                break;
            case sys::DeviceUse::Kind::Btrfs: found.push_back(node + " bağlı bir btrfs dosya sisteminin aygıtı"); break;
        }
    }
    return found;
}

std::optional<UnreleasableUse> unreleasable_use(const std::string& disk, const sys::MachineRoots& r) {
    return unreleasable_use(sys::walk_disk_stack(disk, r), r);
}

// Shared btrfs file systems are examined before processes, so when both are present the btrfs is
// what gets reported.
std::optional<UnreleasableUse> unreleasable_use(const sys::DiskStack& st, const sys::MachineRoots& r) {
    // A btrfs that lies on another disk too: unmounting it takes it from the running system,
    // and a new table takes its devices on this disk from the one on the other.
    for (const auto& members : st.btrfs) {
        std::vector<std::string> elsewhere;
        for (std::size_t m : members) {
            if (!st.devices[m].beside) continue;
            auto disks = disks_below(st.devices[m].name, r.sys);
            // disks_below can come back empty; the member's own name then stands in, so that a
            // btrfs reaching beyond this disk is not mistaken for one that lies on it alone.
            if (disks.empty()) disks = {st.devices[m].name};
            for (auto& d : disks)
                if (std::find(elsewhere.begin(), elsewhere.end(), d) == elsewhere.end()) elsewhere.push_back(d);
        }
        if (elsewhere.empty()) continue;
        const auto uses = st.uses_of(members.front());
        // An unused btrfs takes nothing from the running system and does not stop the preparation.
        if (uses.empty()) continue;
        UnreleasableUse u;
        u.kind = UnreleasableUse::Kind::SharedBtrfs;
        // Stays in place when the uses include no mount, for instance when only some other kind of
        // use was found.
        u.mount_point = "btrfs";
        for (const sys::DeviceUse* use : uses)
            if (use->kind == sys::DeviceUse::Kind::Mount) {
                u.mount_point = use->mount_point;
                break;
            }
        u.other_disks = elsewhere;
        return u;
    }
    // A process: no release ends what it holds, and a file system unmounted under it lives on.
    for (const sys::DeviceUse& use : st.uses) {
        // Devices marked `beside` are not on this disk, so a process holding one of them is no
        // obstacle. Mounts and swap are passed over too, since the release steps can end those.
        if (use.kind != sys::DeviceUse::Kind::Open || st.devices[use.device].beside) continue;
        // `kind` keeps its default, Process, and the btrfs fields stay empty.
        UnreleasableUse u;
        u.pid = use.pid;
        u.comm = use.comm;
        u.what = use.what;
        return u;
    }
    return std::nullopt;
}

std::vector<SharedHold> shared_holds(const std::string& disk, std::string_view pvs_output, const sys::MachineRoots& r) {
    return shared_holds(disk, sys::walk_disk_stack(disk, r), pvs_output, r);
}

std::vector<SharedHold> shared_holds(const std::string& disk, const sys::DiskStack& st, std::string_view pvs_output,
                                     const sys::MachineRoots& r) {
    std::vector<SharedHold> holds;
    // True only for a device the walk reached that is not `beside`; a name the walk does not know
    // gives false.
    auto on_disk = [&](const std::string& name) {
        const auto i = st.index_of(name);
        return i && !st.devices[*i].beside;
    };

    // Volume groups with a physical volume anywhere the walk reaches and another one on a
    // disk of its own, a volume of which the running system uses: taking the group down would
    // pull it from under the running system, and rewriting this disk would break the group on
    // the other one.
    struct Group {
        std::string name;
        std::vector<std::string> pvs;  // kernel names
        std::set<std::string> disks;
        // Set once a physical volume of the group is on this disk or stacked on it. It cannot be
        // read off `disks` alone, as the walk may reach a volume through a loop device, whose disk
        // is the loop device itself.
        bool reached = false;
    };
    std::vector<Group> groups;
    for (const auto& line : sys::split_lines(pvs_output)) {
        const auto fields = sys::split_whitespace(line);
        if (fields.size() < 2 || !fields[0].starts_with('/')) continue;
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& e) { return e.name == fields[1]; });
        if (g == groups.end()) g = groups.insert(groups.end(), Group{fields[1], {}, {}, false});
        const std::string name = block_name_of(fields[0], r.sys);
        g->pvs.push_back(name);
        g->reached = g->reached || on_disk(name);
        // Disks are gathered for the physical volumes of unreached groups too, because a later
        // line may be the one that shows the group is reached.
        for (auto& d : disks_below(name, r.sys)) g->disks.insert(d);
    }
    for (const Group& g : groups) {
        if (!g.reached) continue;
        std::vector<std::string> others;
        for (const auto& d : g.disks)
            if (d != disk) others.push_back(d);
        // A group on this disk alone is no shared hold, even when in use. With sda2 and sdb1 in
        // the group and sda as the disk, `others` is {sdb}.
        if (others.empty()) continue;
        // Everything on the group's physical volumes, the other disk's included; the physical
        // volumes themselves belong to their disks.
        const sys::DiskStack volumes = sys::walk_stack(g.pvs, r);
        // The first use at index `starts` or later decides. Earlier indices are the devices the
        // walk began from, here the physical volumes, whose uses do not show that a volume of the
        // group is needed.
        const sys::DeviceUse* use = nullptr;
        for (const sys::DeviceUse& u : volumes.uses)
            if (u.device >= volumes.starts) {
                use = &u;
                break;
            }
        if (use) holds.push_back({SharedHold::Kind::Group, g.name, others, use->text()});
    }

    // Active md arrays the walk reaches that something uses: stopping one would pull it from
    // under its user, and dmsetup cannot take it down.
    for (std::size_t i = 0; i < st.devices.size(); ++i) {
        const sys::StackedDevice& a = st.devices[i];
        // Only arrays stacked on the disk qualify: those with an index below `starts` are where
        // the walk began, and `beside` ones lie elsewhere.
        if (a.kind != sys::StackedDevice::Kind::Array || a.beside || i < st.starts) continue;
        if (a.array_state == "inactive" || a.array_state == "clear") continue;
        // Looks above the array as well, so one that is not mounted itself still counts when
        // something stacked on it is in use. An array without a use gives no entry.
        if (const sys::DeviceUse* use = st.first_use_at_or_above(i))
            holds.push_back({SharedHold::Kind::Array, a.name, {}, use->text()});
    }
    return holds;
}

}  // namespace jobs
