// The space rule's side of the copy measurements near full (tools/xfs_copy_edge.sh,
// tools/measure_btrfs_edge.sh, by hand with tools/calibrate_copy.sh).
//   molvar-space-edge FS TREE [--sector BYTES] [MIB...]      FS: ext4 ext3 xfs btrfs fat32 ntfs
//     "entries N data B bytes B metadata B inodes N edge MIB room B room-inodes N": the walk of
//     TREE as the check before the disk makes it for a root of kind FS, what it counts, the
//     smallest device in whole MiB the rule accepts it on and what the rule says mkfs leaves
//     there (room-inodes 0 where the kind has no fixed count); then for each MIB given
//     "MIB accepted|refused required B room B".
//   molvar-space-edge --watch MOUNT
//     reads statvfs every millisecond until SIGTERM, then prints "least-free BLOCKS": how low the
//     free space went while a copy ran.
#include <sys/statvfs.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "rules/source_tally.h"

namespace {

struct Figures {
    space::Need need;
    space::NewFs fs;
    bool accepted = false;
    std::uint64_t entries = 0, data = 0;
};

std::optional<FsType> kind_of(const std::string& name) {
    for (FsType t : {FsType::Ext4, FsType::Ext3, FsType::Xfs, FsType::Btrfs, FsType::Fat32, FsType::Ntfs}) {
        std::string n(to_string(t));
        for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (n.rfind(name, 0) == 0) return t;
    }
    return std::nullopt;
}

// What the check counts for the tree on a root of `mib` MiB: the walk is made again for each
// size, since a kind's cost can follow the size (ext's block below 512 MiB).
Figures at(FsType kind, const std::string& tree, std::uint64_t mib, std::uint32_t sector) {
    const space::Mount m{"/", kind, mib * space::kMiB, false, sector};
    const space::NewFs fs = space::new_fs(m);
    const auto tally = space::tally_source(tree, {{"/", fs}});
    if (!tally) {
        std::fprintf(stderr, "space-edge: %s\n", tally.error().c_str());
        std::exit(1);
    }
    Figures f{tally->needs.front(), fs, false, tally->entries, tally->bytes};
    f.accepted = !space::first_shortfall({m}, tally->needs);
    return f;
}

volatile std::sig_atomic_t stopped = 0;

int watch(const char* mount) {
    std::signal(SIGTERM, [](int) { stopped = 1; });
    unsigned long long least = ~0ULL;
    while (!stopped) {
        struct statvfs s {};
        if (::statvfs(mount, &s) == 0 && s.f_bfree < least) least = s.f_bfree;
        ::usleep(1000);
    }
    std::printf("least-free %llu\n", least);
    return 0;
}

unsigned long long ull(std::uint64_t v) { return static_cast<unsigned long long>(v); }

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--watch") return watch(argv[2]);
    const auto kind = argc > 2 ? kind_of(argv[1]) : std::nullopt;
    if (!kind) {
        std::fprintf(stderr, "usage: molvar-space-edge FS TREE [--sector BYTES] [MIB...] | --watch MOUNT\n");
        return 2;
    }
    const std::string tree = argv[2];
    int first_size = 3;
    std::uint32_t sector = 512;
    if (argc > 4 && std::string(argv[3]) == "--sector") {
        sector = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
        first_size = 5;
    }
    std::uint64_t lo = 1, hi = 1;
    while (!at(*kind, tree, hi, sector).accepted) {
        lo = hi + 1;
        hi *= 2;
        if (hi > (std::uint64_t{1} << 30)) {
            std::fprintf(stderr, "space-edge: no size takes the tree\n");
            return 1;
        }
    }
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (at(*kind, tree, mid, sector).accepted) hi = mid;
        else lo = mid + 1;
    }
    const Figures f = at(*kind, tree, lo, sector);
    const space::Capacity room = space::capacity(f.fs);
    std::printf("entries %llu data %llu bytes %llu metadata %llu inodes %llu edge %llu room %llu room-inodes %llu\n",
                ull(f.entries), ull(f.data), ull(f.need.bytes), ull(f.need.metadata), ull(f.need.inodes),
                ull(lo), ull(room.bytes), ull(room.inodes.value_or(0)));
    for (int i = first_size; i < argc; ++i) {
        const std::uint64_t mib = std::strtoull(argv[i], nullptr, 10);
        const Figures g = at(*kind, tree, mib, sector);
        std::printf("%llu %s required %llu room %llu\n", ull(mib), g.accepted ? "accepted" : "refused",
                    ull(space::bytes_required(g.fs, g.need)), ull(space::capacity(g.fs).bytes));
    }
    return 0;
}
