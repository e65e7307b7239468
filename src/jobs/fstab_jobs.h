#pragma once
// The jobs that write the new system's /etc/fstab and, where something is encrypted,
// its /etc/crypttab.
#include <optional>
#include <string>
#include <vector>

#include "installer/disk_model.h"
#include "jobs/job.h"

// Writes the automatic layout's two tables from UUIDs already read. Never queued:
// FstabFromBlkidJob builds one and runs it as its last step.
class GenerateFstabJob : public Job {
public:
    GenerateFstabJob(std::string target, std::string root_uuid, std::string swap_uuid,
                     std::optional<std::string> efi_uuid, bool encrypted);
    std::string name() const override { return "job_fstab"; }
    JobResult run(const UiSender& ui) override;

    // The file contents, exactly as written.
    std::string fstab_text() const;
    std::string crypttab_text() const;

    std::string target;
    std::string root_uuid;  // of the LUKS container when the root is encrypted
    std::string swap_uuid;
    std::optional<std::string> efi_uuid;  // absent without an EFI partition
    bool encrypted = false;
};

// Reads the UUIDs of the automatic layout's partitions (root, swap, then EFI) and writes the
// tables through GenerateFstabJob. Built by build_full_job_queue with a copy of the plan and
// the target root.
class FstabFromBlkidJob : public Job {
public:
    FstabFromBlkidJob(PartitionPlan plan, std::string target);
    std::string name() const override { return "job_fstab"; }
    JobResult run(const UiSender& ui) override;

    PartitionPlan plan;
    std::string target;
};

// Writes the manual layout's tables with aligned columns: one line per row with a mount
// point (LVM physical volumes excepted), then the logical volumes by their device paths; the
// encrypted rows also go into /etc/crypttab. Built by build_custom_job_queue with the rows,
// the logical volumes and the target root.
class FstabFromCustomPartitionsJob : public Job {
public:
    FstabFromCustomPartitionsJob(std::vector<CustomPartition> partitions, std::vector<LogicalVolume> logical_volumes,
                                 std::string target);
    std::string name() const override { return "job_fstab"; }
    JobResult run(const UiSender& ui) override;

    std::vector<CustomPartition> partitions;
    std::vector<LogicalVolume> logical_volumes;
    std::string target;
};

namespace jobs {

// One line of the manual table: device column as given (already padded), then mount point,
// type, options, dump and pass by the file system, each column padded to its width.
std::string manual_fstab_line(const std::string& device_column, const std::string& mount_point, FsType fs);


}  // namespace jobs
