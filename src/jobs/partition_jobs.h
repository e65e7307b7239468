#pragma once
// The jobs that partition and format the disk: the automatic layout, the manual layout and
// the LVM groups and volumes on top of it. Also the few questions the disk jobs ask of the
// live system's /dev and /sys, kept behind one replaceable seam.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "installer/disk_model.h"
#include "jobs/job.h"
#include "rules/layout_rules.h"
#include "sys/machine.h"

namespace jobs {

// ---- what the disk jobs look up on the live system ---------------------------------------

// Each member answers one question; a member left empty uses the real file-system lookup.
struct DeviceChecks {
    // A block device exists at the path (symbolic links followed).
    std::function<bool(const std::string& path)> is_block_device;
    // Some object of any kind exists at the path (symbolic links followed).
    std::function<bool(const std::string& path)> path_exists;
    // A device-mapper mapping of that name exists (anything at /dev/mapper/NAME).
    std::function<bool(const std::string& name)> mapping_exists;
    // Claims the device exclusively (see ExclusiveClaim): 0, or the errno of the refusal.
    std::function<int(const std::string& path)> open_exclusive;
};
// Replaces the checks for the whole process (tests); set_device_checks({}) restores the real ones.
void set_device_checks(DeviceChecks checks);

bool is_block_device(const std::string& path);
bool path_exists(const std::string& path);
bool mapping_exists(const std::string& name);

// An exclusive claim on a block device, held while the object lives. While a whole disk is
// claimed, nothing can be mounted on it or a partition of it, and no mapping or array built on
// them: the live system's auto-activation cannot take up an old volume group between the last
// look at the disk and the new table. parted still tells the kernel of each partition it adds.
class ExclusiveClaim {
public:
    ExclusiveClaim() = default;
    ExclusiveClaim(int fd, int refusal) : fd_(fd), refusal_(refusal) {}
    ExclusiveClaim(ExclusiveClaim&& other) noexcept;
    ExclusiveClaim& operator=(ExclusiveClaim&& other) noexcept;
    ExclusiveClaim(const ExclusiveClaim&) = delete;
    ExclusiveClaim& operator=(const ExclusiveClaim&) = delete;
    ~ExclusiveClaim() { release(); }

    // 0 while claimed, or the errno of the refusal (EBUSY while anything holds the device or a
    // partition of it).
    int refusal() const { return refusal_; }
    void release();

private:
    int fd_ = -1;
    int refusal_ = 0;
};
ExclusiveClaim claim_exclusive(const std::string& path);

// ---- where the partitions go -------------------------------------------------------------

// The disk as the placement sees it, read from the machine now: its size, geometry and table.
DiskShape disk_shape(const std::string& disk, bool gpt);

// ---- the automatic layout ------------------------------------------------------------------

// Where the automatic plan puts its partitions. Every job of the automatic queue finds them
// again through this one function: EFI is partition 1 when efi_mb is not 0; swap follows it
// (or is partition 1); the root comes last and takes the rest of the disk.
struct AutoLayout {
    bool has_efi = false;
    std::uint32_t swap_number = 1;
    std::uint32_t root_number = 2;
    std::string efi;   // empty without an EFI partition
    std::string swap;
    std::string root;
};
AutoLayout auto_layout(const PartitionPlan& plan);

// The mapping names an encrypted root and a manual row are opened as (kCryptRootName,
// manual_mapping_name), the partition numbers of the manual rows and which rows hold a file
// system of their own are rules the page shares with the jobs: rules/layout_rules.h.

// ---- LUKS ------------------------------------------------------------------------------------

// Who has to open a LUKS container. The installed system's initramfs opens every one; a
// container that holds /boot is opened by GRUB first, whose LUKS2 support reads only PBKDF2
// key slots, so such a container is made with PBKDF2 instead of cryptsetup's default.
enum class LuksOpener { Initramfs, Grub };

// Formats `device` as LUKS2 and opens it as /dev/mapper/<mapping>, logging the two steps.
// The passphrase reaches cryptsetup on its standard input only, as typed, with no line end.
// An existing mapping of that name fails before luksFormat; a failing cryptsetup fails with
// its own text. In demo mode each step only waits 3.0 s.
JobResult luks_format_and_open(const std::string& device, const std::string& mapping,
                               const std::string& passphrase, const UiSender& ui,
                               LuksOpener opener = LuksOpener::Initramfs);

// The arguments of luksFormat for `device`; the key comes from standard input.
std::vector<std::string> luks_format_arguments(const std::string& device, LuksOpener opener);

// Whether GRUB has to open this manual row to boot: an encrypted row mounted at "/boot", or
// the encrypted root when no row of the layout is mounted at "/boot".
bool grub_opens_row(const CustomPartition& row, const std::vector<CustomPartition>& rows);

// The error text for a mapping name that is already in use.
std::string mapping_in_use_text(const std::string& mapping);

// ---- LVM -------------------------------------------------------------------------------------

// The arguments of pvcreate for a physical volume on a disk of this geometry: its data starts
// where the layout rules count it from (lvm_data_alignment, no offset), whatever lvm.conf says.
std::vector<std::string> pvcreate_arguments(const std::string& device, const sys::DiskGeometry& geometry);

}  // namespace jobs

// ---- jobs ------------------------------------------------------------------------------------

// Wipes plan.disk and lays out the automatic plan (EFI, swap, root), formats it, turns the
// swap on and, when asked, puts the root into LUKS2 as "cryptroot".
// Built by build_full_job_queue with the plan itself.
class PartitionJob : public Job {
public:
    explicit PartitionJob(PartitionPlan plan);
    std::string name() const override { return "job_partition"; }
    JobResult run(const UiSender& ui) override;

    PartitionPlan plan;
};

// Gives `disk` a new table and one partition per row of the manual layout, in list order
// (an FsType::LvmLv row gets none), then encrypts and formats each row. Every row's device
// must be the partition this job creates for it; that is checked before the disk is touched.
// Built by build_custom_job_queue with the disk and the rows.
class CustomPartitionJob : public Job {
public:
    CustomPartitionJob(std::string disk, std::vector<CustomPartition> partitions,
                       sys::Firmware firmware = sys::Firmware::Bios);
    std::string name() const override { return "job_custom_partition"; }
    JobResult run(const UiSender& ui) override;

    std::string disk;
    std::vector<CustomPartition> partitions;
    sys::Firmware firmware;  // GPT for UEFI, MBR ("msdos") for BIOS
};

// Creates the volume groups and logical volumes of the manual layout and formats the volumes.
// Built by build_custom_job_queue with both lists (queued also when both are empty).
class SetupLvmJob : public Job {
public:
    SetupLvmJob(std::vector<VolumeGroup> volume_groups, std::vector<LogicalVolume> logical_volumes);
    std::string name() const override { return "job_setup_lvm"; }
    JobResult run(const UiSender& ui) override;

    std::vector<VolumeGroup> volume_groups;
    std::vector<LogicalVolume> logical_volumes;
};
