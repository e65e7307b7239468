// The installation of one virtual-machine case, as the window makes it, without a window: the
// answers of a case file go into the shared state the way the pages put them there (the disk
// from the machine's own disk list, the automatic plan as the partitioning page makes it, the
// manual layout checked by the page's rule), and the window's request runs through the one
// installation attempt. The live system it copies is built first, where the installer looks for it.
//
//   molvar-vm-driver CASE.json
//
// Every log line of the run goes to standard output and to the case's log file; the last line
// is "RESULT: done", "RESULT: error: <text>" or "RESULT: ended without an end message". Exit
// status 0 when the run finished, 1 when it failed, 2 when the case cannot be run at all.
//
// Each volume group is printed as the LVM section shows its size ("GROUP vg0: 6072 MB"). With
// "dry_run" the driver stops there. With "expect": "refused" the page must refuse the layout
// ("PAGE: <its reason>"); the request is then made all the same, the automatic one with the plan
// the page would have made were the disk no obstacle, so that the check before the first job
// is seen to refuse it too. "live_extra_mb" adds a sparse file of that size to the live system.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../fixtures/support/live_root.h"
#include "installer/global_state.h"
#include "jobs/helpers.h"
#include "pages/execution/execution_model.h"
#include "pages/partition/manual_layout.h"
#include "pages/partition/partition_model.h"
#include "sys/meminfo.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct CaseError {
    std::string text;
};

FsType fs_type(const std::string& label) {
    for (FsType f : kAllFsTypes)
        if (to_string(f) == label) return f;
    throw CaseError{"unknown file system \"" + label + "\""};
}

template <typename T>
T value_or(const json& j, const char* key, T fallback) {
    return j.contains(key) ? j.at(key).get<T>() : fallback;
}

// The rows, groups and volumes as the manual view and the LVM section store them, the groups
// sized as the section makes them.
void read_manual_layout(const json& c, GlobalState& st, bool uefi) {
    for (const json& r : c.at("partitions")) {
        CustomPartition row;
        row.device = r.at("device").get<std::string>();
        row.mount_point = value_or<std::string>(r, "mount_point", "");
        row.size_mb = value_or<std::uint64_t>(r, "size_mb", 0);
        row.fs = fs_type(r.at("fs").get<std::string>());
        row.encrypt = value_or(r, "encrypt", false);
        row.luks_password = value_or<std::string>(r, "luks_password", "");
        st.custom_partitions.push_back(row);
    }
    for (const json& g : c.value("volume_groups", json::array())) {
        // "➕ VG" makes a group of every "LVM PV" row.
        auto vg = make_volume_group(g.at("name").get<std::string>(), st.custom_partitions, page_layout_facts(st, uefi));
        if (!vg) throw CaseError{"a volume group without a name"};
        st.volume_groups.push_back(*vg);
    }
    for (const json& l : c.value("logical_volumes", json::array())) {
        LogicalVolume lv;
        lv.name = l.at("name").get<std::string>();
        lv.vg_name = l.at("vg_name").get<std::string>();
        lv.mount_point = value_or<std::string>(l, "mount_point", "");
        lv.size_mb = value_or<std::uint64_t>(l, "size_mb", 0);
        lv.fs = fs_type(l.at("fs").get<std::string>());
        st.logical_volumes.push_back(lv);
    }
}

// The plan the automatic view would make for `disk` were its size no obstacle to the table.
PartitionPlan plan_past_the_page(const DiskInfo& disk, bool uefi) {
    PartitionPlan plan;
    plan.disk = disk.path;
    plan.efi_mb = uefi ? kEfiMb : 0;
    plan.swap_mb = swap_mb_for_memory(sys::total_memory_bytes());
    plan.root_mb = (disk.size_bytes >> 20) - plan.efi_mb - plan.swap_mb - kReserveMb;
    plan.table_type = uefi ? PartitionTableType::Gpt : PartitionTableType::Mbr;
    return plan;
}

// The state the pages leave behind for this case; throws CaseError where a page would not let
// the user go on, and where it lets the user go on although the case expects it to refuse.
GlobalState state_for(const json& c) {
    GlobalState st = GlobalState::make_default();
    st.demo_mode = false;
    st.language = value_or<std::string>(c, "language", "tr");
    st.disks = discover_disks();
    const std::string disk_path = c.at("disk").get<std::string>();
    const DiskInfo* disk = nullptr;
    for (const auto& d : st.disks)
        if (d.path == disk_path) disk = &d;
    if (!disk) throw CaseError{"the partitioning page does not offer " + disk_path};

    const bool uefi = sys::is_uefi(sys::firmware());
    const bool refused = value_or<std::string>(c, "expect", "done") == "refused";
    const std::string layout = c.at("layout").get<std::string>();
    if (layout == "automatic") {
        st.auto_partition = true;
        choose_auto_disk(st, *disk, uefi, sys::total_memory_bytes());
        if (refused) {
            if (st.disk_choice.plan()) throw CaseError{"the automatic view makes a plan for " + disk_path};
            std::cout << "PAGE: " << disk_plan_note(*disk, uefi) << std::endl;
            st.disk_choice.choose(disk_path, plan_past_the_page(*disk, uefi));
        }
        if (!st.disk_choice.plan()) throw CaseError{"no automatic plan for " + disk_path};
        st.disk_choice.plan_choices()->encrypt = value_or(c, "encrypt", false);
        st.disk_choice.plan_choices()->luks_password = value_or<std::string>(c, "luks_password", "");
        if (!auto_layout_complete(st)) throw CaseError{"the automatic view would not go on"};
    } else if (layout == "manual") {
        st.auto_partition = false;
        st.disk_choice.choose(disk_path);
        read_manual_layout(c, st, uefi);
        for (const VolumeGroup& vg : st.volume_groups)
            std::cout << "GROUP " << vg.name << ": " << group_room_mb(vg, st, uefi) << " MB" << std::endl;
        // What the page reads of the machine together with its disks.
        const auto verdict = check_manual_layout(st, uefi, read_existing_groups(DiskSources{}), sys::dev_entries());
        if (refused) {
            if (verdict) throw CaseError{"the manual view accepts the layout"};
            std::cout << "PAGE: " << verdict.error() << std::endl;
        } else if (!verdict) {
            throw CaseError{"the manual view refuses: " + verdict.error()};
        }
    } else {
        throw CaseError{"unknown layout \"" + layout + "\""};
    }

    const json& s = c.at("settings");
    st.username = s.at("username").get<std::string>();
    st.user_password = s.at("user_password").get<std::string>();
    st.hostname = s.at("hostname").get<std::string>();
    st.root_password = value_or<std::string>(s, "root_password", "");
    st.grub_password = value_or<std::string>(s, "grub_password", "");
    st.kernel_params = value_or<std::string>(s, "kernel_params", "");
    st.timezone = value_or<std::string>(s, "timezone", st.timezone);
    st.keyboard_layout = value_or<std::string>(s, "keyboard_layout", st.keyboard_layout);
    st.display_manager = value_or<std::string>(s, "display_manager", st.display_manager);
    st.desktop = value_or<std::string>(s, "desktop", "plasma");
    st.use_ntp = value_or(s, "use_ntp", false);
    st.extra_packages = value_or<std::vector<std::string>>(s, "extra_packages", {});
    return st;
}

int run_case(const json& c) {
    GlobalState st = state_for(c);
    if (value_or(c, "dry_run", false)) return 0;

    // The live medium, where the installer looks for it.
    std::string source = detect_source_dir();
    while (source.size() > 1 && source.back() == '/') source.pop_back();
    if (!fs::exists(source)) testsupport::make_live_root(source, c.at("recorder").get<std::string>());
    // A live system of some size: a sparse file the copy writes whole.
    if (const auto mb = value_or<std::uint64_t>(c, "live_extra_mb", 0); mb != 0) {
        std::ofstream(source + "/usr/share/live-extra.img").close();
        fs::resize_file(source + "/usr/share/live-extra.img", mb << 20);
    }

    std::ofstream log(c.at("log_file").get<std::string>(), std::ios::app);
    auto [sender, receiver] = make_channel<InstallMessage>();
    UiSender ui;
    ui.sender = std::move(sender);
    // The request as the window's page makes it, run as the window's installation thread runs it.
    InstallRequest request = window_request(st, sys::firmware());
    std::thread install([&request, ui = std::move(ui)]() mutable {
        run_attempt(std::move(request), std::move(ui), window_attempt_options(""));
    });

    std::string result = "ended without an end message";
    int status = 1;
    while (auto m = receiver.recv()) {
        if (const auto* l = std::get_if<msg::Log>(&*m)) {
            std::cout << "│ " << l->text << std::endl;
            log << l->text << '\n' << std::flush;
        } else if (std::holds_alternative<msg::Done>(*m)) {
            result = "done";
            status = 0;
        } else if (const auto* e = std::get_if<msg::Error>(&*m)) {
            result = "error: " + e->text;
        }
    }
    install.join();
    std::cout << "RESULT: " << result << std::endl;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: molvar-vm-driver CASE.json\n";
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        if (!in) throw CaseError{std::string("cannot read ") + argv[1]};
        return run_case(json::parse(in));
    } catch (const CaseError& e) {
        std::cerr << "molvar-vm-driver: " << e.text << '\n';
    } catch (const std::exception& e) {
        std::cerr << "molvar-vm-driver: " << e.what() << '\n';
    }
    return 2;
}
