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
// removes only what lies on the target's own file systems (sys::in_root::remove): the
// root's and those of the layout, such as a separate /var. Never fails.
class CleanupLiveJob final : public Job {
public:
    explicit CleanupLiveJob(std::string target);
    std::string name() const override { return "job_cleanup_live"; }
    JobResult run(const UiSender& ui) override;

    std::string target;
};
