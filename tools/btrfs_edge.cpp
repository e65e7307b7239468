// What the space check counts for a tree copied onto a btrfs root, and the smallest device it
// lets the tree go onto (tools/measure_btrfs_edge.sh copies there and a little below).
//   molvar-btrfs-edge TREE [MIB...]
// Prints "entries N data B bytes B metadata B inodes N edge MIB", then for each MIB given
// "MIB accepted|refused required B room B".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rules/space_rules.h"
#include "sys/source_tally.h"

namespace {

constexpr std::uint64_t kMiB = space::kMiB;

space::Mount root(std::uint64_t mib) { return {"/", FsType::Btrfs, mib * kMiB, false}; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: molvar-btrfs-edge TREE [MIB...]\n");
        return 2;
    }
    // What btrfs charges an entry does not depend on the device's size: one walk serves every size.
    const auto tally = sys::tally_source(argv[1], {{"/", space::new_fs(root(1024))}});
    if (!tally) {
        std::fprintf(stderr, "btrfs-edge: %s\n", tally.error().c_str());
        return 1;
    }
    const space::Need& need = tally->needs.front();
    const auto accepted = [&](std::uint64_t mib) { return !space::first_shortfall({root(mib)}, tally->needs); };
    std::uint64_t lo = 1, hi = std::uint64_t{1} << 24;
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (accepted(mid)) hi = mid;
        else lo = mid + 1;
    }
    std::printf("entries %llu data %llu bytes %llu metadata %llu inodes %llu edge %llu\n",
                static_cast<unsigned long long>(tally->entries), static_cast<unsigned long long>(tally->bytes),
                static_cast<unsigned long long>(need.bytes), static_cast<unsigned long long>(need.metadata),
                static_cast<unsigned long long>(need.inodes), static_cast<unsigned long long>(lo));
    for (int i = 2; i < argc; ++i) {
        const std::uint64_t mib = std::strtoull(argv[i], nullptr, 10);
        const space::NewFs f = space::new_fs(root(mib));
        std::printf("%llu %s required %llu room %llu\n", static_cast<unsigned long long>(mib),
                    accepted(mib) ? "accepted" : "refused",
                    static_cast<unsigned long long>(space::bytes_required(f, need)),
                    static_cast<unsigned long long>(space::capacity(f).bytes));
    }
    return 0;
}
