#include "jobs/helpers.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "installer/disk_model.h"
#include "jobs/kernel_view.h"
#include "sys/disk_stack.h"
#include "sys/process.h"
#include "sys/text.h"

std::atomic<bool> DEMO_MODE{false};

using namespace std::chrono_literals;

namespace {

// Any kind of object counts, and a symbolic link counts by what it points to.
bool exists_following_links(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

namespace jobs {

namespace {

std::mutex sleeper_mutex;
Sleeper& sleeper_slot() {
    static Sleeper s;
    return s;
}

}  // namespace

void set_sleeper(Sleeper sleeper) {
    std::lock_guard lock(sleeper_mutex);
    sleeper_slot() = std::move(sleeper);
}

void demo_sleep(std::chrono::milliseconds d) {
    Sleeper s;
    {
        std::lock_guard lock(sleeper_mutex);
        s = sleeper_slot();
    }
    // Only the installation thread waits here; the window thread never calls a helper.
    if (s)
        s(d);
    else
        std::this_thread::sleep_for(d);
}

std::string detect_source_dir_under(const std::string& root) {
    std::string base = root;
    while (!base.empty() && base.back() == '/') base.pop_back();
    for (const char* c : kLiveSourceCandidates)
        if (exists_following_links(base + c)) return std::string(c) + "/";
    return kLiveSourceFallback;
}

JobResult unless_outside(const sys::in_root::Status& r, const std::string& what) {
    if (r || !r.error().outside) return {};
    return std::unexpected(what + r.error().text);
}

JobResult make_target_dirs(const std::string& target, const std::string& rel) {
    if (DEMO_MODE.load()) {
        demo_sleep(3000ms);
        return {};
    }
    auto r = sys::in_root::make_dirs(target, rel);
    if (r) return {};
    // The refusal names the path itself.
    if (r.error().outside) return std::unexpected(r.error().text);
    return std::unexpected(target + rel + " oluşturulamadı: " + r.error().text);
}

}  // namespace jobs

namespace {

// A child whose output we read must not answer in the user's language.
const std::vector<std::pair<std::string, std::string>> c_locale = {{"LC_ALL", "C"}};

// The failure text of run_cmd and run_chroot: what the program said on stderr, else on stdout.
std::string failure_text(const sys::ProcessResult& r) {
    std::string err = sys::trim(sys::lossy_utf8(r.err));
    if (!err.empty()) return err;
    return sys::trim(sys::lossy_utf8(r.out));
}

JobResult run_checked(const std::string& program, const std::vector<std::string>& args) {
    const sys::ProcessResult r = sys::run_process(program, args);
    if (!r.started) return std::unexpected(program + " çalıştırılamadı: " + r.start_error);
    if (r.success()) return {};
    return std::unexpected(failure_text(r));
}

// For the programs whose outcome does not matter and whose output belongs on the console.
void run_ignored(const std::string& program, const std::vector<std::string>& args) {
    sys::ProcessOptions options;
    options.capture = false;
    (void)sys::run_process(program, args, options);
}

}  // namespace

JobResult run_cmd(const std::string& program, const std::vector<std::string>& args) {
    if (DEMO_MODE.load()) {
        jobs::demo_sleep(3000ms);
        return {};
    }
    return run_checked(program, args);
}

JobResult run_chroot(const std::string& target, const std::vector<std::string>& args) {
    if (DEMO_MODE.load()) {
        jobs::demo_sleep(2000ms);
        return {};
    }
    std::vector<std::string> full;
    full.reserve(args.size() + 1);
    full.push_back(target);
    full.insert(full.end(), args.begin(), args.end());
    return run_checked("chroot", full);
}

JobResult run_parted(const std::vector<std::string>& args) {
    if (DEMO_MODE.load()) {
        jobs::demo_sleep(500ms);
        return {};
    }
    const sys::ProcessResult r = sys::run_process("parted", args);
    if (!r.started) return std::unexpected("parted çalıştırılamadı: " + r.start_error);
    if (r.success()) return {};
    const std::string joined = sys::lossy_utf8(r.err) + sys::lossy_utf8(r.out);
    // parted fails when the kernel keeps the old table of a disk in use; the new table is
    // on the disk all the same, and the re-read after partitioning picks it up.
    static const std::array<const char*, 4> tolerated = {
        "kernel değişiklikten haberdar edilemedi",
        "kernel was not notified",
        "unable to inform the kernel",
        "still in use",
    };
    for (const char* t : tolerated)
        if (sys::contains(joined, t)) return {};
    return std::unexpected(sys::trim(joined));
}

std::expected<std::string, std::string> blkid_uuid(const std::string& device) {
    if (DEMO_MODE.load()) {
        jobs::demo_sleep(1500ms);
        std::string name = device;
        for (char& c : name)
            if (c == '/') c = '-';
        return "demo-uuid-" + name;
    }
    sys::ProcessOptions options;
    options.env = c_locale;
    const sys::ProcessResult r =
        sys::run_process("blkid", {"-s", "UUID", "-o", "value", device}, options);
    if (!r.started) return std::unexpected("blkid çalıştırılamadı: " + r.start_error);
    // blkid's exit status says little (2 for "nothing found" and for some real answers);
    // the printed value decides.
    std::string uuid = sys::trim(sys::lossy_utf8(r.out));
    if (uuid.empty()) return std::unexpected(device + " için UUID bulunamadı");
    return uuid;
}

namespace {

// The installer's own mounts of the device, deepest first (a lazy unmount takes what is
// mounted below along): those of other namespaces are not ours to undo.
std::vector<std::string> own_mount_points(const sys::DiskStack& st, std::size_t device) {
    std::vector<std::string> points;
    for (const sys::DeviceUse& u : st.uses)
        if (u.device == device && u.kind == sys::DeviceUse::Kind::Mount && u.pid.empty() &&
            std::find(points.begin(), points.end(), u.mount_point) == points.end())
            points.push_back(u.mount_point);
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return points;
}

void unmount_own(const sys::DiskStack& st, std::size_t device, const UiSender& ui) {
    for (const std::string& point : own_mount_points(st, device)) {
        ui.log("umount -lf " + point);
        run_ignored("umount", {"-lf", point});
    }
}

// Takes one device of the stack down with the tool that made it, after its mounts. A logical
// volume's group goes down as a whole, by LVM itself, once; true when that was done, since the
// group's other volumes are gone with it and the stack has to be walked again.
bool take_down(const sys::DiskStack& st, std::size_t i, std::set<std::string>& groups, const UiSender& ui) {
    const sys::StackedDevice& m = st.devices[i];
    using Kind = sys::StackedDevice::Kind;
    if (m.kind == Kind::Mapping && m.is_lvm_volume()) {
        const std::string vg = sys::lvm_group_of_mapping(m.mapping);
        if (!vg.empty()) {
            if (!groups.insert(vg).second) return false;  // its group was taken down and this one stayed
            // Every volume of the group the walk met is unmounted before the group goes.
            for (std::size_t j = 0; j < st.devices.size(); ++j)
                if (st.devices[j].is_lvm_volume() && sys::lvm_group_of_mapping(st.devices[j].mapping) == vg)
                    unmount_own(st, j, ui);
            ui.log("vgchange -an " + vg);
            run_ignored("vgchange", {"-an", vg});
            return true;
        }
    }
    unmount_own(st, i, ui);
    switch (m.kind) {
        case Kind::Mapping: {
            const std::string dm = m.mapping.empty() ? m.name : m.mapping;
            if (m.is_luks()) {
                ui.log("cryptsetup close " + dm);
                run_ignored("cryptsetup", {"close", dm});
            } else {
                ui.log("dmsetup remove " + dm);
                run_ignored("dmsetup", {"remove", dm});
            }
            break;
        }
        case Kind::Array:
            // An array the settings check let through is unused; dmsetup cannot take it down.
            ui.log("mdadm --stop " + m.path());
            run_ignored("mdadm", {"--stop", m.path()});
            break;
        case Kind::Loop:
            ui.log("losetup -d " + m.path());
            run_ignored("losetup", {"-d", m.path()});
            break;
        case Kind::Disk:
        case Kind::Partition: break;  // goes with what it is part of
    }
    return false;
}

// What sits on top first, so that nothing is still in use when its turn comes: the devices of
// `first`, then of fresh walks while a group's deactivation changed the stack.
void release_stack(const std::string& name, sys::DiskStack first, const UiSender& ui) {
    std::set<std::string> handled, groups;
    sys::DiskStack st = std::move(first);
    for (int round = 0; round < 16; ++round) {
        bool walk_again = false;
        for (std::size_t i : st.release_order()) {
            if (!handled.insert(st.devices[i].name).second) continue;
            if (take_down(st, i, groups, ui)) {
                walk_again = true;
                break;
            }
        }
        if (!walk_again) break;
        st = sys::walk_disk_stack(name, jobs::machine_roots());
    }
}

}  // namespace

void prepare_disk(const std::string& disk, const UiSender& ui) {
    if (DEMO_MODE.load()) return;
    const std::string name = jobs::kernel_name(disk);
    // One walk before anything is released: a loop device reading a file on a partition, or a
    // swap file there, can no longer be told once that file system is unmounted.
    const sys::DiskStack stack = sys::walk_disk_stack(name, jobs::machine_roots());

    ui.log("Swap ayrılıyor: " + disk + "…");
    sys::ProcessOptions options;
    options.env = c_locale;
    const sys::ProcessResult listing =
        sys::run_process("lsblk", {"-o", "NAME,TYPE", "-l", "--noheadings", disk}, options);
    // A stick formatted without a table carries its swap or file system on the whole disk.
    run_ignored("swapoff", {disk});
    if (listing.started) {
        for (const std::string& line : sys::split_lines(sys::lossy_utf8(listing.out))) {
            if (!sys::contains(line, "part")) continue;
            const auto fields = sys::split_whitespace(line);
            if (fields.empty()) continue;
            run_ignored("swapoff", {"/dev/" + fields.front()});
        }
    }
    const std::vector<std::size_t> stacked = stack.release_order();
    for (std::size_t i : stacked) run_ignored("swapoff", {stack.devices[i].path()});
    for (const sys::DeviceUse& u : stack.uses)
        if (u.kind == sys::DeviceUse::Kind::Swap && !u.what.empty() && !stack.devices[u.device].beside) {
            ui.log("swapoff " + u.what);
            run_ignored("swapoff", {u.what});
        }

    ui.log("Bağlantılar ayrılıyor: " + disk + "…");
    release_stack(name, stack, ui);
    // The disk's own file systems last, once nothing reads from them any more.
    for (std::size_t i = 0; i < stack.devices.size(); ++i)
        if (std::find(stacked.begin(), stacked.end(), i) == stacked.end() && !stack.devices[i].beside)
            unmount_own(stack, i, ui);
    if (exists_following_links(disk)) run_ignored("umount", {"-lf", disk});
    for (std::uint32_t n = 1; n <= 32; ++n) {
        const std::string p = part_path(disk, n);
        if (exists_following_links(p)) run_ignored("umount", {"-lf", p});
    }

    run_ignored("partprobe", {disk});
    run_ignored("udevadm", {"settle", "--timeout=10"});
}

void release_disk_mappings(const std::string& disk, const UiSender& ui) {
    if (DEMO_MODE.load()) return;
    const std::string name = jobs::kernel_name(disk);
    release_stack(name, sys::walk_disk_stack(name, jobs::machine_roots()), ui);
}

void sync_partition_table(const std::string& disk) {
    if (DEMO_MODE.load()) return;
    run_ignored("partprobe", {disk});
    run_ignored("blockdev", {"--rereadpt", disk});
    run_ignored("udevadm", {"settle", "--timeout=10"});
    // udev may still be creating the partition nodes after settle returns.
    jobs::demo_sleep(2000ms);
}

JobResult check_kernel_partitions(const std::string& disk, const std::vector<jobs::TablePartition>& placed) {
    if (DEMO_MODE.load()) return {};  // nothing was written
    // The table as it now is on the disk, which is what the kernel must take up.
    sys::ProcessOptions options;
    options.env = c_locale;
    const sys::ProcessResult r = sys::run_process("parted", {"-s", "-m", disk, "unit", "s", "print"}, options);
    if (!r.started) return std::unexpected("parted çalıştırılamadı: " + r.start_error);
    auto table = jobs::parse_parted_sectors(sys::lossy_utf8(r.out));
    if (!table) {
        const std::string why = failure_text(r);
        return std::unexpected(disk + ": yeni bölüm tablosu geri okunamadı (" + (why.empty() ? table.error() : why) +
                               "); biçimlendirme yapılmadı.");
    }
    if (!placed.empty()) {
        std::vector<std::string> moved;
        for (const auto& want : placed) {
            auto got = std::find_if(table->begin(), table->end(), [&](const auto& t) { return t.number == want.number; });
            if (got == table->end()) {
                moved.push_back("bölüm " + std::to_string(want.number) + " tabloda yok");
            } else if (got->start != want.start || got->size != want.size) {
                moved.push_back("bölüm " + std::to_string(want.number) + " tabloda başlangıç " + std::to_string(got->start) +
                                ", boyut " + std::to_string(got->size) + "; istenen başlangıç " +
                                std::to_string(want.start) + ", boyut " + std::to_string(want.size));
            }
        }
        if (table->size() != placed.size()) moved.push_back(std::to_string(table->size()) + " bölüm var, " +
                                                            std::to_string(placed.size()) + " istendi");
        if (!moved.empty()) {
            std::string text;
            for (const auto& m : moved) text += (text.empty() ? "" : "; ") + m;
            return std::unexpected(disk + ": parted bölümleri istenen yere koymadı (" + text +
                                   ", 512 baytlık kesim); biçimlendirme yapılmadı.");
        }
    }
    const std::string name = jobs::kernel_name(disk);
    auto differences = jobs::view_differences(*table, jobs::kernel_partitions(name));
    if (!differences.empty()) {
        // Some kernels drop a loop device's partitions on blockdev's whole-table re-read and
        // do not add them back; partprobe tells the kernel partition by partition. A
        // partition still held stays as it was, so this changes nothing for a disk in use.
        run_ignored("partprobe", {disk});
        run_ignored("udevadm", {"settle", "--timeout=10"});
        differences = jobs::view_differences(*table, jobs::kernel_partitions(name));
    }
    if (differences.empty()) return {};

    auto join = [](const std::vector<std::string>& parts, const char* sep) {
        std::string s;
        for (const auto& p : parts) s += (s.empty() ? "" : sep) + p;
        return s;
    };
    const auto holders = jobs::disk_holders(name);
    return std::unexpected(disk + ": çekirdek yeni bölüm tablosunu alamadı, eski bölümler hâlâ kullanımda (" +
                           join(differences, "; ") + "). Diski tutan: " +
                           (holders.empty() ? std::string("bulunamadı (başka bir ad alanındaki bir bağlama olabilir)")
                                            : join(holders, ", ")) +
                           ". Hiçbir dosya sistemi oluşturulmadı.");
}

std::string detect_source_dir() { return jobs::detect_source_dir_under("/"); }
