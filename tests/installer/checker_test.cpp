// The seven system checks, each over inputs of the test's own: memory figures, fake /sys,
// /proc and /dev trees, a stand-in lsblk and loopback sockets.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/support/files.h"
#include "fixtures/support/standins.h"
#include "i18n/i18n.h"
#include "installer/checker.h"

namespace fs = std::filesystem;
using checker::CheckResult;
using checker::CheckStatus;

namespace {

constexpr std::uint64_t GiB = 1ull << 30;

using testsupport::put;

// Texts are compared in English.
class Checks : public ::testing::Test {
protected:
    void SetUp() override { set_current_locale("en"); }
    testsupport::TempDir tmp;
};

// A listening loopback socket on a free port, closed on destruction.
struct Listener {
    int fd = -1;
    int port = 0;
    explicit Listener(int backlog = 8) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, backlog);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
    std::string endpoint() const { return "127.0.0.1:" + std::to_string(port); }
};

// A loopback port on which nobody listens (taken from a socket that is closed again).
std::string closed_endpoint() {
    Listener l;
    std::string e = l.endpoint();
    return e;
}

}  // namespace

// ---- memory -------------------------------------------------------------------------------

TEST_F(Checks, MemoryLimitsCompareBytesAndShowWholeMiB) {
    struct Case {
        std::uint64_t bytes;
        CheckStatus status;
        const char* message;
    } cases[] = {
        {0, CheckStatus::Fail, "0 MB RAM available. Minimum 1 GB required."},
        {GiB - 1, CheckStatus::Fail, "1023 MB RAM available. Minimum 1 GB required."},
        {GiB, CheckStatus::Warn, "1024 MB RAM available. 2 GB or more recommended."},
        {2 * GiB - 1, CheckStatus::Warn, "2047 MB RAM available. 2 GB or more recommended."},
        {2 * GiB, CheckStatus::Pass, "2048 MB RAM available."},
        {UINT64_MAX, CheckStatus::Pass, "17592186044415 MB RAM available."},
    };
    for (const auto& c : cases) {
        CheckResult r = checker::check_memory(c.bytes);
        EXPECT_EQ(r.name, "RAM");
        EXPECT_EQ(r.status, c.status) << c.bytes;
        EXPECT_EQ(r.message, c.message) << c.bytes;
    }
}

TEST_F(Checks, MemoryFigureComesFromMeminfo) {
    put(tmp.path() / "proc/meminfo", "MemTotal:        2097152 kB\nMemFree:          100 kB\n");
    EXPECT_EQ(checker::total_memory_bytes(tmp.path() / "proc"), 2 * GiB);
    put(tmp.path() / "odd/meminfo", "MemFree: 5 kB\nMemTotal: lots kB\n");
    EXPECT_EQ(checker::total_memory_bytes(tmp.path() / "odd"), 0u);
    EXPECT_EQ(checker::total_memory_bytes(tmp.path() / "missing"), 0u);
    // An unreadable meminfo fails the check with 0 MB.
    EXPECT_EQ(checker::check_memory(checker::total_memory_bytes(tmp.path() / "missing")).status, CheckStatus::Fail);
}

// ---- disk space -----------------------------------------------------------------------------

TEST_F(Checks, SizeFieldsAreUnsignedDecimalsWithOptionalPlus) {
    EXPECT_EQ(checker::parse_size("21474836480"), 21474836480ull);
    EXPECT_EQ(checker::parse_size("+512"), 512u);
    EXPECT_EQ(checker::parse_size("18446744073709551615"), UINT64_MAX);
    for (const char* bad : {"", "+", "-", "-5", "++5", "20G", "1 2", "18446744073709551616", " 5", "0x10"})
        EXPECT_FALSE(checker::parse_size(bad)) << bad;
}

TEST_F(Checks, ListingLinesGiveTheLargestRealDisk) {
    struct Case {
        const char* listing;
        std::uint64_t gib;
    } cases[] = {
        {"sda 21474836479\n", 19},                        // one byte short of 20 GiB
        {"sda 10737418240\nsdb 21474836480\n", 20},       // the largest, not the total
        {"loop0 999999999999\nsr0 999999999999\nzram0 999999999999\nram0 999999999999\nvda 10737418240\n", 10},
        {"nvme0n1 32212254720\n", 30},
        {"sda -21474836480\nsdb 20G\nsdc\nsdd +32212254720\n", 30},
        {"sda 536870912\n", 0},
        {"sda 21474836480\r\n", 20},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(checker::largest_listed_disk_gib(c.listing), c.gib) << c.listing;
}

TEST_F(Checks, SysBlockCountsSectorsAndSkipsVirtualOrUnreadableEntries) {
    const fs::path block = tmp.path() / "sys/block";
    put(block / "sda/size", std::to_string(20ull << 21) + "\n");  // 20 GiB in 512-byte sectors
    put(block / "loop0/size", "99999999999\n");
    put(block / "zram0/size", "99999999999\n");
    put(block / "sdb/size", "garbage\n");
    fs::create_directories(block / "sdc");  // no size file
    EXPECT_EQ(checker::largest_sys_block_gib(block), 20u);
    EXPECT_EQ(checker::largest_sys_block_gib(tmp.path() / "nowhere"), 0u);
}

TEST_F(Checks, DiskProbeOrderListingFirstThenSysBlock) {
    const fs::path sys = tmp.path() / "sys";
    put(sys / "block/sda/size", std::to_string(100ull << 21) + "\n");  // 100 GiB
    testsupport::Standins standins;

    // The listing decides when it shows a disk of at least 1 GiB, even a smaller one.
    standins.add("lsblk", "sda 32212254720\nloop0 999999999999\n");
    EXPECT_EQ(checker::largest_disk_gib(checker::run_lsblk, sys), 30u);
    auto calls = standins.calls("lsblk");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-d", "-o", "NAME,SIZE", "-b", "--noheadings"}));

    // A listing with a failing exit status is not believed.
    standins.add("lsblk", "sda 32212254720\n", "lsblk: oops\n", 1);
    EXPECT_EQ(checker::largest_disk_gib(checker::run_lsblk, sys), 100u);

    // Only disks under 1 GiB listed: /sys/block is asked.
    standins.add("lsblk", "sda 536870912\n");
    EXPECT_EQ(checker::largest_disk_gib(checker::run_lsblk, sys), 100u);

    // No lsblk at all.
    auto not_started = [] { return sys::ProcessResult{}; };
    EXPECT_EQ(checker::largest_disk_gib(not_started, sys), 100u);
    EXPECT_EQ(checker::largest_disk_gib(not_started, tmp.path() / "empty"), 0u);
}

TEST_F(Checks, DiskLimits) {
    struct Case {
        std::uint64_t gib;
        CheckStatus status;
        const char* message;
    } cases[] = {
        {0, CheckStatus::Fail, "Maximum disk size is 0 GB. Minimum 10 GB is required for installation."},
        {9, CheckStatus::Fail, "Maximum disk size is 9 GB. Minimum 10 GB is required for installation."},
        {10, CheckStatus::Warn, "10 GB disk available. 20 GB or more recommended."},
        {19, CheckStatus::Warn, "19 GB disk available. 20 GB or more recommended."},
        {20, CheckStatus::Pass, "20 GB disk available."},
    };
    for (const auto& c : cases) {
        CheckResult r = checker::check_disk_space(c.gib);
        EXPECT_EQ(r.name, "Disk Space");
        EXPECT_EQ(r.status, c.status) << c.gib;
        EXPECT_EQ(r.message, c.message) << c.gib;
    }
}

// ---- internet -------------------------------------------------------------------------------

TEST_F(Checks, InternetPassesOnConnectAndWarnsOtherwise) {
    Listener open;
    EXPECT_TRUE(checker::tcp_connects(open.endpoint(), std::chrono::milliseconds(3000)));
    EXPECT_EQ(checker::check_internet(true).status, CheckStatus::Pass);
    EXPECT_EQ(checker::check_internet(true).message, "Internet connection available.");

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(checker::tcp_connects(closed_endpoint(), std::chrono::milliseconds(3000)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));  // refused, not timed out
    EXPECT_EQ(checker::check_internet(false).status, CheckStatus::Warn);

    // Anything but an IPv4 literal and a port is never connected to (no name look-up).
    for (const char* bad : {"", "127.0.0.1", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:+53",
                            "localhost:53", "127.0.0.1:5x", ":53"})
        EXPECT_FALSE(checker::tcp_connects(bad, std::chrono::milliseconds(100))) << bad;
}

TEST_F(Checks, InternetProbeGivesUpAtItsTimeOut) {
    // A listener whose accept queue is full drops further handshakes, so the attempt hangs.
    Listener full(0);
    std::vector<int> queued;
    for (int i = 0; i < 4; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(full.port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        queued.push_back(fd);
    }
    ::usleep(100000);
    const auto start = std::chrono::steady_clock::now();
    const bool connected = checker::tcp_connects(full.endpoint(), std::chrono::milliseconds(400));
    const auto took = std::chrono::steady_clock::now() - start;
    for (int fd : queued) ::close(fd);
    if (connected) GTEST_SKIP() << "this kernel accepted the handshake despite the full queue";
    EXPECT_GE(took, std::chrono::milliseconds(350));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
}

TEST_F(Checks, ProbeAddressIsAnEnvironmentSetting) {
    const char* old = std::getenv("MOLVAR_DNS_PROBE");
    const std::string saved = old ? old : "";
    ::setenv("MOLVAR_DNS_PROBE", "127.0.0.1:5353", 1);
    EXPECT_EQ(checker::dns_probe_endpoint(), "127.0.0.1:5353");
    ::unsetenv("MOLVAR_DNS_PROBE");
    const std::string fallback = checker::dns_probe_endpoint();
    EXPECT_TRUE(fallback.ends_with(":53")) << fallback;
    if (old) ::setenv("MOLVAR_DNS_PROBE", saved.c_str(), 1);
    EXPECT_EQ(checker::Environment::live().dns_probe, checker::dns_probe_endpoint());
}

// ---- boot mode, processor, live medium, NVMe -------------------------------------------------

TEST_F(Checks, BootModeAlwaysPassesWithTheFirmwaresMessage) {
    auto uefi = checker::check_boot_mode(sys::Firmware::Uefi);
    auto bios = checker::check_boot_mode(sys::Firmware::Bios);
    EXPECT_EQ(uefi.status, CheckStatus::Pass);
    EXPECT_EQ(uefi.message, "UEFI mode detected. GPT will be used.");
    EXPECT_EQ(bios.status, CheckStatus::Pass);
    EXPECT_EQ(bios.message, "BIOS/Legacy mode detected. MBR will be used.");
    EXPECT_EQ(bios.name, "Boot Mode");
}

TEST_F(Checks, ProcessorWarnsWithoutSse2AndNeverFails) {
    put(tmp.path() / "with/cpuinfo", "flags\t\t: fpu mmx sse sse2 ssse3\n");
    put(tmp.path() / "without/cpuinfo", "flags\t\t: fpu mmx sse\n");
    EXPECT_EQ(checker::check_cpu(tmp.path() / "with").status, CheckStatus::Pass);
    EXPECT_EQ(checker::check_cpu(tmp.path() / "without").status, CheckStatus::Warn);
    EXPECT_EQ(checker::check_cpu(tmp.path() / "missing").status, CheckStatus::Warn);
    EXPECT_EQ(checker::check_cpu(tmp.path() / "without").message,
              "x86_64 but SSE2 support not detected. Some packages may not work.");
}

TEST_F(Checks, LiveImageIsLookedForInOnePlaceOnly) {
    struct Case {
        bool bootmnt, bootmnt_image, cdrom_image;
        CheckStatus status;
    } cases[] = {
        {true, true, false, CheckStatus::Pass},
        {true, false, true, CheckStatus::Fail},  // /bootmnt wins even when empty
        {false, false, true, CheckStatus::Pass},
        {false, false, false, CheckStatus::Fail},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path root = tmp.path() / ("live" + std::to_string(n++));
        fs::create_directories(root);
        if (c.bootmnt) fs::create_directories(root / "bootmnt");
        if (c.bootmnt_image) put(root / "bootmnt/vorna/vorna.sqfs", "img");
        if (c.cdrom_image) put(root / "mnt/cdrom/vorna/vorna.sqfs", "img");
        auto r = checker::check_live_system(root);
        EXPECT_EQ(r.status, c.status) << root;
        EXPECT_EQ(r.name, "Live System");
        EXPECT_EQ(r.message, c.status == CheckStatus::Pass ? "Live environment verified."
                                                           : translate("check_live_fail"));
    }
}

TEST_F(Checks, NvmeAlwaysPassesDeviceFirstThenDriver) {
    const fs::path dev = tmp.path() / "dev", proc = tmp.path() / "proc";
    fs::create_directories(dev);
    put(dev / "sda", "");
    put(proc / "modules", "nvme_core 200704 1 nvme, Live 0x0\nnvme,fabrics 1 0 - Live 0x0\n");
    EXPECT_EQ(checker::check_nvme(dev, proc).message, "No NVMe disk detected. Using SATA/virtio.");
    put(proc / "modules", "nvme 57344 0 - Live 0x0\nnvme_core 200704 1 nvme, Live 0x0\n");
    EXPECT_EQ(checker::check_nvme(dev, proc).message, "NVMe driver loaded (no device).");
    put(dev / "nvme-fabrics", "");  // no disk, but the name decides
    EXPECT_EQ(checker::check_nvme(dev, proc).message, "NVMe disk(s) detected and driver loaded.");
    EXPECT_EQ(checker::check_nvme(tmp.path() / "nodev", tmp.path() / "noproc").message,
              "No NVMe disk detected. Using SATA/virtio.");
    EXPECT_EQ(checker::check_nvme(dev, proc).status, CheckStatus::Pass);
}

// ---- all seven --------------------------------------------------------------------------------

TEST_F(Checks, RunAllGivesSevenResultsInTheFixedOrder) {
    const fs::path root = tmp.path();
    put(root / "proc/cpuinfo", "flags : sse2\n");
    put(root / "proc/modules", "");
    put(root / "sys/block/vda/size", std::to_string(15ull << 21) + "\n");
    fs::create_directories(root / "dev");
    checker::Environment env;
    env.machine = {(root / "sys").string(), (root / "proc").string(), (root / "dev").string(), root.string()};
    env.memory_bytes = 4 * GiB;
    env.list_disks = [] { return sys::ProcessResult{}; };
    env.dns_probe = closed_endpoint();
    auto results = checker::run_all(env);
    ASSERT_EQ(results.size(), 7u);
    const char* names[] = {"RAM", "Disk Space", "Internet", "Boot Mode", "CPU Architecture", "Live System",
                           "NVMe Support"};
    const CheckStatus statuses[] = {CheckStatus::Pass, CheckStatus::Warn, CheckStatus::Warn, CheckStatus::Pass,
                                    CheckStatus::Pass, CheckStatus::Fail, CheckStatus::Pass};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(results[i].name, names[i]);
        EXPECT_EQ(results[i].status, statuses[i]) << names[i];
    }
    EXPECT_EQ(static_cast<int>(CheckStatus::Pass), 0);
    EXPECT_EQ(static_cast<int>(CheckStatus::Warn), 1);
    EXPECT_EQ(static_cast<int>(CheckStatus::Fail), 2);
}

TEST_F(Checks, TextsFollowTheCurrentLanguage) {
    set_current_locale("tr");
    EXPECT_EQ(checker::check_memory(GiB).message, "1024 MB RAM mevcut. 2 GB veya üzeri önerilir.");
    EXPECT_EQ(checker::check_disk_space(20).name, "Disk Alanı");
}

TEST_F(Checks, LiveRunOnThisMachineStaysOnLoopback) {
    // The test environment points the probe at 127.0.0.1; the whole run stays short.
    ASSERT_TRUE(std::string(std::getenv("MOLVAR_DNS_PROBE") ? std::getenv("MOLVAR_DNS_PROBE") : "")
                    .starts_with("127.0.0.1:"))
        << "run through CTest, which sets MOLVAR_DNS_PROBE";
    testsupport::Standins standins;
    standins.add("lsblk", "sda 64424509440\n");
    const auto start = std::chrono::steady_clock::now();
    auto results = checker::run_all();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    ASSERT_EQ(results.size(), 7u);
    EXPECT_EQ(results[1].message, "60 GB disk available.");
    EXPECT_EQ(results[2].status, CheckStatus::Warn);
}
