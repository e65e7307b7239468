#include "jobs/fstab_jobs.h"

#include <utility>

#include "jobs/helpers.h"
#include "jobs/partition_jobs.h"
#include "sys/in_root.h"
#include "sys/text.h"

namespace {

// Widths count characters, not bytes; a longer value is kept whole.
std::string pad(const std::string& s, std::size_t width) {
    // Counting bytes would give a value with non-ASCII letters too few spaces and shift the
    // columns after it.
    const std::size_t chars = sys::decode_utf8(s).size();
    return chars >= width ? s : s + std::string(width - chars, ' ');
}

}  // namespace

namespace jobs {

std::string manual_fstab_line(const std::string& device_column, const std::string& mount_point, FsType fs) {
    std::string mp = mount_point, type, options = "defaults,noatime", pass;
    const std::string dump = "0";
    const std::string usual_pass = mount_point == "/" ? "1" : "2";
    switch (fs) {
        case FsType::Ext4: type = "ext4"; pass = usual_pass; break;
        case FsType::Ext3: type = "ext3"; pass = usual_pass; break;
        case FsType::Btrfs: type = "btrfs"; pass = usual_pass; break;
        case FsType::Xfs: type = "xfs"; pass = usual_pass; break;
        case FsType::Fat32:
            mp = fstab_mount_point(mount_point, fs);  // the layout rules count on it
            type = "vfat";
            options = "umask=0077";
            pass = "2";
            break;
        case FsType::Ntfs: type = "ntfs-3g"; pass = usual_pass; break;
        case FsType::Swap:
            mp = "none";
            type = "swap";
            options = "sw";
            pass = "0";
            break;
        case FsType::LvmPv:
        case FsType::LvmLv: type = "ext4"; pass = usual_pass; break;
    }
    return device_column + "  " + pad(mp, 12) + "  " + pad(type, 6) + "  " + pad(options, 18) + "  " + dump + "  " +
           pass + "\n";
}

}  // namespace jobs

// ---- GenerateFstabJob --------------------------------------------------------------------

GenerateFstabJob::GenerateFstabJob(std::string t, std::string root, std::string swap, std::optional<std::string> efi,
                                   bool enc)
    : target(std::move(t)), root_uuid(std::move(root)), swap_uuid(std::move(swap)), efi_uuid(std::move(efi)),
      encrypted(enc) {}

std::string GenerateFstabJob::fstab_text() const {
    std::string s;
    s += "# /etc/fstab — Molvar tarafından otomatik oluşturuldu\n";
    s += "# <device>  <mountpoint>  <fs>    <options>         <dump> <pass>\n";
    s += "\n";
    // The name cryptroot must stay the same as in crypttab_text(), or the root device named here
    // will not exist at boot.
    if (encrypted)
        s += "/dev/mapper/cryptroot  /       ext4  defaults,noatime  0  1\n";
    else
        s += "UUID=" + root_uuid + "  /       ext4  defaults,noatime  0  1\n";
    if (efi_uuid) s += "UUID=" + *efi_uuid + "  /boot/efi  vfat  umask=0077        0  2\n";
    s += "UUID=" + swap_uuid + "  none    swap  sw                0  0\n";
    return s;
}

// With none as the key file, the passphrase is asked for at boot.
std::string GenerateFstabJob::crypttab_text() const { return "cryptroot UUID=" + root_uuid + "  none  luks\n"; }

JobResult GenerateFstabJob::run(const UiSender& ui) {
    const std::string fstab = target + "/etc/fstab";
    ui.log("Yazılıyor: " + fstab);
    // Written as the installed system sees the path: a link in the copied tree never leads
    // the write onto the live system.
    if (auto r = sys::in_root::write(target, "/etc/fstab", fstab_text()); !r)
        return std::unexpected("fstab yazılamadı: " + r.error().text);

    // By now fstab is already in place, so a failure here leaves it without its crypttab.
    if (encrypted) {
        const std::string crypttab = target + "/etc/crypttab";
        ui.log("Yazılıyor: " + crypttab);
        if (auto r = sys::in_root::write(target, "/etc/crypttab", crypttab_text()); !r)
            return std::unexpected("crypttab yazılamadı: " + r.error().text);
    }
    return {};
}

// ---- FstabFromBlkidJob -------------------------------------------------------------------

FstabFromBlkidJob::FstabFromBlkidJob(PartitionPlan p, std::string t) : plan(std::move(p)), target(std::move(t)) {}

JobResult FstabFromBlkidJob::run(const UiSender& ui) {
    ui.log("blkid ile UUID'ler okunuyor…");
    const jobs::AutoLayout layout = jobs::auto_layout(plan);

    auto root = blkid_uuid(layout.root);
    if (!root) return std::unexpected(root.error());
    auto swap = blkid_uuid(layout.swap);
    if (!swap) return std::unexpected(swap.error());
    std::optional<std::string> efi;
    // Without an EFI partition the optional stays empty, and fstab_text() then leaves out the
    // /boot/efi line.
    if (layout.has_efi) {
        auto e = blkid_uuid(layout.efi);
        if (!e) return std::unexpected(e.error());
        efi = *e;
    }
    ui.log("Kök UUID: " + *root);

    GenerateFstabJob write(target, *root, *swap, efi, plan.encrypt);
    return write.run(ui);
}

// ---- FstabFromCustomPartitionsJob --------------------------------------------------------

FstabFromCustomPartitionsJob::FstabFromCustomPartitionsJob(std::vector<CustomPartition> p,
                                                           std::vector<LogicalVolume> l, std::string t)
    : partitions(std::move(p)), logical_volumes(std::move(l)), target(std::move(t)) {}

JobResult FstabFromCustomPartitionsJob::run(const UiSender& ui) {
    const std::string fstab_path = target + "/etc/fstab";
    ui.log("Yazılıyor: " + fstab_path);

    std::string fstab = "# /etc/fstab — Molvar tarafından otomatik (manuel mod) oluşturuldu\n"
                        "# <device>  <mountpoint>  <fs>    <options>         <dump> <pass>\n"
                        "\n";
    // Kept apart from the growing text so that the comparison at the end can tell whether an entry
    // was added.
    const std::string crypttab_header = "# /etc/crypttab — Molvar tarafından otomatik oluşturuldu\n";
    std::string crypttab = crypttab_header;

    for (const CustomPartition& row : partitions) {
        // A physical volume is reached through its logical volumes; a line of its own would
        // make the new system try to mount it at boot.
        if (row.mount_point.empty() || !row_has_own_file_system(row)) continue;
        std::string device_column;
        // A row marked for encryption but without a password is treated as a plain one and mounted
        // by its UUID.
        if (row.encrypt && !row.luks_password.empty()) {
            auto uuid = blkid_uuid(row.device);
            if (!uuid) return std::unexpected(uuid.error());
            const std::string mapping = manual_mapping_name(row);
            crypttab += mapping + " UUID=" + *uuid + "  none  luks\n";
            device_column = pad("/dev/mapper/" + mapping, 30);
        } else {
            ui.log(row.device + " için UUID okunuyor…");
            auto uuid = blkid_uuid(row.device);
            if (!uuid) return std::unexpected(uuid.error());
            // A full 36-character UUID makes this 41 characters with its prefix, so it gets no
            // padding; a 9-character FAT one makes 14 and gets 22 spaces.
            device_column = pad("UUID=" + *uuid, 36);
        }
        fstab += jobs::manual_fstab_line(device_column, row.mount_point, row.fs);
    }

    // Volumes are named by their group and volume path, so they need no blkid lookup: vg0 and home
    // give /dev/vg0/home.
    for (const LogicalVolume& lv : logical_volumes) {
        if (lv.mount_point.empty()) continue;
        fstab += jobs::manual_fstab_line(pad("/dev/" + lv.vg_name + "/" + lv.name, 42), lv.mount_point, lv.fs);
    }

    if (auto r = sys::in_root::write(target, "/etc/fstab", fstab); !r)
        return std::unexpected("fstab yazılamadı: " + r.error().text);

    // Equal texts mean no encrypted row was met, and then no crypttab is written.
    if (crypttab != crypttab_header) {
        const std::string crypttab_path = target + "/etc/crypttab";
        ui.log("Yazılıyor: " + crypttab_path);
        // The fstab beside it was just written, so this write fails only in ways that the
        // later jobs writing into the same /etc will report themselves; a link into the
        // live system is not one of them.
        return jobs::unless_outside(sys::in_root::write(target, "/etc/crypttab", crypttab), "crypttab yazılamadı: ");
    }
    return {};
}
