#include "jobs/helpers.h"

#include <sys/stat.h>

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

void prepare_disk(const std::string& disk, const UiSender& ui) {
    if (DEMO_MODE.load()) return;
    const std::string name = jobs::kernel_name(disk);
    // Logical volumes, LUKS mappings, arrays and loop devices of an earlier installation keep
    // its partitions busy, and the kernel then keeps their old extents whatever table is written.
    const std::vector<sys::StackedDevice> stacked = jobs::stacked_devices(name);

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
    for (const auto& m : stacked) run_ignored("swapoff", {m.path()});

    ui.log("Bağlantılar ayrılıyor: " + disk + "…");
    if (exists_following_links(disk)) run_ignored("umount", {"-lf", disk});
    for (std::uint32_t n = 1; n <= 32; ++n) {
        const std::string p = part_path(disk, n);
        if (exists_following_links(p)) run_ignored("umount", {"-lf", p});
    }
    for (const auto& m : stacked) run_ignored("umount", {"-lf", m.path()});

    release_disk_mappings(disk, ui);

    run_ignored("partprobe", {disk});
    run_ignored("udevadm", {"settle", "--timeout=10"});
}

void release_disk_mappings(const std::string& disk, const UiSender& ui) {
    if (DEMO_MODE.load()) return;
    const std::string name = jobs::kernel_name(disk);
    // What sits on top first, so that nothing is still in use when its turn comes. A logical
    // volume's group is taken down as a whole, by LVM itself; the walk is made again after
    // that, since the group's other volumes are gone with it.
    std::set<std::string> handled, groups;
    for (int round = 0; round < 16; ++round) {
        bool walk_again = false;
        for (const sys::StackedDevice& m : jobs::stacked_devices(name)) {
            if (!handled.insert(m.name).second) continue;
            using Kind = sys::StackedDevice::Kind;
            if (m.kind == Kind::Mapping && m.is_lvm_volume()) {
                const std::string vg = sys::lvm_group_of_mapping(m.mapping);
                if (!vg.empty() && groups.insert(vg).second) {
                    ui.log("vgchange -an " + vg);
                    run_ignored("vgchange", {"-an", vg});
                    walk_again = true;
                    break;
                }
                if (!vg.empty()) continue;  // its group was taken down and this one stayed
            }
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
        }
        if (!walk_again) break;
    }
}

void sync_partition_table(const std::string& disk) {
    if (DEMO_MODE.load()) return;
    run_ignored("partprobe", {disk});
    run_ignored("blockdev", {"--rereadpt", disk});
    run_ignored("udevadm", {"settle", "--timeout=10"});
    // udev may still be creating the partition nodes after settle returns.
    jobs::demo_sleep(2000ms);
}

JobResult check_kernel_partitions(const std::string& disk) {
    if (DEMO_MODE.load()) return {};  // nothing was written
    // The table as it now is on the disk, exactly as parted aligned it: the numbers handed to
    // mkpart are rounded by parted, so they cannot stand for it.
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
