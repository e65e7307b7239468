// Makes a tree shaped like a live system for the copy measurements (tools/calibrate_copy.sh):
// many small files in directories of a given fill, and large files that the copy meets first
// (rsync walks each directory's names in byte order, so "0-large/" comes before the rest).
//   molvar-make-tree DIR [--small N] [--small-max BYTES] [--per-dir N] [--large N]
//                        [--large-mib MIB] [--links N] [--seed N] [--dense]
// Small files get between 0 and --small-max bytes of random data; large files are sparse
// unless --dense (the copy writes them whole either way, so a sparse source costs no disk).
// The same arguments make the same tree. Prints the entries made and the bytes of their data.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string dir;
    std::uint64_t small = 100000;
    std::uint64_t small_max = 8192;
    std::uint64_t per_dir = 200;
    std::uint64_t large = 4;
    std::uint64_t large_mib = 256;
    std::uint64_t links = 0;
    std::uint64_t seed = 1;
    bool dense = false;
};

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "make-tree: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

void make_dir(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) die(path);
}

void write_file(const std::string& path, const char* data, std::uint64_t n) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) die(path);
    for (std::uint64_t done = 0; done < n;) {
        const ssize_t w = ::write(fd, data + done, n - done);
        if (w <= 0) die(path);
        done += static_cast<std::uint64_t>(w);
    }
    ::close(fd);
}

void large_file(const std::string& path, std::uint64_t bytes, bool dense, std::mt19937_64& rng) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) die(path);
    if (dense) {
        std::vector<char> block(1 << 20);
        for (std::uint64_t done = 0; done < bytes;) {
            for (auto& c : block) c = static_cast<char>(rng());
            const std::uint64_t n = std::min<std::uint64_t>(block.size(), bytes - done);
            if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) die(path);
            done += n;
        }
    } else if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        die(path);
    }
    ::close(fd);
}

std::uint64_t number(const char* flag, const char* value) {
    if (value == nullptr) {
        std::fprintf(stderr, "make-tree: %s needs a number\n", flag);
        std::exit(2);
    }
    return std::strtoull(value, nullptr, 10);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--small") o.small = number(argv[i], v), ++i;
        else if (a == "--small-max") o.small_max = number(argv[i], v), ++i;
        else if (a == "--per-dir") o.per_dir = std::max<std::uint64_t>(1, number(argv[i], v)), ++i;
        else if (a == "--large") o.large = number(argv[i], v), ++i;
        else if (a == "--large-mib") o.large_mib = number(argv[i], v), ++i;
        else if (a == "--links") o.links = number(argv[i], v), ++i;
        else if (a == "--seed") o.seed = number(argv[i], v), ++i;
        else if (a == "--dense") o.dense = true;
        else if (o.dir.empty() && a[0] != '-') o.dir = a;
        else {
            std::fprintf(stderr, "make-tree: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (o.dir.empty()) {
        std::fprintf(stderr, "usage: molvar-make-tree DIR [--small N] [--small-max BYTES] [--per-dir N] [--large N] "
                             "[--large-mib MIB] [--links N] [--seed N] [--dense]\n");
        return 2;
    }
    std::mt19937_64 rng(o.seed);
    make_dir(o.dir);
    std::uint64_t entries = 0, bytes = 0;

    make_dir(o.dir + "/0-large");
    ++entries;
    for (std::uint64_t i = 0; i < o.large; ++i) {
        large_file(o.dir + "/0-large/" + std::to_string(i) + ".img", o.large_mib << 20, o.dense, rng);
        ++entries;
        bytes += o.large_mib << 20;
    }

    // Small files in two levels of directories, per_dir to a directory.
    std::vector<char> data(o.small_max + 1);
    for (auto& c : data) c = static_cast<char>('a' + rng() % 26);
    make_dir(o.dir + "/files");
    ++entries;
    std::string dir;
    for (std::uint64_t i = 0; i < o.small; ++i) {
        if (i % o.per_dir == 0) {
            const std::uint64_t d = i / o.per_dir;
            if (d % 100 == 0) {
                make_dir(o.dir + "/files/" + std::to_string(d / 100));
                ++entries;
            }
            dir = o.dir + "/files/" + std::to_string(d / 100) + "/d" + std::to_string(d);
            make_dir(dir);
            ++entries;
        }
        const std::uint64_t n = o.small_max == 0 ? 0 : rng() % (o.small_max + 1);
        const std::uint64_t at = rng() % (o.small_max + 1 - n);
        write_file(dir + "/file-" + std::to_string(i) + ".conf", data.data() + at, n);
        ++entries;
        bytes += n;
    }

    if (o.links != 0) {
        make_dir(o.dir + "/links");
        ++entries;
        for (std::uint64_t i = 0; i < o.links; ++i) {
            const std::string target = "../files/0/d" + std::to_string(i % 100) + "/file-" + std::to_string(i) + ".conf";
            if (::symlink(target.c_str(), (o.dir + "/links/l" + std::to_string(i)).c_str()) != 0 && errno != EEXIST)
                die("symlink");
            ++entries;
        }
    }
    std::printf("%llu entries, %llu bytes of data\n", static_cast<unsigned long long>(entries),
                static_cast<unsigned long long>(bytes));
    return 0;
}
