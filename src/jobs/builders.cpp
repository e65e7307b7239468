#include "jobs/builders.h"

#include "jobs/helpers.h"

// Placeholder until the jobs land: the queues are empty.
JobQueue build_full_job_queue(PartitionPlan, InstallSettings settings) {
    DEMO_MODE = settings.demo_mode;
    return {};
}

JobQueue build_custom_job_queue(std::string, std::vector<CustomPartition>, std::vector<VolumeGroup>,
                                std::vector<LogicalVolume>, InstallSettings settings) {
    DEMO_MODE = settings.demo_mode;
    return {};
}

JobResult check_install_settings(const InstallSettings&) { return {}; }
JobResult check_auto_layout(const PartitionPlan&) { return {}; }
JobResult check_custom_layout(const std::string&, const std::vector<CustomPartition>&, const std::vector<VolumeGroup>&,
                              const std::vector<LogicalVolume>&) {
    return {};
}
