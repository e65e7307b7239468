#pragma once
// What the disk-job tests share: stand-ins for every program the disk jobs start, answers
// for the device checks, and a readable form of the recorded calls.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../fixtures/support/standins.h"
#include "jobs/partition_jobs.h"

namespace disktest {

// One recorded call as program followed by its arguments.
using Cmd = std::vector<std::string>;

// A passphrase that must reach cryptsetup's standard input and nothing else.
inline const std::string kSentinel = "S3ntinel pass:phrase!";

// Everything is public, so that tables of cases can arrange the fixture.
class DiskJobTest : public ::testing::Test {
public:
    void SetUp() override {
        for (const char* p : {"lsblk", "swapoff", "umount", "partprobe", "blockdev", "udevadm", "parted", "mkfs.fat",
                              "mkfs.ext4", "mkfs.ext3", "mkfs.btrfs", "mkfs.xfs", "mkfs.ntfs", "mkswap", "swapon",
                              "cryptsetup", "pvcreate", "vgcreate", "lvcreate", "mount", "mkdir", "rsync"})
            standins.add(p);
        jobs::DeviceChecks checks;
        checks.is_block_device = [this](const std::string& p) { return !missing_devices.count(p); };
        checks.path_exists = [this](const std::string& p) { return existing_paths.count(p) > 0; };
        checks.mapping_exists = [this](const std::string& n) { return open_mappings.count(n) > 0; };
        jobs::set_device_checks(checks);
    }
    void TearDown() override { jobs::set_device_checks({}); }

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
};

// The calls of the disk preparation for a disk whose lsblk listing names `parts`.
inline std::vector<Cmd> preparation(const std::string& disk, const std::vector<std::string>& parts) {
    std::vector<Cmd> r{{"lsblk", "-o", "NAME,TYPE", "-l", "--noheadings", disk}};
    for (const auto& p : parts) r.push_back({"swapoff", "/dev/" + p});
    r.push_back({"partprobe", disk});
    r.push_back({"udevadm", "settle", "--timeout=10"});
    return r;
}

inline std::vector<Cmd> reread(const std::string& disk) {
    return {{"partprobe", disk}, {"blockdev", "--rereadpt", disk}, {"udevadm", "settle", "--timeout=10"}};
}

inline std::vector<Cmd> concat(std::initializer_list<std::vector<Cmd>> parts) {
    std::vector<Cmd> r;
    for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

}  // namespace disktest
