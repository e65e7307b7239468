#pragma once
// A machine for the rescue page that mounts nothing: a mount table kept in a file the page
// reads as its mountinfo, a mount program that stacks mounts in it as the kernel would, and
// lsblk answering from fixtures. Other programs go to `others` (stand-ins on PATH, or a
// runner of the test's own); every call, answered here or passed on, is recorded in order.
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures/support/process_results.h"
#include "pages/rescue/rescue_model.h"
#include "sys/mountinfo.h"

namespace rescue_test {

using Args = std::vector<std::string>;
using Env = std::vector<std::pair<std::string, std::string>>;

// lsblk -o PATH,FSTYPE,MOUNTPOINT -l -n on a machine with a plain partition, an LVM volume
// and file systems the page does not offer.
inline constexpr const char* kListing =
    "/dev/sda\n"
    "/dev/sda1 vfat /boot/efi\n"
    "/dev/sda2 ext4 /run/media/disk\n"
    "/dev/nvme0n1\n"
    "/dev/nvme0n1p3 LVM2_member\n"
    "/dev/mapper/vg0-root ext4\n"
    "/dev/sdc btrfs\n";

// lsblk -J -l -o KNAME,PKNAME,PATH for the same machine, plus a LUKS mapping and a volume
// spread over two disks (listed once under each of its parents).
inline constexpr const char* kTree = R"({
   "blockdevices": [
      {"kname": "sda", "pkname": null, "path": "/dev/sda"},
      {"kname": "sda1", "pkname": "sda", "path": "/dev/sda1"},
      {"kname": "sda2", "pkname": "sda", "path": "/dev/sda2"},
      {"kname": "dm-1", "pkname": "sda2", "path": "/dev/mapper/cryptroot"},
      {"kname": "nvme0n1", "pkname": null, "path": "/dev/nvme0n1"},
      {"kname": "nvme0n1p3", "pkname": "nvme0n1", "path": "/dev/nvme0n1p3"},
      {"kname": "dm-0", "pkname": "nvme0n1p3", "path": "/dev/mapper/vg0-root"},
      {"kname": "sdb", "pkname": null, "path": "/dev/sdb"},
      {"kname": "sdb1", "pkname": "sdb", "path": "/dev/sdb1"},
      {"kname": "dm-2", "pkname": "sda1", "path": "/dev/mapper/big-data"},
      {"kname": "dm-2", "pkname": "sdb1", "path": "/dev/mapper/big-data"},
      {"kname": "sdc", "pkname": null, "path": "/dev/sdc"}
   ]
})";

// Device paths as names only: the test's devices do not exist on this machine.
inline rescue::DeviceIdentity by_name(const std::string& path) { return {{}, {path}}; }

class FakeMachine {
public:
    struct Call {
        std::string program;
        Args args;
        Env env;
    };

    explicit FakeMachine(std::filesystem::path file) : file_(std::move(file)) {
        table_ = {{1, 0, 254, 1, "/", "/", "ext4", "/dev/vda1"}};
        write();
    }

    // What `mount SOURCE POINT` leaves in the kernel's table: a mount on top of what POINT shows.
    void mount(const std::string& source, const std::string& point, const std::string& fstype = "ext4") {
        const auto top = sys::top_mount(table_, point);
        int parent = top ? top->id : 1;
        if (!top) {
            // On the mount that holds the path's directory.
            std::size_t best = 0;
            for (const auto& e : table_)
                if (point.rfind(e.mount_point, 0) == 0 && e.mount_point.size() >= best) {
                    best = e.mount_point.size();
                    parent = e.id;
                }
        }
        table_.push_back({next_id_, parent, 8, static_cast<unsigned>(next_id_), "/", point, fstype, source});
        ++next_id_;
        write();
    }

    rescue::System system(const std::string& root, rescue::Runner others = {}) {
        return rescue::System{runner(std::move(others)), root, file_.string(), by_name};
    }

    std::vector<Call> calls_of(const std::string& program) const {
        std::vector<Call> r;
        for (const auto& c : calls)
            if (c.program == program) r.push_back(c);
        return r;
    }
    // Device mounts only, without the binds.
    std::vector<Args> device_mounts() const {
        std::vector<Args> r;
        for (const auto& c : calls_of("mount"))
            if (c.args.empty() || c.args[0] != "--bind") r.push_back(c.args);
        return r;
    }
    std::vector<std::string> bound() const {
        std::vector<std::string> r;
        for (const auto& c : calls_of("mount"))
            if (!c.args.empty() && c.args[0] == "--bind") r.push_back(c.args.at(1));
        return r;
    }

    std::vector<Call> calls;
    std::string listing = kListing;
    std::string tree = kTree;
    // mount's exit status for a device that is not on the point yet (a device that is there
    // already is refused with 32, as mount does), and whether a 0 shows in the table.
    int mount_status = 0;
    bool mount_lands = true;
    // Binds by special file system: exit status, output, error. Unlisted ones succeed quietly.
    std::map<std::string, std::tuple<int, std::string, std::string>> bind_answers;

private:
    rescue::Runner runner(rescue::Runner others) {
        return [this, others](const std::string& program, const Args& args, const sys::ProcessOptions& options) {
            calls.push_back({program, args, options.env});
            if (program == "lsblk") return testsupport::exited(0, !args.empty() && args[0] == "-J" ? tree : listing);
            if (program == "mount" && args.size() == 3 && args[0] == "--bind") {
                const auto it = bind_answers.find(args[1]);
                if (it == bind_answers.end()) {
                    mount(args[1], args[2], "bind");
                    return testsupport::exited(0);
                }
                const auto& [status, out, err] = it->second;
                if (status == 0) mount(args[1], args[2], "bind");
                return testsupport::exited(status, out, err);
            }
            if (program == "mount" && args.size() == 2) {
                const auto top = sys::top_mount(table_, args[1]);
                if (top && top->source == args[0]) return testsupport::exited(32);
                if (mount_status == 0 && mount_lands) mount(args[0], args[1]);
                return testsupport::exited(mount_status);
            }
            if (others) return others(program, args, options);
            return sys::run_process(program, args, options);
        };
    }

    void write() const {
        std::ofstream out(file_, std::ios::trunc);
        for (const auto& e : table_)
            out << e.id << ' ' << e.parent << ' ' << e.major << ':' << e.minor << ' ' << e.root << ' ' << e.mount_point
                << " rw,relatime shared:1 - " << e.fstype << ' ' << e.source << " rw\n";
    }

    std::filesystem::path file_;
    std::vector<sys::MountEntry> table_;
    int next_id_ = 100;
};

}  // namespace rescue_test
