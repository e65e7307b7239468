// Disk discovery, the automatic plan and what the automatic view makes of it.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "i18n/i18n.h"
#include "pages/partition/partition_model.h"

namespace fs = std::filesystem;

namespace {

// The real machine but for its /sys, which is `root`.
sys::MachineRoots sys_at(const std::filesystem::path& root) {
    sys::MachineRoots m;
    m.sys = root.string();
    return m;
}

// Binary units, matching the sizes the tests expect: a disk's size_gb is its bytes shifted right
// by 30, and the plan's sizes are whole counts of 2^20 bytes.
constexpr std::uint64_t kMiB = 1ull << 20;
constexpr std::uint64_t kGiB = 1ull << 30;

// Derives size_gb from the bytes the way discovery is expected to, rounding down: 500107862016 >>
// 30 is 465. The geometry stays at its defaults, so a disk built here equals a discovered one only
// when that one's /sys has no geometry to give.
DiskInfo disk_of(std::string path, std::uint64_t bytes, std::string model = "") {
    return DiskInfo{std::move(path), std::move(model), bytes >> 30, bytes, {}};
}

// For tests that compare translated notes: the locale is set before each of them, so the text does
// not depend on what an earlier test left behind.
class EnglishModel : public ::testing::Test {
protected:
    void SetUp() override { set_current_locale("en"); }
};

// A private directory standing for /sys, removed at the end of the test.
class FakeSysRoot {
public:
    FakeSysRoot() {
        // mkdtemp writes the final name over the X's in place, so it needs this writable string
        // and not a temporary path. Each instance gets a directory of its own.
        std::string tmpl = (fs::temp_directory_path() / "molvar-sys-XXXXXX").string();
        // Throwing here fails the test at once; going on would leave root_ empty and put the fake
        // files somewhere else.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        root_ = tmpl;
        // The block directory exists even before a device is added, so a bare root means "no
        // disks", which differs from the missing directory tested further down.
        fs::create_directories(root_ / "block");
    }
    ~FakeSysRoot() {
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // A device with a "size" file (sector count as text) and, when given, a model file.
    void add(const std::string& name, const std::string& size_text, const std::string* model = nullptr) {
        const fs::path dir = root_ / "block" / name;
        // Creates the device's own directory and "device" below it in one go, so both streams that
        // follow have a place to write.
        fs::create_directories(dir / "device");
        // The text goes in exactly as given, so a test can supply blanks, a line break, a sign or
        // rubbish. The temporary stream closes at the end of the statement, which puts the content
        // on disk before discovery reads it.
        std::ofstream(dir / "size") << size_text;
        // A null pointer leaves the model file out, while a pointer to an empty string creates an
        // empty file. SysBlock tests both cases.
        if (model) std::ofstream(dir / "device" / "model") << *model;
    }
    const fs::path& path() const { return root_; }

private:
    fs::path root_;
};

// Stands in for running lsblk: a test sets the outcome fields first, passes runner() to discovery,
// then reads back the arguments and environment that were recorded.
struct FakeLsblk {
    bool started = true;
    int exit_code = 0;
    std::string out;
    std::vector<std::string> seen_args;
    std::vector<std::pair<std::string, std::string>> seen_env;
    int calls = 0;

    CommandRunner runner() {
        // The lambda holds a pointer to this object and reads its fields when called. The object
        // must therefore outlive the DiskSources that carries the runner, and a field changed
        // after runner() still takes effect.
        return [this](const std::string& program, const std::vector<std::string>& args,
                      const sys::ProcessOptions& options) {
            ++calls;
            // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not
            // compile in a lambda that returns a result.
            EXPECT_EQ(program, "lsblk");
            seen_args = args;
            seen_env = options.env;
            sys::ProcessResult r;
            r.started = started;
            // A run that never started reports -1, so its exit code cannot be taken for the 0 of a
            // success.
            r.exit_code = started ? exit_code : -1;
            r.out = out;
            return r;
        };
    }
};

// ---------------------------------------------------------------------------------------
// lsblk parsing
// ---------------------------------------------------------------------------------------

TEST(LsblkParse, LineTable) {
    // One input line and the disk it should give; path, model and bytes are compared only when
    // kept is true.
    struct Case {
        const char* line;
        bool kept;
        const char* path;
        const char* model;
        std::uint64_t bytes;
    };
    // A line is dropped for its name (prefixes such as sr, loop, zram, ram) or for its size. The
    // size must be a positive decimal number that fits in 64 bits, with at most one leading plus:
    // +8589934592 passes, ++5 and a lone + do not. 2^64 - 1 is the largest accepted value.
    // Whatever follows the size is the model, percent signs included.
    const Case cases[] = {
        {"sda 500107862016 Samsung SSD 860 EVO 500GB", true, "/dev/sda", "Samsung SSD 860 EVO 500GB", 500107862016},
        {"nvme0n1 256060514304", true, "/dev/nvme0n1", "", 256060514304},
        {"sr0 1073741312 DVD", false, "", "", 0},
        {"zram0 4294967296", false, "", "", 0},
        {"loop7 8589934592", false, "", "", 0},
        {"ram0 8589934592", false, "", "", 0},
        {"ramdisk 8589934592", false, "", "", 0},  // the test is a prefix test
        {"srv1 8589934592", false, "", "", 0},
        {"sdb 0 Card Reader", false, "", "", 0},
        {"sdc +8589934592 X", true, "/dev/sdc", "X", 8589934592},
        {"sdd -1 X", false, "", "", 0},
        {"sde abc X", false, "", "", 0},
        {"sdf 12x X", false, "", "", 0},
        {"sdg ++5 X", false, "", "", 0},
        {"sdh + X", false, "", "", 0},
        {"sdi 18446744073709551616 X", false, "", "", 0},  // 2^64 overflows
        {"sdj 18446744073709551615 X", true, "/dev/sdj", "X", 18446744073709551615ull},
        {"sdk", false, "", "", 0},  // no size at all
        // Runs of blanks and tabs, inside and around the model, collapse to single spaces.
        {"  vda \t 21474836480   QEMU    HARDDISK  ", true, "/dev/vda", "QEMU HARDDISK", 21474836480},
        // A no-break space separates words too.
        {"vdb 21474836480 Foo\u00a0Bar", true, "/dev/vdb", "Foo Bar", 21474836480},
        {"vdc 21474836480 Disk 100%s %n", true, "/dev/vdc", "Disk 100%s %n", 21474836480},
        {"", false, "", "", 0},
        {"   ", false, "", "", 0},
    };
    for (const Case& c : cases) {
        const auto disks = parse_lsblk_disks(c.line);
        // Fatal on purpose: disks[0] below may be read only once the count is known to be right.
        ASSERT_EQ(disks.size(), c.kept ? 1u : 0u) << c.line;
        if (!c.kept) continue;
        EXPECT_EQ(disks[0].path, c.path) << c.line;
        EXPECT_EQ(disks[0].model, c.model) << c.line;
        EXPECT_EQ(disks[0].size_bytes, c.bytes) << c.line;
        // Rounded down even at the top of the range: 2^64 - 1 bytes give 2^34 - 1, or 17179869183.
        EXPECT_EQ(disks[0].size_gb, c.bytes >> 30) << c.line;
    }
}

TEST(LsblkParse, WholeOutputKeepsOrderAndCutsCarriageReturns) {
    const std::string out =
        "sda 500107862016 Samsung SSD 860 EVO 500GB\r\n"
        "sr0 1073741312 DVD\r\n"
        "\r\n"
        "nvme0n1 256060514304\r\n"
        "sdb 4294967296 Stick\xff\xfe";  // invalid UTF-8 becomes U+FFFD, no final line break
    const auto disks = parse_lsblk_disks(out);
    // Five lines give three disks: sr0 falls to its name and the blank line has no fields.
    ASSERT_EQ(disks.size(), 3u);
    EXPECT_EQ(disks[0].path, "/dev/sda");
    EXPECT_EQ(disks[0].size_gb, 465u);
    // This line has no model, so the carriage return directly follows the size. Left in place, it
    // would spoil the number and lose the disk.
    EXPECT_EQ(disks[1].path, "/dev/nvme0n1");
    EXPECT_EQ(disks[1].model, "");
    EXPECT_EQ(disks[1].size_gb, 238u);
    // Each invalid byte is replaced separately: 0xFF and 0xFE give two replacement characters, not
    // one for the pair.
    EXPECT_EQ(disks[2].model, "Stick\uFFFD\uFFFD");
}

// ---------------------------------------------------------------------------------------
// Discovery: source choice, size rule, fallback
// ---------------------------------------------------------------------------------------

TEST(DiscoverDisks, RunsLsblkWithFixedArgumentsInTheCLocale) {
    FakeLsblk lsblk;
    lsblk.out = "sda 500107862016 Samsung SSD 860 EVO 500GB\n";
    FakeSysRoot root;
    // The third member stays empty, since finding disks does not need it.
    const auto disks = discover_disks(DiskSources{lsblk.runner(), sys_at(root.path()), {}});
    // The column order matters to the parser, which takes the name, then the size, then the rest
    // of the line. MODEL has to come last because it may contain blanks, and -b gives sizes in
    // plain bytes.
    EXPECT_EQ(lsblk.seen_args, (std::vector<std::string>{"-d", "-o", "NAME,SIZE,MODEL", "-b", "--noheadings"}));
    EXPECT_EQ(lsblk.seen_env, (std::vector<std::pair<std::string, std::string>>{{"LC_ALL", "C"}}));
    ASSERT_EQ(disks.size(), 1u);
    // Compares the whole struct, geometry included: the fake root has no entry for sda, so the
    // defaults are expected.
    EXPECT_EQ(disks[0], disk_of("/dev/sda", 500107862016, "Samsung SSD 860 EVO 500GB"));
}

TEST(DiscoverDisks, SizeRuleAtFourGiB) {
    FakeLsblk lsblk;
    // One byte on either side of the limit: 4294967295 >> 30 is 3 and the disk is dropped,
    // 4294967296 >> 30 is 4 and it stays.
    lsblk.out = "sda 4294967295 Three\nsdb 4294967296 Four\nsdc 10737418240 Ten\n";
    FakeSysRoot root;
    // A large disk that only /sys knows. It must not turn up in the result, because lsblk already
    // gave an answer and the two sources are not merged.
    root.add("sdz", "976773168");
    const auto disks = discover_disks(DiskSources{lsblk.runner(), sys_at(root.path()), {}});
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0].path, "/dev/sdb");
    EXPECT_EQ(disks[0].size_gb, 4u);
    EXPECT_EQ(disks[1].path, "/dev/sdc");
}

TEST(DiscoverDisks, OnlySmallDisksFromLsblkGiveNothingAndSkipTheFallback) {
    FakeLsblk lsblk;
    // A 2 GiB disk is parsed like any other and removed only afterwards by the size rule. The
    // choice of source comes before that rule; in the reverse order the empty list would bring in
    // sda from /sys.
    lsblk.out = "sdb 2147483648 Stick\n";
    FakeSysRoot root;
    root.add("sda", "976773168");
    EXPECT_TRUE(discover_disks(DiskSources{lsblk.runner(), sys_at(root.path()), {}}).empty());
}

TEST(DiscoverDisks, FallsBackToSysBlockWhenLsblkGivesNothing) {
    FakeSysRoot root;
    const std::string model = "  Samsung SSD 860 EVO 500GB\n";
    // /sys counts in 512-byte sectors: 976773168 * 512 = 500107862016 bytes, the same disk lsblk
    // describes in the other tests.
    root.add("sda", "976773168\n", &model);
    FakeLsblk missing, failing, useless;
    missing.started = false;
    failing.exit_code = 1;
    failing.out = "sdb 500107862016 Ignored\n";  // output of a failed run is not read
    // A successful run whose lines are all rejected by name counts as giving nothing, just like a
    // failed one.
    useless.out = "sr0 1073741312 DVD\nloop0 8589934592\n";
    for (FakeLsblk* l : {&missing, &failing, &useless}) {
        const auto disks = discover_disks(DiskSources{l->runner(), sys_at(root.path()), {}});
        ASSERT_EQ(disks.size(), 1u);
        EXPECT_EQ(disks[0], disk_of("/dev/sda", 500107862016, "Samsung SSD 860 EVO 500GB"));
    }
}

// Where parted and LVM will align comes with each disk, read where the installation reads it.
TEST(DiscoverDisks, EachDiskCarriesItsGeometry) {
    FakeLsblk lsblk;
    lsblk.out = "sda 500107862016 Raid Set\nsdb 500107862016 Plain\nsdc 500107862016 Odd\n";
    FakeSysRoot root;
    // Writes one geometry file below the disk's /sys entry. The queue directory is always created,
    // though alignment_offset sits beside it. No size file is needed, as the sizes in this test
    // come from lsblk.
    const auto write = [&](const std::string& disk, const std::string& file, const std::string& text) {
        fs::create_directories(root.path() / "block" / disk / "queue");
        std::ofstream(root.path() / "block" / disk / file) << text;
    };
    write("sda", "queue/logical_block_size", "4096\n");
    write("sda", "queue/minimum_io_size", "65536\n");
    write("sda", "queue/optimal_io_size", "4194304\n");
    write("sda", "alignment_offset", "0\n");
    write("sdc", "queue/logical_block_size", "1000\n");  // no sector size a disk has
    const auto disks = discover_disks(DiskSources{lsblk.runner(), sys_at(root.path()), {}});
    ASSERT_EQ(disks.size(), 3u);
    // In order: logical sector, minimum I/O size, optimal I/O size, alignment offset.
    EXPECT_EQ(disks[0].geometry, (sys::DiskGeometry{4096, 65536, 4194304, 0}));
    // A disk with no geometry files is still listed and gets the default values.
    EXPECT_EQ(disks[1].geometry, sys::DiskGeometry{});
    // 1000 is not accepted as a sector size, so the value falls back to 512 and the disk stays in
    // the list.
    EXPECT_EQ(disks[2].geometry.logical_sector, 512u);
}

TEST(SysBlock, DevicesSizesAndModels) {
    FakeSysRoot root;
    const std::string no_model;
    const std::string spaced = "\tWD Blue  \n";
    root.add("sda", " 976773168 ", &spaced);
    root.add("vdb", "41943040");           // no model file: empty model
    root.add("loop0", "16777216");         // pseudo devices are skipped by name
    root.add("zram0", "16777216");
    root.add("sr0", "16777216");
    root.add("sdc", "0");                  // size 0
    root.add("sdd", "lots");               // unparsable
    root.add("sde", "-8");                 // signed
    root.add("sdf", "+41943040", &no_model);
    fs::create_directories(root.path() / "block" / "sdg");  // no size file at all
    // Read directly, without discover_disks, so this checks the reader's own filtering by name and
    // size.
    auto disks = read_sys_block(root.path());
    // Directory entries come in no fixed order, so the result is sorted by path before it is
    // compared by index.
    std::sort(disks.begin(), disks.end(), [](const DiskInfo& a, const DiskInfo& b) { return a.path < b.path; });
    ASSERT_EQ(disks.size(), 3u);
    EXPECT_EQ(disks[0], disk_of("/dev/sda", 976773168ull * 512, "WD Blue"));
    // A single plus is accepted here as in lsblk's output, and an empty model file reads the same
    // as a missing one. 41943040 sectors make 20 GiB.
    EXPECT_EQ(disks[1], disk_of("/dev/sdf", 41943040ull * 512, ""));
    EXPECT_EQ(disks[2], disk_of("/dev/vdb", 41943040ull * 512, ""));
}

TEST(SysBlock, MissingDirectoryGivesAnEmptyList) {
    FakeLsblk missing;
    missing.started = false;
    const fs::path nowhere = fs::temp_directory_path() / "molvar-no-such-sys-root";
    // A missing block directory must give an empty list and not an exception, because this reader
    // is the last source discovery turns to.
    EXPECT_TRUE(read_sys_block(nowhere).empty());
    EXPECT_TRUE(discover_disks(DiskSources{missing.runner(), sys_at(nowhere), {}}).empty());
}

TEST(SysBlock, FallbackAlsoDropsSmallDisks) {
    FakeLsblk missing;
    missing.started = false;
    FakeSysRoot root;
    // 8388607 * 512 = 4294966784 bytes, which rounds down to 3 GiB; one sector more makes exactly
    // 4.
    root.add("sda", "8388607");  // one sector short of 4 GiB
    root.add("sdb", "8388608");  // exactly 4 GiB
    const auto disks = discover_disks(DiskSources{missing.runner(), sys_at(root.path()), {}});
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0].path, "/dev/sdb");
}

TEST(Firmware, UefiMarkIsAnyEntryUnderFirmware) {
    FakeSysRoot root;
    sys::MachineRoots machine;
    machine.sys = root.path().string();
    // So far the root holds only the block directory; without a firmware entry the answer is Bios.
    EXPECT_EQ(sys::firmware(machine), sys::Firmware::Bios);
    fs::create_directories(root.path() / "firmware");
    // A dangling link still counts: the entry exists.
    fs::create_symlink(root.path() / "nowhere", root.path() / "firmware" / "efi");
    // The link's target is never created, so a check that followed links would still answer Bios
    // here.
    EXPECT_EQ(sys::firmware(machine), sys::Firmware::Uefi);
}

// ---------------------------------------------------------------------------------------
// The plan
// ---------------------------------------------------------------------------------------

TEST(MakePlan, SwapByMemory) {
    // Up to 512 MiB of memory gives 512 of swap, and from there to 2048 swap equals memory. Above
    // that it is half the memory, rounded down and capped at 4096. Swap therefore falls just past
    // the step: 2048 gives 2048, but 2049 gives 1024.
    const std::pair<std::uint64_t, std::uint64_t> table[] = {
        {0, 512},       {1, 512},       {512, 512},     {513, 513},     {1024, 1024}, {2048, 2048},
        {2049, 1024},   {3000, 1500},   {4096, 2048},   {8191, 4095},   {8192, 4096}, {65536, 4096},
    };
    for (auto [memory_mb, swap_mb] : table)
        EXPECT_EQ(swap_mb_for_memory(memory_mb * kMiB), swap_mb) << memory_mb << " MiB";
    // Memory is cut to whole MiB first; the halving works on bytes.
    EXPECT_EQ(swap_mb_for_memory(2048 * kMiB + kMiB - 1), 2048u);
    // Half of 3001 MiB is 1500.5, cut to 1500.
    EXPECT_EQ(swap_mb_for_memory(3001 * kMiB), 1500u);
}

TEST(MakePlan, WorkedPlans) {
    struct Case {
        std::uint64_t disk_bytes;
        std::uint64_t memory_bytes;
        bool uefi;
        bool has_plan;
        std::uint64_t efi, swap, root;
    };
    // The root gets the disk's whole MiB less EFI, swap and a further 512 that stay unassigned, on
    // BIOS too. First case: 476940 - 512 - 4096 - 512 = 471820. A plan needs a root of at least
    // 6144: 11264 - 512 - 4096 - 512 gives exactly that, and one MiB less is refused.
    const Case cases[] = {
        {500107862016, 16 * kGiB, true, true, 512, 4096, 471820},
        {10 * kGiB, 2048 * kMiB, false, true, 0, 2048, 7680},
        {10 * kGiB, 2049 * kMiB, false, true, 0, 1024, 8704},
        {10 * kGiB, 2 * kGiB, true, true, 512, 2048, 7168},
        {10 * kGiB, 16 * kGiB, true, false, 0, 0, 0},   // root would be 5120
        {10 * kGiB, 16 * kGiB, false, false, 0, 0, 0},  // root would be 5632
        {11264 * kMiB, 16 * kGiB, true, true, 512, 4096, 6144},
        {11263 * kMiB, 16 * kGiB, true, false, 0, 0, 0},  // root would be 6143
        {10 * kGiB, 0, false, true, 0, 512, 9216},         // unknown memory: smallest swap
        {10 * kGiB - 1, 512 * kMiB, false, false, 0, 0, 0},  // 9 GiB disk: never
    };
    for (const Case& c : cases) {
        const DiskInfo disk = disk_of("/dev/sda", c.disk_bytes);
        const auto plan = make_plan(disk, c.uefi, c.memory_bytes);
        const std::string where = std::to_string(c.disk_bytes) + " bytes, memory " + std::to_string(c.memory_bytes) +
                                  (c.uefi ? ", UEFI" : ", BIOS");
        ASSERT_EQ(plan.has_value(), c.has_plan) << where;
        // A refused plan has no fields to compare.
        if (!plan) continue;
        EXPECT_EQ(plan->disk, "/dev/sda") << where;
        EXPECT_EQ(plan->efi_mb, c.efi) << where;
        EXPECT_EQ(plan->swap_mb, c.swap) << where;
        EXPECT_EQ(plan->root_mb, c.root) << where;
        // The table type follows the firmware alone, not the size of the disk.
        EXPECT_EQ(plan->table_type, c.uefi ? PartitionTableType::Gpt : PartitionTableType::Mbr) << where;
        // A new plan starts unencrypted and without a passphrase; both are choices made on it
        // later.
        EXPECT_FALSE(plan->encrypt) << where;
        EXPECT_TRUE(plan->luks_password.empty()) << where;
    }
}

// A BIOS machine's MBR table keeps its partitions to the first 2^32 of the disk's sectors, and
// the root runs to the disk's end: a larger disk gets no plan there, and the list says why.
TEST_F(EnglishModel, BiosDiskPastTheMbrTablesEndHasNoPlan) {
    // In the order logical sector, minimum I/O, optimal I/O, alignment offset. Only the sector
    // size moves the table's end in the cases below.
    const sys::DiskGeometry four_k{4096, 4096, 0, 0};
    struct Case {
        std::uint64_t bytes;
        sys::DiskGeometry geometry;
        bool uefi;
        std::string note;  // empty: a plan
    };
    const std::string past = "  ↳ Disk too large for a BIOS machine (an MBR partition table ends at 2048 GB)";
    // The limit is 2^32 sectors: 2 TiB with 512-byte sectors, 16 TiB with 4096-byte ones, shown as
    // 2048 and 16384 GB. A disk 2047 sectors past 2 TiB still fits because the odd sectors do not
    // fill another MiB; 2048 sectors past it make a full MiB and the plan is refused. UEFI uses
    // GPT, so the same 3 TiB disk is fine there.
    const Case cases[] = {
        {3ull << 40, {}, false, past},
        {3ull << 40, {}, true, ""},
        {2ull << 40, {}, false, ""},  // its last sector is the table's last
        // The root ends on the last MiB before the disk's end: that MiB ends with the table.
        {(2ull << 40) + 2047 * 512, {}, false, ""},
        {(2ull << 40) + (1 << 20), {}, false, past},
        {3ull << 40, four_k, false, ""},  // 4096-byte sectors reach 16 TiB
        {(16ull << 40) + (1 << 20), four_k, false,
         "  ↳ Disk too large for a BIOS machine (an MBR partition table ends at 16384 GB)"},
    };
    for (const Case& c : cases) {
        DiskInfo disk = disk_of("/dev/sda", c.bytes);
        disk.geometry = c.geometry;
        const std::string where = std::to_string(c.bytes) + (c.uefi ? " bytes, UEFI" : " bytes, BIOS");
        // The plan, the yes-or-no check and the note must agree in every case, otherwise the list
        // could offer a disk that gets no plan or reject one without a reason.
        EXPECT_EQ(make_plan(disk, c.uefi, 8 * kGiB).has_value(), c.note.empty()) << where;
        EXPECT_EQ(disk_can_hold_plan(disk, c.uefi), c.note.empty()) << where;
        EXPECT_EQ(disk_plan_note(disk, c.uefi), c.note) << where;
    }
    // Too small has its own note, which applies on UEFI as well, unlike the one for the table's
    // end.
    EXPECT_EQ(disk_plan_note(disk_of("/dev/sdb", 9 * kGiB), true), "  ↳ Disk too small (min. 10 GB required)");
}

TEST(MakePlan, NineGiBIsRefusedWhateverTheMemory) {
    // The disk is one byte short of 10 GiB and counts as 9. With no memory known, the root would
    // still get 10239 - 512 - 512 = 9215 MiB, well over its minimum, so it is the disk's own size
    // limit that refuses.
    for (std::uint64_t memory : {0ull, 1ull * kGiB, 64ull * kGiB})
        EXPECT_FALSE(make_plan(disk_of("/dev/sda", 9 * kGiB + kGiB - 1), false, memory)) << memory;
}

// ---------------------------------------------------------------------------------------
// What the automatic view shows
// ---------------------------------------------------------------------------------------

TEST(AutoView, DiskEntryLabels) {
    EXPECT_EQ(disk_entry_label(disk_of("/dev/sda", 500107862016, "Samsung SSD 860 EVO 500GB")),
              "/dev/sda  \u2014  465 GB  (Samsung SSD 860 EVO 500GB)");
    // An unknown model leaves the brackets empty; they are not dropped.
    EXPECT_EQ(disk_entry_label(disk_of("/dev/nvme0n1", 256060514304)), "/dev/nvme0n1  \u2014  238 GB  ()");
    EXPECT_FALSE(disk_can_hold_plan(disk_of("/dev/sdb", 10 * kGiB - 1), false));
    // This check does not take the memory into account, so a yes does not promise a plan: the same
    // 10 GiB disk is refused by make_plan on a machine with 16 GiB, where swap leaves the root too
    // little.
    EXPECT_TRUE(disk_can_hold_plan(disk_of("/dev/sdb", 10 * kGiB), false));
}

TEST(AutoView, TableAndBarOfAUefiPlan) {
    // Must come before translate() below, which looks the root suffix up in the current locale.
    set_current_locale("en");
    const auto plan = make_plan(disk_of("/dev/sda", 500107862016), true, 16 * kGiB);
    ASSERT_TRUE(plan);
    const auto rows = plan_rows(*plan, translate("plan_root_suffix"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].partition, "/dev/sda1  (EFI)");
    EXPECT_EQ(rows[0].fs, "FAT32");
    EXPECT_EQ(rows[0].size, "512 MB");
    EXPECT_EQ(rows[1].partition, "/dev/sda2  (swap)");
    EXPECT_EQ(rows[1].fs, "swap");
    EXPECT_EQ(rows[1].size, "4096 MB");
    // The caller's suffix is appended as it is, with its own leading blank, hence one space here
    // and two in the rows above.
    EXPECT_EQ(rows[2].partition, "/dev/sda3 (root)");
    EXPECT_EQ(rows[2].fs, "ext4");
    // Only the root is shown in GB: 471820 / 1024 = 460.76, rounded to 460.8.
    EXPECT_EQ(rows[2].size, "460.8 GB");

    const auto segs = plan_segments(*plan);
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_EQ(segs[0].label, "EFI");
    EXPECT_EQ(segs[0].rgb, 0x50A0DCu);
    EXPECT_EQ(segs[1].label, "swap");
    EXPECT_EQ(segs[1].rgb, 0xDCA028u);
    EXPECT_EQ(segs[2].label, "/");
    EXPECT_EQ(segs[2].rgb, 0x50BE64u);
    EXPECT_FLOAT_EQ(segs[0].share + segs[1].share + segs[2].share, 1.0f);
    // Shares are taken of the partitions' sum, 512 + 4096 + 471820 = 476428, and not of the disk's
    // 476940 MiB. That way they add up to 1 and fill the bar.
    EXPECT_FLOAT_EQ(segs[0].share, 512.0f / 476428.0f);

    // The bar starts at x = 100 and is 1000 wide. The EFI part's share of about 0.00107 gives it
    // 1.07 px, of which the gap leaves only 0.07 to draw.
    const auto spans = layout_plan_bar(segs, 100.0f, 1000.0f);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_FLOAT_EQ(spans[0].x0, 100.0f);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        EXPECT_NEAR(spans[i].x1 - spans[i].x0, segs[i].share * 1000.0f - 1.0f, 1e-3) << i;  // 1 px gap after each
        if (i > 0) {
            EXPECT_NEAR(spans[i].x0, spans[i - 1].x1 + 1.0f, 1e-3) << i;
        }
    }
    // The last segment has its gap too, so it ends at 100 + 1000 - 1.
    EXPECT_NEAR(spans[2].x1, 1099.0f, 1e-3);
    // Only the bar's outer corners are rounded: the left of the first segment and the right of the
    // last.
    EXPECT_TRUE(spans[0].round_left);
    EXPECT_FALSE(spans[0].round_right);
    EXPECT_FALSE(spans[1].round_left || spans[1].round_right);
    EXPECT_TRUE(spans[2].round_right);
    EXPECT_FALSE(spans[2].round_left);
}

TEST(AutoView, BiosAndNvmePlansNumberTheirPartitions) {
    set_current_locale("en");
    const auto bios = make_plan(disk_of("/dev/sda", 500107862016), false, 16 * kGiB);
    ASSERT_TRUE(bios);
    const auto rows = plan_rows(*bios, " (root)");
    // Without an EFI partition there is no empty row and no gap in the numbers: swap becomes 1 and
    // root 2.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].partition, "/dev/sda1  (swap)");
    EXPECT_EQ(rows[1].partition, "/dev/sda2 (root)");
    const auto segs = plan_segments(*bios);
    ASSERT_EQ(segs.size(), 2u);
    const auto spans = layout_plan_bar(segs, 0.0f, 500.0f);
    EXPECT_TRUE(spans[0].round_left && !spans[0].round_right);
    EXPECT_TRUE(spans[1].round_right && !spans[1].round_left);
    EXPECT_EQ(to_string(bios->table_type), "MBR");

    const auto nvme = make_plan(disk_of("/dev/nvme0n1", 256060514304), true, 16 * kGiB);
    ASSERT_TRUE(nvme);
    const auto nrows = plan_rows(*nvme, " (root)");
    // A disk name that ends in a digit takes a "p" before the partition number, so nvme0n1 gives
    // nvme0n1p1 where sda gives sda1.
    EXPECT_EQ(nrows[0].partition, "/dev/nvme0n1p1  (EFI)");
    EXPECT_EQ(nrows[1].partition, "/dev/nvme0n1p2  (swap)");
    EXPECT_EQ(nrows[2].partition, "/dev/nvme0n1p3 (root)");
}

TEST(AutoView, RootSizeHasOneDecimalWhateverTheLocale) {
    // Filled by hand, so root sizes can be tried that make_plan would refuse, such as 1 MB.
    PartitionPlan plan;
    plan.disk = "/dev/sda";
    plan.swap_mb = 512;
    for (auto [mb, text] : {std::pair<std::uint64_t, const char*>{471820, "460.8 GB"}, {6144, "6.0 GB"},
                            {7680, "7.5 GB"}, {1, "0.0 GB"}}) {
        plan.root_mb = mb;
        // The root is the last row whether or not there is an EFI one. 7680 / 1024 is exactly 7.5,
        // and 1 / 1024 rounds to 0.0.
        EXPECT_EQ(plan_rows(plan, "").back().size, text) << mb;
    }
}

TEST(AutoView, WeakPassphraseNoteCountsBytes) {
    // Nothing typed yet is not called weak; the note is for one to three bytes.
    EXPECT_FALSE(passphrase_is_weak(""));
    EXPECT_TRUE(passphrase_is_weak("a"));
    EXPECT_TRUE(passphrase_is_weak("abc"));
    EXPECT_FALSE(passphrase_is_weak("abcd"));
    EXPECT_FALSE(passphrase_is_weak("\u00e7\u00e7"));  // two letters, four bytes
    // One such letter takes two bytes in UTF-8, below the four needed.
    EXPECT_TRUE(passphrase_is_weak("\u00e7"));
}

// ---------------------------------------------------------------------------------------
// The plan belongs to its disk; completeness
// ---------------------------------------------------------------------------------------

TEST(PlanAndDisk, ChoosingAgainResetsEncryption) {
    GlobalState state;
    const DiskInfo sda = disk_of("/dev/sda", 500107862016);
    choose_auto_disk(state, sda, true, 16 * kGiB);
    ASSERT_TRUE(state.disk_choice.plan());
    // plan_choices() gives write access to the plan's encryption settings, while plan() is used
    // for reading.
    state.disk_choice.plan_choices()->encrypt = true;
    state.disk_choice.plan_choices()->luks_password = "secret";
    // Choosing in the automatic view builds a new plan even for the same disk, so the earlier
    // settings go. disk_choice.choose() with the same path keeps the plan instead.
    choose_auto_disk(state, sda, true, 16 * kGiB);
    ASSERT_TRUE(state.disk_choice.plan());
    EXPECT_FALSE(state.disk_choice.plan()->encrypt);
    EXPECT_TRUE(state.disk_choice.plan()->luks_password.empty());
}

TEST(PlanAndDisk, ADiskWithoutPlanClearsTheOldOne) {
    GlobalState state;
    choose_auto_disk(state, disk_of("/dev/sda", 500107862016), true, 16 * kGiB);
    ASSERT_TRUE(auto_layout_complete(state));
    // On UEFI with 16 GiB of memory the root would get 10240 - 512 - 4096 - 512 = 5120 MiB, too
    // little for a plan. The choice still moves to this disk, and the plan for sda must not
    // survive it.
    choose_auto_disk(state, disk_of("/dev/sdb", 10 * kGiB), true, 16 * kGiB);
    EXPECT_EQ(state.disk_choice.path(), "/dev/sdb");
    EXPECT_FALSE(state.disk_choice.plan());
    EXPECT_FALSE(auto_layout_complete(state));
}

TEST(PlanAndDisk, AnotherTargetDiskDropsThePlan) {
    GlobalState state;
    choose_auto_disk(state, disk_of("/dev/sda", 500107862016), true, 16 * kGiB);
    // Same disk again (as the manual list may do): the plan stays.
    state.disk_choice.choose("/dev/sda");
    ASSERT_TRUE(state.disk_choice.plan());
    // A different path replaces the choice and drops its plan in one step, so a plan cannot remain
    // for a disk that is no longer the target.
    state.disk_choice.choose("/dev/nvme0n1");
    EXPECT_EQ(state.disk_choice.path(), "/dev/nvme0n1");
    EXPECT_FALSE(state.disk_choice.plan());

    // However the disk is chosen again, the plan for the old one is gone with the choice.
    choose_auto_disk(state, disk_of("/dev/sda", 500107862016), true, 16 * kGiB);
    state.disk_choice.choose("/dev/sdb");
    EXPECT_FALSE(state.disk_choice.plan());
    EXPECT_FALSE(auto_layout_complete(state));
}

TEST(PlanAndDisk, EncryptionNeedsAPassphrase) {
    GlobalState state;
    // With no disk chosen there is no plan, and the layout is incomplete.
    EXPECT_FALSE(auto_layout_complete(state));
    choose_auto_disk(state, disk_of("/dev/sda", 500107862016), true, 16 * kGiB);
    EXPECT_TRUE(auto_layout_complete(state));
    state.disk_choice.plan_choices()->encrypt = true;
    EXPECT_FALSE(auto_layout_complete(state));
    // Two bytes would bring up the weak-passphrase note, but any non-empty passphrase completes
    // the layout.
    state.disk_choice.plan_choices()->luks_password = "ab";  // short is only advisory
    EXPECT_TRUE(auto_layout_complete(state));
    state.disk_choice.plan_choices()->luks_password.clear();
    EXPECT_FALSE(auto_layout_complete(state));
    // The passphrase was cleared just above, so completeness here comes from encryption being off.
    state.disk_choice.plan_choices()->encrypt = false;  // the passphrase does not matter without encryption
    EXPECT_TRUE(auto_layout_complete(state));
}

}  // namespace
