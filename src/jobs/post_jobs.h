#pragma once
// After the bootloader: the display manager, the distribution's post-install tools, extra
// packages and the removal of what the live medium left in the copy.
#include <string>
#include <vector>

#include "jobs/job.h"

// ConfigureDisplayManagerJob("/mnt", "sddm", "ayse", "plasma", autologin): "sddm",
// "lightdm" and "gdm" are known; any other name only logs a warning.
class ConfigureDisplayManagerJob final : public Job {
public:
    ConfigureDisplayManagerJob(std::string target, std::string display_manager, std::string username,
                               std::string desktop, bool autologin);
    std::string name() const override { return "job_display_manager"; }
    JobResult run(const UiSender& ui) override;

    std::string target;
    std::string display_manager;
    std::string username;
    std::string desktop;
    bool autologin;
};

// RunNuvekJob("/mnt"): vorna configure-pending in the target. Never fails.
class RunNuvekJob final : public Job {
public:
    explicit RunNuvekJob(std::string target);
    std::string name() const override { return "job_nuvek"; }
    JobResult run(const UiSender& ui) override;

    std::string target;
};

// RunLdconfigJob("/mnt"): ldconfig in the target. Never fails.
class RunLdconfigJob final : public Job {
public:
    explicit RunLdconfigJob(std::string target);
    std::string name() const override { return "job_ldconfig"; }
    JobResult run(const UiSender& ui) override;

    std::string target;
};

// UpdateEnvironmentJob("/mnt"): update-environment in the target. Never fails.
class UpdateEnvironmentJob final : public Job {
public:
    explicit UpdateEnvironmentJob(std::string target);
    std::string name() const override { return "job_update_env"; }
    JobResult run(const UiSender& ui) override;

    std::string target;
};

// InstallExtraPackagesJob("/mnt", {"office", "games"}): the packages of the chosen groups,
// each handed to vorna install as an argument of its own. Never fails.
class InstallExtraPackagesJob final : public Job {
public:
    InstallExtraPackagesJob(std::string target, std::vector<std::string> groups);
    std::string name() const override { return "job_netinstall"; }
    JobResult run(const UiSender& ui) override;

    std::string target;
    std::vector<std::string> groups;
};

// The packages of the chosen groups, in the groups' fixed order; unknown names are ignored.
std::vector<std::string> extra_package_list(const std::vector<std::string>& groups);

// CleanupLiveJob("/mnt"): removes the live medium's leftovers and the installer's menu
// entries. It runs while the live system's /run is still bound into the target, so it
// never crosses a mount point: a path that lies on another mount than the target root is
// left alone, and a tree is removed only as far as it stays on that mount. Never fails.
class CleanupLiveJob final : public Job {
public:
    explicit CleanupLiveJob(std::string target);
    std::string name() const override { return "job_cleanup_live"; }
    JobResult run(const UiSender& ui) override;

    std::string target;
};

namespace jobs {

// Removes `rel` (a tree or a single entry) below `root` without following a symbolic
// link and without crossing a mount point; what lies on another mount stays. Returns
// false when something could not be removed or was left because of a mount.
bool remove_on_target_mount(const std::string& root, const std::string& rel);

}  // namespace jobs
