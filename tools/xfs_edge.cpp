// The two halves of the copy measurements onto XFS near full (tools/xfs_copy_edge.sh).
//   molvar-xfs-edge TREE [--sector BYTES]
//     "MIB need_bytes need_inodes capacity_bytes capacity_inodes": the smallest device in whole
//     MiB the space rule accepts the tree on, what the walk counts there, what the rule says
//     mkfs.xfs leaves.
//   molvar-xfs-edge --watch MOUNT
//     reads statvfs every millisecond until SIGTERM, then prints "least-free BLOCKS": how low the
//     free space went while the copy ran. Near 0 (under 1 MiB) what delayed allocation holds
//     reached the free space and the kernel had to write back to go on.
#include <sys/statvfs.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rules/source_tally.h"

namespace {

struct Figures {
    space::Need need;
    space::Capacity room;
    bool accepted = false;
};

Figures at(const std::string& tree, std::uint64_t mib, std::uint32_t sector) {
    const space::Mount m{"/", FsType::Xfs, mib * space::kMiB, false, sector};
    const auto tally = space::tally_source(tree, {{"/", space::new_fs(m)}});
    if (!tally) {
        std::fprintf(stderr, "xfs-edge: %s\n", tally.error().c_str());
        std::exit(1);
    }
    Figures f;
    f.need = tally->needs.front();
    f.room = space::capacity(space::new_fs(m));
    f.accepted = !space::first_shortfall({m}, {f.need});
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: molvar-xfs-edge TREE [--sector BYTES] | --watch MOUNT\n");
        return 2;
    }
    if (std::string(argv[1]) == "--watch" && argc > 2) return watch(argv[2]);
    const std::string tree = argv[1];
    std::uint32_t sector = 512;
    if (argc > 3 && std::string(argv[2]) == "--sector")
        sector = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    std::uint64_t lo = 300, hi = 300;
    while (!at(tree, hi, sector).accepted) {
        lo = hi + 1;
        hi *= 2;
        if (hi > (std::uint64_t{1} << 30)) {
            std::fprintf(stderr, "xfs-edge: no size takes the tree\n");
            return 1;
        }
    }
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (at(tree, mid, sector).accepted) hi = mid;
        else lo = mid + 1;
    }
    const Figures f = at(tree, lo, sector);
    std::printf("%llu %llu %llu %llu %llu\n", static_cast<unsigned long long>(lo),
                static_cast<unsigned long long>(f.need.bytes), static_cast<unsigned long long>(f.need.inodes),
                static_cast<unsigned long long>(f.room.bytes),
                static_cast<unsigned long long>(f.room.inodes.value_or(0)));
    return 0;
}
