#include "jobs/partition_jobs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "jobs/helpers.h"
#include "jobs/kernel_view.h"
#include "sys/process.h"
#include "sys/text.h"

using namespace std::chrono_literals;

// ---- device checks ---------------------------------------------------------------------------

namespace jobs {

namespace {

std::mutex checks_mutex;
DeviceChecks& checks_slot() {
    static DeviceChecks c;
    return c;
}

DeviceChecks current_checks() {
    std::lock_guard lock(checks_mutex);
    return checks_slot();
}

bool real_is_block_device(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

bool real_path_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A dangling link under /dev/mapper still means the name is taken.
bool real_mapping_exists(const std::string& name) {
    struct stat st {};
    return ::lstat(("/dev/mapper/" + name).c_str(), &st) == 0;
}

}  // namespace

void set_device_checks(DeviceChecks checks) {
    std::lock_guard lock(checks_mutex);
    checks_slot() = std::move(checks);
}

bool is_block_device(const std::string& path) {
    const DeviceChecks c = current_checks();
    return c.is_block_device ? c.is_block_device(path) : real_is_block_device(path);
}

bool path_exists(const std::string& path) {
    const DeviceChecks c = current_checks();
    return c.path_exists ? c.path_exists(path) : real_path_exists(path);
}

bool mapping_exists(const std::string& name) {
    const DeviceChecks c = current_checks();
    return c.mapping_exists ? c.mapping_exists(name) : real_mapping_exists(name);
}

ExclusiveClaim::ExclusiveClaim(ExclusiveClaim&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), refusal_(other.refusal_) {}

ExclusiveClaim& ExclusiveClaim::operator=(ExclusiveClaim&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        refusal_ = other.refusal_;
    }
    return *this;
}

void ExclusiveClaim::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

ExclusiveClaim claim_exclusive(const std::string& path) {
    const DeviceChecks c = current_checks();
    if (c.open_exclusive) return ExclusiveClaim(-1, c.open_exclusive(path));
    // Read-only: a descriptor opened for writing makes udev probe the disk again when closed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    return fd < 0 ? ExclusiveClaim(-1, errno) : ExclusiveClaim(fd, 0);
}

// ---- where the partitions go -----------------------------------------------------------------

DiskShape disk_shape(const std::string& disk, bool gpt) {
    const sys::MachineRoots roots = machine_roots();
    const std::string name = kernel_name(disk);
    return DiskShape{sys::read_disk_geometry(name, roots), sys::read_disk_bytes(name, roots), gpt};
}

// ---- layouts -------------------------------------------------------------------------------

AutoLayout auto_layout(const PartitionPlan& plan) {
    AutoLayout l;
    l.has_efi = plan.efi_mb != 0;
    l.swap_number = l.has_efi ? 2 : 1;
    l.root_number = l.has_efi ? 3 : 2;
    if (l.has_efi) l.efi = part_path(plan.disk, 1);
    l.swap = part_path(plan.disk, l.swap_number);
    l.root = part_path(plan.disk, l.root_number);
    return l;
}

// ---- LUKS ----------------------------------------------------------------------------------

std::string mapping_in_use_text(const std::string& mapping) {
    return "/dev/mapper/" + mapping +
           " zaten açık (başka bir aygıta ait olabilir); kapatılmadan biçimlendirme yapılmaz.";
}

namespace {

// cryptsetup with the passphrase as its key file on standard input. The passphrase is in no
// argument and no log line; what cryptsetup prints is shown only when it fails.
JobResult run_cryptsetup(const std::vector<std::string>& args, const std::string& passphrase) {
    if (DEMO_MODE.load()) {
        demo_sleep(3000ms);
        return {};
    }
    sys::ProcessOptions options;
    options.stdin_data = passphrase;
    const sys::ProcessResult r = sys::run_process("cryptsetup", args, options);
    if (!r.started) return std::unexpected("cryptsetup çalıştırılamadı: " + r.start_error);
    if (r.success()) return {};
    std::string text = sys::trim(sys::lossy_utf8(r.err));
    if (text.empty()) text = sys::trim(sys::lossy_utf8(r.out));
    return std::unexpected(text);
}

}  // namespace

std::vector<std::string> luks_format_arguments(const std::string& device, LuksOpener opener) {
    std::vector<std::string> args = {"luksFormat", "--batch-mode", "--type", "luks2"};
    if (opener == LuksOpener::Grub) args.insert(args.end(), {"--pbkdf", "pbkdf2"});
    args.insert(args.end(), {device, "--key-file=-"});
    return args;
}

std::vector<std::string> pvcreate_arguments(const std::string& device, const sys::DiskGeometry& geometry) {
    // In LVM's 512-byte sectors, which any alignment of ours is a whole number of.
    return {"-ff", "-y", "--dataalignment", std::to_string(lvm_data_alignment(geometry) / 512) + "s",
            "--dataalignmentoffset", "0s", device};
}

bool grub_opens_row(const CustomPartition& row, const std::vector<CustomPartition>& rows) {
    if (!row.encrypt) return false;
    if (row.mount_point == "/boot") return true;
    if (row.mount_point != "/") return false;
    return std::none_of(rows.begin(), rows.end(), [](const CustomPartition& r) { return r.mount_point == "/boot"; });
}

JobResult luks_format_and_open(const std::string& device, const std::string& mapping,
                               const std::string& passphrase, const UiSender& ui, LuksOpener opener) {
    // An open mapping of this name may belong to another disk: formatting through it, as the
    // next step would, could destroy that disk's data.
    if (!DEMO_MODE.load() && mapping_exists(mapping)) return std::unexpected(mapping_in_use_text(mapping));

    ui.log("cryptsetup luksFormat " + device + "…");
    if (auto r = run_cryptsetup(luks_format_arguments(device, opener), passphrase); !r) return r;

    ui.log("cryptsetup open " + device + " " + mapping + "…");
    return run_cryptsetup({"open", device, mapping, "--key-file=-"}, passphrase);
}

}  // namespace jobs

// ---- shared steps ----------------------------------------------------------------------------

namespace {

// The command as the log shows it, then run.
JobResult logged_cmd(const std::string& program, const std::vector<std::string>& args, const UiSender& ui) {
    std::string line = program;
    for (const auto& a : args) line += " " + a;
    ui.log(line);
    return run_cmd(program, args);
}

// A mapping of that name is open and belongs to another disk. One on this disk is what an
// earlier attempt left there, and the disk preparation closes it.
bool mapping_taken_elsewhere(const std::string& mapping, const std::string& disk) {
    if (!jobs::mapping_exists(mapping)) return false;
    for (const auto& m : jobs::stacked_devices(jobs::kernel_name(disk)))
        if (m.mapping == mapping) return false;
    return true;
}

// After the re-read every partition we made must be there before anything is formatted;
// otherwise mkfs would meet a missing node or, worse, a stale one.
JobResult check_partitions_present(const std::vector<std::string>& devices) {
    if (DEMO_MODE.load()) return {};  // nothing was created
    for (const auto& d : devices)
        if (!jobs::is_block_device(d))
            return std::unexpected("Bölüm aygıtı bulunamadı: " + d +
                                   " (bölüm tablosu yeniden okunduktan sonra); biçimlendirme yapılmadı.");
    return {};
}

// A new partition may start where an old one did and so show the old one's signatures: an
// LVM label that still names the old group (pvcreate then refuses without -ff), a file
// system that mkfs or LVM asks about, a LUKS header. Each is wiped before anything is written.
// Should the live system's auto-activation have taken up an old group again after the
// re-read, its mappings are released first, as the disk preparation did.
JobResult wipe_old_signatures(const std::string& disk, const std::vector<std::string>& devices, const UiSender& ui) {
    if (!DEMO_MODE.load() && !jobs::stacked_devices(jobs::kernel_name(disk)).empty()) release_disk_mappings(disk, ui);
    for (const auto& d : devices) {
        ui.log("wipefs -a " + d);
        if (auto r = run_cmd("wipefs", {"-a", d}); !r) return r;
    }
    return {};
}

std::string mb(std::uint64_t v) { return std::to_string(v) + "MB"; }

// The last look before the first write: the whole disk claimed exclusively, which the kernel
// refuses while anything still holds it or a partition of it, and then nothing found on it by a
// fresh walk. A file system unmounted lazily lives on while a process keeps a file open on it
// (a copy left running by an installation that ended); a table written under it would be
// written into that file system. A mapping the live system took up again after the re-read
// (LVM's auto-activation) is released once more. The claim is held until the last partition is
// made, so that nothing can take the disk up meanwhile.
std::expected<jobs::ExclusiveClaim, std::string> claim_disk(const std::string& disk, const UiSender& ui) {
    if (DEMO_MODE.load()) return jobs::ExclusiveClaim{};  // nothing is released or written
    const std::string name = jobs::kernel_name(disk);
    for (int round = 0;; ++round) {
        jobs::ExclusiveClaim claim = jobs::claim_exclusive(disk);
        if (claim.refusal() != 0 && claim.refusal() != EBUSY)
            return std::unexpected(disk + " açılamadı: " + std::strerror(claim.refusal()) + "; bölüm tablosu yazılmadı.");
        const std::vector<std::string> holders = jobs::disk_holders(name);
        if (claim.refusal() == 0 && holders.empty()) return claim;
        if (round == 1) {
            std::string named;
            for (const auto& h : holders) named += (named.empty() ? "" : ", ") + h;
            return std::unexpected(disk + ": disk hâlâ kullanımda, yeni bölüm tablosu yazılmadı; diskte hiçbir şey "
                                          "değiştirilmedi. Diski tutan: " +
                                   (named.empty() ? std::string("bulunamadı") : named) + ".");
        }
        claim.release();
        release_disk_mappings(disk, ui);
    }
}

// parted's bounds for a placed partition: its first and last sector. Only a demo, where parted
// pretends, may not know the size of its disk: its last partition is handed as parted's MB
// bound and "100%", as it is logged.
std::pair<std::string, std::string> parted_bounds(const std::optional<PartitionExtent>& extent,
                                                  std::uint64_t start_mb) {
    if (!extent) return {mb(start_mb), "100%"};
    return {std::to_string(extent->first) + "s", std::to_string(extent->last) + "s"};
}

// The table as parted has it must hold each partition where it was placed: parted is handed
// exact sectors, and a partition it moved anyway would be formatted off the grain or short.
std::vector<jobs::TablePartition> expected_table(const std::vector<std::optional<PartitionExtent>>& extents,
                                                 const DiskShape& shape) {
    std::vector<jobs::TablePartition> table;
    const std::uint64_t factor = shape.geometry.logical_sector / 512;
    std::uint32_t n = 0;
    for (const auto& e : extents) {
        ++n;
        if (e) table.push_back({n, e->first * factor, e->sectors() * factor});
    }
    return table;
}

// Before anything is released: a layout that the disk cannot take is refused here as well, in
// case the disk is not the one the check before the first job saw.
JobResult placed_on_the_disk(const std::string& disk, const std::vector<std::optional<PartitionExtent>>& extents,
                             const DiskShape& shape) {
    if (DEMO_MODE.load()) return {};
    if (!shape.bytes) return std::unexpected(disk + ": disk boyutu okunamadı; diske dokunulmadı.");
    if (!placement_fits(extents, shape))
        return std::unexpected(disk + ": bölümler diske sığmıyor (disk " + std::to_string(largest_fitting_mb(shape)) +
                               " MB sunuyor); diske dokunulmadı.");
    if (!shape.gpt)
        for (const auto& e : extents)
            if (e && !within_mbr_limit(*e))
                return std::unexpected(disk + ": bir bölüm MBR tablosunun sınırını aşıyor; diske dokunulmadı.");
    return {};
}

}  // namespace

// ---- PartitionJob ----------------------------------------------------------------------------

PartitionJob::PartitionJob(PartitionPlan p) : plan(std::move(p)) {}

JobResult PartitionJob::run(const UiSender& ui) {
    const std::string& disk = plan.disk;
    const jobs::AutoLayout layout = jobs::auto_layout(plan);
    const bool luks = plan.encrypt && !plan.luks_password.empty();
    const DiskShape shape = jobs::disk_shape(disk, plan.table_type == PartitionTableType::Gpt);
    const std::vector<std::optional<PartitionExtent>> extents = plan_extents(plan, shape);
    if (auto r = placed_on_the_disk(disk, extents, shape); !r) return r;

    if (luks && !DEMO_MODE.load() && mapping_taken_elsewhere(kCryptRootName, disk))
        return std::unexpected(jobs::mapping_in_use_text(kCryptRootName));

    prepare_disk(disk, ui);
    auto claim = claim_disk(disk, ui);
    if (!claim) return std::unexpected(claim.error());

    const std::string label = plan.table_type == PartitionTableType::Gpt ? "gpt" : "msdos";
    ui.log("parted " + disk + " mktable " + label);
    if (auto r = run_parted({"-s", disk, "mktable", label}); !r) return r;

    std::size_t next = 0;
    std::uint64_t swap_start = 1;
    if (layout.has_efi) {
        const std::uint64_t efi_end = plan.efi_mb + 1;
        ui.log("EFI bölümü oluşturuluyor: 1–" + std::to_string(efi_end) + " MB");
        const auto [from, to] = parted_bounds(extents[next++], 1);
        if (auto r = run_parted({"-s", disk, "mkpart", "primary", "fat32", from, to}); !r) return r;
        if (auto r = run_parted({"-s", disk, "set", "1", "esp", "on"}); !r) return r;
        swap_start = efi_end;
    }

    const std::uint64_t swap_end = swap_start + plan.swap_mb;
    ui.log("Swap bölümü oluşturuluyor: " + std::to_string(swap_start) + "–" + std::to_string(swap_end) + " MB");
    {
        const auto [from, to] = parted_bounds(extents[next++], swap_start);
        if (auto r = run_parted({"-s", disk, "mkpart", "primary", "linux-swap", from, to}); !r) return r;
    }

    ui.log("Kök bölümü oluşturuluyor: " + mb(swap_end) + " – disk sonu");
    {
        const auto [from, to] = parted_bounds(extents[next++], swap_end);
        if (auto r = run_parted({"-s", disk, "mkpart", "primary", "ext4", from, to}); !r) return r;
    }
    claim->release();

    sync_partition_table(disk);
    if (auto r = check_kernel_partitions(disk, expected_table(extents, shape)); !r) return r;

    std::vector<std::string> created;
    if (layout.has_efi) created.push_back(layout.efi);
    created.push_back(layout.swap);
    created.push_back(layout.root);
    if (auto r = check_partitions_present(created); !r) return r;
    if (auto r = wipe_old_signatures(disk, created, ui); !r) return r;

    if (layout.has_efi) {
        ui.log("mkfs.fat -F32 " + layout.efi);
        if (auto r = run_cmd("mkfs.fat", {"-F32", layout.efi}); !r) return r;
    }
    ui.log("mkswap " + layout.swap);
    if (auto r = run_cmd("mkswap", {layout.swap}); !r) return r;
    ui.log("swapon " + layout.swap);
    if (auto r = run_cmd("swapon", {layout.swap}); !r) return r;

    std::string root_fs = layout.root;
    if (luks) {
        // The automatic layout has no /boot of its own: GRUB reads the kernel from the root.
        if (auto r = jobs::luks_format_and_open(layout.root, kCryptRootName, plan.luks_password, ui,
                                                jobs::LuksOpener::Grub);
            !r)
            return r;
        root_fs = std::string("/dev/mapper/") + kCryptRootName;
    }

    ui.log("mkfs.ext4 -F " + root_fs);
    return run_cmd("mkfs.ext4", {"-F", root_fs});
}

// ---- CustomPartitionJob ----------------------------------------------------------------------

namespace {

const char* parted_fs_argument(FsType fs) {
    switch (fs) {
        case FsType::Ext4: return "ext4";
        case FsType::Ext3: return "ext3";
        case FsType::Btrfs: return "btrfs";
        case FsType::Xfs: return "xfs";
        case FsType::Fat32: return "fat32";
        case FsType::Ntfs: return "ntfs";
        case FsType::Swap: return "linux-swap";
        case FsType::LvmPv: return "ext4";
        case FsType::LvmLv: return "";
    }
    return "";
}

bool row_encrypted(const CustomPartition& row) { return row.encrypt && !row.luks_password.empty(); }

JobResult format_row(const CustomPartition& row, const std::string& dev, const std::string& disk, const UiSender& ui) {
    auto mkfs = [&](const std::string& program, const std::string& force) -> JobResult {
        ui.log(program + " " + force + " " + dev);
        return run_cmd(program, {force, dev});
    };
    switch (row.fs) {
        case FsType::Ext4: return mkfs("mkfs.ext4", "-F");
        case FsType::Ext3: return mkfs("mkfs.ext3", "-F");
        case FsType::Btrfs: return mkfs("mkfs.btrfs", "-f");
        case FsType::Xfs: return mkfs("mkfs.xfs", "-f");
        case FsType::Fat32: return mkfs("mkfs.fat", "-F32");
        case FsType::Ntfs: return mkfs("mkfs.ntfs", "-f");
        case FsType::Swap:
            // An encrypted swap row goes into its opened container: made on the raw device,
            // the swap would overwrite the LUKS header just written and stay unencrypted, while
            // fstab and crypttab name the mapping.
            ui.log("mkswap " + dev);
            if (auto r = run_cmd("mkswap", {dev}); !r) return r;
            ui.log("swapon " + dev);
            return run_cmd("swapon", {dev});
        case FsType::LvmPv: {
            // Physical volumes go on the row's own device; the volume groups name the rows' devices.
            // The partition is new and wiped: nothing on it is worth a question, which the
            // closed standard input would answer "no".
            const auto geometry = sys::read_disk_geometry(jobs::kernel_name(disk), jobs::machine_roots());
            return logged_cmd("pvcreate", jobs::pvcreate_arguments(row.device, geometry), ui);
        }
        case FsType::LvmLv: return {};
    }
    return {};
}

}  // namespace

CustomPartitionJob::CustomPartitionJob(std::string d, std::vector<CustomPartition> p, sys::Firmware f)
    : disk(std::move(d)), partitions(std::move(p)), firmware(f) {}

JobResult CustomPartitionJob::run(const UiSender& ui) {
    const std::vector<std::uint32_t> numbers = manual_partition_numbers(partitions);

    // The rows are created in list order, so each row can only be the partition of its number;
    // a row naming any other device (an old partition, another disk) would be formatted there.
    for (std::size_t i = 0; i < partitions.size(); ++i) {
        if (numbers[i] == 0) continue;
        const std::string expected = part_path(disk, numbers[i]);
        if (partitions[i].device != expected)
            return std::unexpected("Satır " + std::to_string(i + 1) + " aygıtı " + partitions[i].device +
                                   " bu düzende oluşturulacak bölüm değil (beklenen: " + expected +
                                   "); diske dokunulmadı.");
    }
    if (!DEMO_MODE.load()) {
        for (const auto& row : partitions) {
            if (!row_encrypted(row) || row.fs == FsType::LvmLv) continue;
            const std::string mapping = manual_mapping_name(row);
            if (mapping_taken_elsewhere(mapping, disk)) return std::unexpected(jobs::mapping_in_use_text(mapping));
        }
    }

    const bool gpt = sys::is_uefi(firmware);
    const DiskShape shape = jobs::disk_shape(disk, gpt);
    LayoutFacts facts;
    facts.is_uefi = gpt;
    facts.disk_bytes = shape.bytes;
    facts.geometry = shape.geometry;
    const std::vector<std::optional<PartitionExtent>> by_row = partition_extents(partitions, facts);
    std::vector<std::optional<PartitionExtent>> extents;
    for (std::size_t i = 0; i < partitions.size(); ++i)
        if (numbers[i] != 0) extents.push_back(by_row[i]);
    if (auto r = placed_on_the_disk(disk, extents, shape); !r) return r;

    prepare_disk(disk, ui);
    auto claim = claim_disk(disk, ui);
    if (!claim) return std::unexpected(claim.error());

    const std::string label = gpt ? "gpt" : "msdos";
    ui.log("parted " + disk + " mktable " + label);
    if (auto r = run_parted({"-s", disk, "mktable", label}); !r) return r;

    std::uint64_t start = 1;
    std::vector<std::string> created;
    for (std::size_t i = 0; i < partitions.size(); ++i) {
        const CustomPartition& row = partitions[i];
        if (numbers[i] == 0) continue;
        const std::string n = std::to_string(numbers[i]);
        const std::string fs_arg = parted_fs_argument(row.fs);
        const std::string start_text = mb(start);
        const std::string end_text = row.size_mb == 0 ? "100%" : mb(start + row.size_mb);
        ui.log("Bölüm " + n + " oluşturuluyor: " + start_text + " - " + end_text + " (" + fs_arg + ")");
        const auto [from, to] = parted_bounds(by_row[i], start);
        if (auto r = run_parted({"-s", disk, "mkpart", "primary", fs_arg, from, to}); !r) return r;
        if (row.mount_point == "/boot/efi" || row.fs == FsType::Fat32)
            if (auto r = run_parted({"-s", disk, "set", n, "esp", "on"}); !r) return r;
        if (row.size_mb != 0) start += row.size_mb;
        created.push_back(row.device);
    }
    claim->release();

    sync_partition_table(disk);
    if (auto r = check_kernel_partitions(disk, expected_table(extents, shape)); !r) return r;
    if (auto r = check_partitions_present(created); !r) return r;
    if (auto r = wipe_old_signatures(disk, created, ui); !r) return r;

    for (const CustomPartition& row : partitions) {
        if (row.fs == FsType::LvmLv) continue;
        std::string dev = row.device;
        if (row_encrypted(row)) {
            const std::string mapping = manual_mapping_name(row);
            const auto opener = jobs::grub_opens_row(row, partitions) ? jobs::LuksOpener::Grub : jobs::LuksOpener::Initramfs;
            if (auto r = jobs::luks_format_and_open(row.device, mapping, row.luks_password, ui, opener); !r) return r;
            dev = "/dev/mapper/" + mapping;
        }
        if (auto r = format_row(row, dev, disk, ui); !r) return r;
    }
    return {};
}

// ---- SetupLvmJob -----------------------------------------------------------------------------

namespace {

// Every volume gets the file system its fstab line names, so that the line holds at boot:
// swap included (never turned on here: the live system has no use for it), FAT32 and NTFS
// too. The LVM kinds are written into fstab as ext4, so a volume of those with a mount point
// gets ext4; without one it has no line and stays as it is.
JobResult format_volume(const LogicalVolume& lv, const std::string& path, const UiSender& ui) {
    std::vector<std::string> args;
    const char* program = nullptr;
    switch (lv.fs) {
        case FsType::Ext4: program = "mkfs.ext4"; break;
        case FsType::Ext3: program = "mkfs.ext3"; break;
        case FsType::Btrfs: program = "mkfs.btrfs"; break;
        case FsType::Xfs: program = "mkfs.xfs"; break;
        case FsType::Fat32: program = "mkfs.fat"; args = {"-F32"}; break;
        case FsType::Ntfs: program = "mkfs.ntfs"; args = {"-f"}; break;  // quick: the volume is new
        case FsType::Swap: program = "mkswap"; break;
        case FsType::LvmPv:
        case FsType::LvmLv:
            if (!lv.mount_point.empty()) program = "mkfs.ext4";
            break;
    }
    if (!program) return {};
    args.push_back(path);
    return logged_cmd(program, args, ui);
}

}  // namespace

SetupLvmJob::SetupLvmJob(std::vector<VolumeGroup> groups, std::vector<LogicalVolume> volumes)
    : volume_groups(std::move(groups)), logical_volumes(std::move(volumes)) {}

JobResult SetupLvmJob::run(const UiSender& ui) {
    for (const VolumeGroup& vg : volume_groups) {
        std::string line = "vgcreate " + vg.name + " ";
        std::vector<std::string> args = {vg.name};
        for (std::size_t i = 0; i < vg.physical_volumes.size(); ++i) {
            line += (i == 0 ? "" : " ") + vg.physical_volumes[i];
            args.push_back(vg.physical_volumes[i]);
        }
        ui.log(line);
        if (auto r = run_cmd("vgcreate", args); !r) return r;
    }

    for (const LogicalVolume& lv : logical_volumes) {
        const std::string size_option = lv.size_mb != 0 ? "-L" : "-l";
        const std::string size_text = lv.size_mb != 0 ? std::to_string(lv.size_mb) + "M" : "100%FREE";
        // A new volume may lie where a volume of an earlier installation did and show its file
        // system: lvcreate wipes such signatures instead of asking (and taking "no" from the
        // closed standard input), and mkfs then finds a clean volume.
        ui.log("lvcreate -y -W y " + size_option + " " + size_text + " -n " + lv.name + " " + lv.vg_name);
        if (auto r = run_cmd("lvcreate", {"-y", "-W", "y", size_option, size_text, "-n", lv.name, lv.vg_name}); !r)
            return r;

        const std::string path = "/dev/" + lv.vg_name + "/" + lv.name;
        if (auto r = format_volume(lv, path, ui); !r) return r;
    }
    return {};
}
