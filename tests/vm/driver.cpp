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

// The rows, groups and volumes as the manual view and the LVM section store them.
void read_manual_layout(const json& c, GlobalState& st) {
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
        // "➕ VG" makes a group of every "LVM PV" row, with the sum of their sizes.
        VolumeGroup vg;
        vg.name = g.at("name").get<std::string>();
        for (const auto& row : st.custom_partitions) {
            if (row.fs != FsType::LvmPv) continue;
            vg.physical_volumes.push_back(row.device);
            vg.size_mb += row.size_mb;
        }
        st.volume_groups.push_back(vg);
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

// The state the pages leave behind for this case; throws CaseError where a page would not let
// the user go on.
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
    const std::string layout = c.at("layout").get<std::string>();
    if (layout == "automatic") {
        st.auto_partition = true;
        choose_auto_disk(st, *disk, uefi, sys::total_memory_bytes());
        if (!st.disk_choice.plan()) throw CaseError{"no automatic plan for " + disk_path};
        st.disk_choice.plan_choices()->encrypt = value_or(c, "encrypt", false);
        st.disk_choice.plan_choices()->luks_password = value_or<std::string>(c, "luks_password", "");
        if (!auto_layout_complete(st)) throw CaseError{"the automatic view would not go on"};
    } else if (layout == "manual") {
        st.auto_partition = false;
        st.disk_choice.choose(disk_path);
        read_manual_layout(c, st);
        if (auto ok = check_manual_layout(st, uefi); !ok) throw CaseError{"the manual view refuses: " + ok.error()};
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

    // The live medium, where the installer looks for it.
    std::string source = detect_source_dir();
    while (source.size() > 1 && source.back() == '/') source.pop_back();
    if (!fs::exists(source)) testsupport::make_live_root(source, c.at("recorder").get<std::string>());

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
