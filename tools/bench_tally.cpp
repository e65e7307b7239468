// How long one walk of a tree takes as the space check before the disk makes it: all of it
// charged to a single ext4 root of 64 GiB.
//   molvar-bench-tally [DIR]        (default /usr)
// Prints the entries, the bytes of the regular files and the milliseconds of the walk.
#include <chrono>
#include <cstdio>
#include <string>

#include "rules/source_tally.h"

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "/usr";
    const std::vector<space::TallyTarget> targets = {{"/", space::new_fs(FsType::Ext4, std::uint64_t{64} << 30)}};
    const auto start = std::chrono::steady_clock::now();
    const auto tally = space::tally_source(dir, targets);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (!tally) {
        std::fprintf(stderr, "bench-tally: %s\n", tally.error().c_str());
        return 1;
    }
    std::printf("source tally of %s: %llu entries, %llu MB in files, %lld ms (%llu unreadable)\n", dir.c_str(),
                static_cast<unsigned long long>(tally->entries), static_cast<unsigned long long>(tally->bytes >> 20),
                static_cast<long long>(ms), static_cast<unsigned long long>(tally->unreadable));
    return 0;
}
