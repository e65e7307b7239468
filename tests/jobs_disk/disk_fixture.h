#pragma once
// What the disk-job tests share: stand-ins for every program the disk jobs start, answers
// for the device checks, and a readable form of the recorded calls.
#include <gtest/gtest.h>

#include <cerrno>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixtures/support/standins.h"
#include "jobs/kernel_view.h"
#include "jobs/partition_jobs.h"

namespace disktest {

// The machine's own tools, looked up once before any test puts its stand-ins first on PATH.
inline std::string real_tool(const std::string& name) {
    static const std::map<std::string, std::string> tools = [] {
        std::map<std::string, std::string> t;
        for (const char* n : {"mkdir", "rm", "ln", "cat"}) t[n] = testsupport::detail::find_tool(n);
        return t;
    }();
    return tools.at(name);
}
inline const std::string kToolsLookedUp = real_tool("cat");

// One recorded call as program followed by its arguments.
using Cmd = std::vector<std::string>;

// A passphrase that must reach cryptsetup's standard input and nothing else.
inline const std::string kSentinel = "S3ntinel pass:phrase!";

// Everything is public, so that tables of cases can arrange the fixture.
class DiskJobTest : public ::testing::Test {
public:
    void SetUp() override {
        for (const char* p : {"lsblk", "swapoff", "umount", "partprobe", "blockdev", "udevadm", "mkfs.fat",
                              "mkfs.ext4", "mkfs.ext3", "mkfs.btrfs", "mkfs.xfs", "mkfs.ntfs", "mkswap", "swapon",
                              "cryptsetup", "pvcreate", "vgcreate", "lvcreate", "mount", "mkdir", "rsync", "pvs",
                              "vgchange", "dmsetup", "wipefs", "mdadm"})
            standins.add(p);
        // parted keeps the table it was asked to make and tells the kernel of each partition,
        // in the /sys of the test; set_table freezes what it prints instead, and the kernel's view.
        standins.add_script("parted", parted_standin());
        // The kernel's view, in a /sys and /proc of our own: by default the disks the tests use
        // have the two partitions of the table above.
        jobs::set_machine_roots(
            {(tmp.path() / "sys").string(), (tmp.path() / "proc").string(), (tmp.path() / "dev").string()});
        std::filesystem::create_directories(tmp.path() / "proc");
        for (const char* disk : {"sda", "sdb", "nvme0n1"}) {
            kernel_partition(disk, 1, 2048, 2048);
            kernel_partition(disk, 2, 4096, 4096);
            disk_size(disk, kDiskBytes);
        }
        // /sys/block names the disks as /sys/class/block does.
        std::filesystem::create_directory_symlink("class/block", tmp.path() / "sys/block");
        jobs::DeviceChecks checks;
        checks.is_block_device = [this](const std::string& p) { return !missing_devices.count(p); };
        checks.path_exists = [this](const std::string& p) { return existing_paths.count(p) > 0; };
        checks.mapping_exists = [this](const std::string& n) { return open_mappings.count(n) > 0; };
        checks.open_exclusive = [this](const std::string& p) { return busy_devices.count(p) ? EBUSY : 0; };
        jobs::set_device_checks(checks);
    }
    void TearDown() override {
        jobs::set_device_checks({});
        jobs::set_machine_roots({});
    }

    // The size of the tests' disks, 100 GiB: room for every layout they make.
    static constexpr std::uint64_t kDiskBytes = 100ull << 30;
    void disk_size(const std::string& disk, std::uint64_t bytes) {
        testsupport::detail::write_file(tmp.path() / "sys/class/block" / disk / "size", std::to_string(bytes / 512) + "\n");
    }

    // What `parted -m ... unit s print` answers from now on, whatever mktable and mkpart did;
    // they no longer change the kernel's view either.
    void set_table(const std::string& text) { testsupport::detail::write_file(table_file(), text); }
    std::filesystem::path table_file() const { return tmp.path() / "parted-print"; }
    // parted goes on making its table, but the kernel's view stays as the test set it up: the
    // kernel was not told, or kept a partition that something holds.
    void freeze_kernel_view() { testsupport::detail::write_file(tmp.path() / "kernel-view-frozen", ""); }

    // A parted that makes the partitions it is given in sectors: mktable forgets the disk's
    // partitions (in its table and the kernel's view), mkpart adds one to both, print lists them.
    std::string parted_standin() const {
        using testsupport::detail::sh_quote;
        const std::string frozen = sh_quote(table_file().string());
        const std::string sys = sh_quote((tmp.path() / "sys/class/block").string());
        const std::string kernel_frozen = sh_quote((tmp.path() / "kernel-view-frozen").string());
        const std::string state = sh_quote(tmp.path().string()) + "/parted-\"$name\"";
        const std::string mkdir = sh_quote(real_tool("mkdir")), rm = sh_quote(real_tool("rm")),
                          ln = sh_quote(real_tool("ln"));
        return "for a; do case \"$a\" in /dev/*) disk=$a ;; esac; done; name=${disk##*/}; case \"$name\" in *[0-9]) p=\"${name}p\" ;; *) p=\"$name\" ;; esac\n"
               // The disk's sector size and length, as the test's /sys gives them.
               "lbs=512; read lbs 2>/dev/null < " + sys + "/\"$name\"/queue/logical_block_size\n"
               "len=0; read len 2>/dev/null < " + sys + "/\"$name\"/size; len=$((len * 512 / lbs)); f=$((lbs / 512))\n"
               "if [ -f " + frozen + " ]; then case \" $* \" in *' print '*) exec " + sh_quote(real_tool("cat")) + " " +
               frozen + " ;; esac; exit 0; fi\n"
               "case \" $* \" in\n"
               "*' print '*)\n"
               "  printf 'BYT;\\n%s:%ss:scsi:%s:%s:gpt:Stand-in disk:;\\n' \"$disk\" \"$len\" \"$lbs\" \"$lbs\"\n"
               "  [ -f " + state + " ] && while read n a b; do printf '%s:%ss:%ss:%ss:::;\\n' \"$n\" \"$a\" \"$b\" "
               "$((b - a + 1)); done < " + state + "\n"
               "  ;;\n"
               "*' mktable '*)\n"
               "  : > " + state + "\n"
               "  [ -f " + kernel_frozen + " ] || for d in " + sys + "/\"$name\"/\"$p\"*; do [ -f \"$d/partition\" ] && " +
               rm + " -rf \"$d\" " + sys + "/\"${d##*/}\"; done\n"
               "  ;;\n"
               "*' mkpart '*)\n"
               "  eval \"a=\\${$(($# - 1))} b=\\${$#}\"; a=${a%s}; b=${b%s}\n"
               "  n=1; while read _ _ _; do n=$((n + 1)); done < " + state + "\n"
               "  echo \"$n $a $b\" >> " + state + "\n"
               "  [ -f " + kernel_frozen + " ] && exit 0\n"
               "  d=" + sys + "/\"$name\"/\"$p$n\"; " + mkdir + " -p \"$d/holders\"\n"
               "  echo \"$n\" > \"$d/partition\"; echo $((a * f)) > \"$d/start\"; echo $(((b - a + 1) * f)) > \"$d/size\"\n"
               "  [ -e " + sys + "/\"$p$n\" ] || " + ln + " -s \"$name/$p$n\" " + sys + "/\"$p$n\"\n"
               "  ;;\n"
               "esac\n"
               "exit 0\n";
    }

    // /sys/class/block entries of a partition as the kernel has them: a directory below the
    // disk's and a link to it by the partition's own name. Returns the partition's name.
    std::string kernel_partition(const std::string& disk, std::uint32_t n, std::uint64_t start, std::uint64_t size,
                                 const std::string& devno = "") {
        namespace fs = std::filesystem;
        const std::string name = jobs::kernel_name(part_path("/dev/" + disk, n));
        const fs::path block = tmp.path() / "sys/class/block";
        const fs::path dir = block / disk / name;
        fs::create_directories(dir / "holders");
        testsupport::detail::write_file(dir / "partition", std::to_string(n) + "\n");
        testsupport::detail::write_file(dir / "start", std::to_string(start) + "\n");
        testsupport::detail::write_file(dir / "size", std::to_string(size) + "\n");
        if (!devno.empty()) testsupport::detail::write_file(dir / "dev", devno + "\n");
        if (!fs::exists(fs::symlink_status(block / name))) fs::create_directory_symlink(fs::path(disk) / name, block / name);
        return name;
    }

    // A device-mapper device `node` named `name` on top of the block device `below`.
    void mapping(const std::string& below, const std::string& node, const std::string& name, const std::string& uuid) {
        namespace fs = std::filesystem;
        const fs::path block = tmp.path() / "sys/class/block";
        fs::create_directories(block / below / "holders" / node);
        fs::create_directories(block / node / "slaves" / below);
        fs::create_directories(block / node / "holders");
        fs::create_directories(block / node / "dm");
        testsupport::detail::write_file(block / node / "dm/name", name + "\n");
        testsupport::detail::write_file(block / node / "dm/uuid", uuid + "\n");
    }

    // An md array `node` over the block devices `members`, in `state` ("clean", "inactive", ...).
    void md_array(const std::vector<std::string>& members, const std::string& node, const std::string& state = "clean") {
        namespace fs = std::filesystem;
        const fs::path block = tmp.path() / "sys/class/block";
        for (const auto& m : members) {
            fs::create_directories(block / m / "holders" / node);
            fs::create_directories(block / node / "slaves" / m);
        }
        fs::create_directories(block / node / "holders");
        fs::create_directories(block / node / "md");
        testsupport::detail::write_file(block / node / "md/array_state", state + "\n");
    }

    // The table of the kernel's default view above, as parted prints it.
    static constexpr const char* kAgreeingTable = "BYT;\n"
                                                  "/dev/sdx:1000000s:scsi:512:512:gpt:Stand-in disk:;\n"
                                                  "1:2048s:4095s:2048s:ext4::;\n"
                                                  "2:4096s:8191s:4096s:ext4::;\n";

    // Every recorded call but the unmounts of the disk preparation, whose number depends on
    // which device nodes this machine happens to have.
    std::vector<Cmd> commands(const std::set<std::string>& skip = {"umount"}) const {
        std::vector<Cmd> r;
        for (const auto& c : standins.calls()) {
            if (skip.count(c.program)) continue;
            Cmd cmd{c.program};
            cmd.insert(cmd.end(), c.args.begin(), c.args.end());
            r.push_back(cmd);
        }
        return r;
    }

    // The sentinel appears in no argument, no log line, and in no standard input but
    // cryptsetup's.
    void expect_secret_kept() {
        for (const auto& c : standins.calls()) {
            for (const auto& a : c.args) EXPECT_EQ(a.find(kSentinel), std::string::npos) << c.program;
            if (c.program != "cryptsetup") {
                EXPECT_EQ(c.stdin_data.find(kSentinel), std::string::npos) << c.program;
            }
        }
        for (const auto& l : watcher.logs()) EXPECT_EQ(l.find(kSentinel), std::string::npos) << l;
    }

    testsupport::Standins standins;
    testsupport::FakeSleeper sleeper;
    testsupport::CollectingUi watcher;
    testsupport::TempDir tmp;
    std::set<std::string> missing_devices;
    std::set<std::string> existing_paths;
    std::set<std::string> open_mappings;
    std::set<std::string> busy_devices;  // the kernel refuses to open these exclusively
};

// The calls of the disk preparation for a disk whose lsblk listing names `parts`.
inline std::vector<Cmd> preparation(const std::string& disk, const std::vector<std::string>& parts) {
    std::vector<Cmd> r{{"lsblk", "-o", "NAME,TYPE", "-l", "--noheadings", disk}, {"swapoff", disk}};
    for (const auto& p : parts) r.push_back({"swapoff", "/dev/" + p});
    r.push_back({"partprobe", disk});
    r.push_back({"udevadm", "settle", "--timeout=10"});
    return r;
}

// The re-read of the new table, and the read-back that the kernel's view is checked against.
inline std::vector<Cmd> reread(const std::string& disk) {
    return {{"partprobe", disk},
            {"blockdev", "--rereadpt", disk},
            {"udevadm", "settle", "--timeout=10"},
            {"parted", "-s", "-m", disk, "unit", "s", "print"}};
}

// The old signatures wiped off each new partition before anything is written on it.
inline std::vector<Cmd> wipe(const std::vector<std::string>& devices) {
    std::vector<Cmd> r;
    for (const auto& d : devices) r.push_back({"wipefs", "-a", d});
    return r;
}
inline std::vector<std::string> wipe_logs(const std::vector<std::string>& devices) {
    std::vector<std::string> r;
    for (const auto& d : devices) r.push_back("wipefs -a " + d);
    return r;
}

inline std::vector<Cmd> concat(std::initializer_list<std::vector<Cmd>> parts) {
    std::vector<Cmd> r;
    for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

}  // namespace disktest
