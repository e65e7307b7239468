#pragma once
// Every answer and every piece of progress of one installation.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "branding.h"
#include "installer/disk_model.h"

// The disk the installation goes to, and the automatic plan for it. The plan always speaks for
// the chosen disk: choosing another disk drops it, and a plan is only kept together with its
// disk, so the pages, the summary and the installation can never name two disks.
class DiskChoice {
public:
    // The chosen disk's device path; none before one is chosen.
    const std::optional<std::string>& path() const { return path_; }
    bool is(std::string_view path) const { return path_ && *path_ == path; }
    // The automatic plan; none before one is made, or when the disk cannot hold one.
    const std::optional<PartitionPlan>& plan() const { return plan_; }

    // What of the plan the automatic view lets the user change; none without a plan.
    struct PlanChoices {
        bool& encrypt;
        std::string& luks_password;
    };
    std::optional<PlanChoices> plan_choices() {
        if (!plan_) return std::nullopt;
        return PlanChoices{plan_->encrypt, plan_->luks_password};
    }

    // Chooses `path`; a plan made for another disk goes.
    void choose(const std::string& path) {
        path_ = path;
        if (plan_ && plan_->disk != path) plan_.reset();
    }
    // Chooses `path` with the plan made for it (none: the disk cannot hold one).
    void choose(const std::string& path, std::optional<PartitionPlan> plan) {
        path_ = path;
        plan_ = std::move(plan);
        if (plan_) plan_->disk = path;
    }

private:
    std::optional<std::string> path_;
    std::optional<PartitionPlan> plan_;
};

struct GlobalState {
    std::string language = "tr";
    std::string timezone = "Europe/Istanbul";
    DiskChoice disk_choice;
    std::vector<CustomPartition> custom_partitions;
    std::vector<VolumeGroup> volume_groups;
    std::vector<LogicalVolume> logical_volumes;
    std::string keyboard_layout = "tr";
    std::string keyboard_variant;
    std::string username;
    std::string user_password;
    std::string user_password_confirm;
    std::string hostname;
    std::size_t current_step = 0;
    std::vector<DiskInfo> disks;
    float install_progress = 0.0f;
    std::vector<std::string> log_lines;
    std::string boot_device;
    std::string grub_password;
    std::string kernel_params;
    std::string root_password;
    std::string root_password_confirm;
    std::string display_manager = "sddm";
    std::string desktop;
    std::string wifi_password;
    std::string http_proxy;
    std::string https_proxy;
    std::string ftp_proxy;
    std::uint32_t grub_timeout = 5;
    std::int32_t year = 2026;
    std::uint32_t month = 5;
    std::uint32_t day = 26;
    std::uint32_t hour = 12;
    std::uint32_t minute = 0;
    bool auto_partition = true;
    bool demo_mode = false;
    bool dark_mode = true;
    bool rescue_mode = false;
    bool license_accepted = false;
    bool autologin = true;
    bool use_ntp = true;
    std::vector<std::string> extra_packages;
    std::map<std::string, std::string> slide_icons;
    std::string logo_dark_uri;
    std::string logo_light_uri;
    std::vector<SlideItem> slide_items;

    // A fresh record; the desktop comes from XDG_CURRENT_DESKTOP (trimmed, lower-cased, "plasma").
    static GlobalState make_default();

    GlobalState() = default;
    GlobalState(GlobalState&&) = default;
    GlobalState& operator=(GlobalState&&) = default;
    // The record is never copied: the installation thread gets a snapshot of what it needs.
    GlobalState(const GlobalState&) = delete;
    GlobalState& operator=(const GlobalState&) = delete;
};

// The desktop default from the raw value of XDG_CURRENT_DESKTOP (absent when unset).
std::string default_desktop(const char* xdg_current_desktop);

// Number of pages in the wizard; index n-2 is the execution page, n-1 the finish page.
inline constexpr std::size_t kPageCount = 12;
