// The walk of the source as the copy takes it: what it hands over, with which mount point and
// which extended attributes, the further names of a file, and a tree deeper than the process
// has descriptors, walked whole.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/support/standins.h"
#include "sys/source_walk.h"

namespace {

namespace fs = std::filesystem;
using sys::EntryKind;

struct Handed {
    std::size_t mount;
    EntryKind kind;
    std::uint64_t size, names;
    std::string path;
    std::vector<std::pair<std::string, std::uint64_t>> xattrs;
};
struct Linked {
    std::size_t mount;
    std::string path;
    std::size_t first_mount;
    std::string first_path;
    bool operator==(const Linked&) const = default;
};

class Recorder : public sys::SourceSink {
public:
    void entry(std::size_t mount, const sys::SourceEntry& e, const sys::EntryPlace& place) override {
        Handed h{mount, e.kind, e.size, e.names, place.path(), {}};
        for (const sys::Xattr& x : e.xattrs) h.xattrs.emplace_back(std::string(x.name), x.size);
        handed.push_back(std::move(h));
        if (watch_descriptors) most_open = std::max(most_open, open_descriptors());
    }
    void link(std::size_t mount, const sys::EntryPlace& place, std::size_t first_mount,
              std::string_view first_path) override {
        linked.push_back({mount, place.path(), first_mount, std::string(first_path)});
    }
    const Handed* find(const std::string& path) const {
        for (const Handed& h : handed)
            if (h.path == path) return &h;
        return nullptr;
    }
    static std::size_t open_descriptors() {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
        return n;
    }

    std::vector<Handed> handed;
    std::vector<Linked> linked;
    bool watch_descriptors = false;
    std::size_t most_open = 0;
};

bool set_xattr(const fs::path& p, const char* name, const std::string& value) {
    return ::lsetxattr(p.c_str(), name, value.data(), value.size(), 0) == 0;
}

// An access ACL in the kernel's xattr form: the owner, `named` users, the group, the mask, others.
std::string acl_value(int named) {
    std::string v;
    const auto add = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        v.append(reinterpret_cast<const char*>(&tag), 2).append(reinterpret_cast<const char*>(&perm), 2);
        v.append(reinterpret_cast<const char*>(&id), 4);
    };
    const std::uint32_t version = 2;
    v.append(reinterpret_cast<const char*>(&version), 4);
    add(0x01, 6, ~0u);
    for (int i = 0; i < named; ++i) add(0x02, 4, 1000 + i);
    add(0x04, 4, ~0u);
    add(0x10, 4, ~0u);
    add(0x20, 4, ~0u);
    return v;
}

// What the copy carries of a file's attributes is handed over with the file, a directory's with
// the directory; the kernel's own system.* names stay behind, but for the ACLs.
TEST(SourceWalk, ExtendedAttributesAndAclsComeWithTheirEntries) {
    testsupport::TempDir tmp;
    const fs::path s = tmp.path() / "live";
    testsupport::put(s / "etc/conf", "x");
    fs::create_directories(s / "srv/shared");
    if (!set_xattr(s / "etc/conf", "user.mime_type", "text/plain"))
        GTEST_SKIP() << "the temporary directory's file system keeps no user.* attributes";
    ASSERT_TRUE(set_xattr(s / "etc/conf", "system.posix_acl_access", acl_value(2)));
    ASSERT_TRUE(set_xattr(s / "srv/shared", "system.posix_acl_default", acl_value(1)));
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_TRUE(set_xattr(s / "srv/shared", "trusted.origin", std::string(300, 'o')));
    }
    testsupport::put(s / "etc/plain", "y");

    Recorder r;
    const auto summary = sys::walk_source(s.string(), {"/"}, r);
    ASSERT_TRUE(summary) << summary.error();
    const Handed* conf = r.find("/etc/conf");
    ASSERT_TRUE(conf);
    auto sorted = conf->xattrs;
    std::sort(sorted.begin(), sorted.end());
    const decltype(sorted) conf_xattrs = {{"system.posix_acl_access", 4 + 6 * 8}, {"user.mime_type", 10}};
    EXPECT_EQ(sorted, conf_xattrs);
    const Handed* shared = r.find("/srv/shared");
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->kind, EntryKind::Directory);
    sorted = shared->xattrs;
    std::sort(sorted.begin(), sorted.end());
    decltype(sorted) shared_xattrs = {{"system.posix_acl_default", 4 + 5 * 8}};
    if (root) shared_xattrs.insert(shared_xattrs.begin() + 1, {"trusted.origin", 300});
    EXPECT_EQ(sorted, shared_xattrs);
    ASSERT_TRUE(r.find("/etc/plain"));
    EXPECT_TRUE(r.find("/etc/plain")->xattrs.empty());
}

// A file of several names is handed over once per file system, its further names as links to
// the first; a link to a directory is an entry, never walked into; its bytes count once.
TEST(SourceWalk, FurtherNamesAreLinksToTheFirstAndLinksAreNotFollowed) {
    testsupport::TempDir tmp;
    const fs::path s = tmp.path() / "live";
    testsupport::put(s / "a/one", std::string(5000, 'x'));
    fs::create_hard_link(s / "a/one", s / "a/two");
    fs::create_directories(s / "home/u");
    fs::create_hard_link(s / "a/one", s / "home/u/three");
    testsupport::put(s / "usr/lib/x", "lib");
    fs::create_directory_symlink("usr/lib", s / "lib");

    Recorder r;
    const auto summary = sys::walk_source(s.string(), {"/", "/home"}, r);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->bytes, 5000u + 3u);
    EXPECT_EQ(summary->entries, 10u);  // every name: a one two home u three usr lib x, and the link lib
    // The first name the walk meets is the file's; directories come in the file system's order.
    ASSERT_EQ(r.linked.size(), 2u);
    const std::string first = r.linked[0].first_path;
    std::vector<std::string> names = {first};
    for (const Linked& l : r.linked) {
        EXPECT_EQ(l.first_path, first);
        EXPECT_EQ(l.first_mount, first.starts_with("/home") ? 1u : 0u);
        EXPECT_EQ(l.mount, l.path.starts_with("/home") ? 1u : 0u) << l.path;
        names.push_back(l.path);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"/a/one", "/a/two", "/home/u/three"}));
    // Written once on each file system: under the first name, and the first name met on /home.
    std::vector<std::size_t> written;
    for (const Handed& h : r.handed)
        if (h.kind == EntryKind::File && h.path != "/usr/lib/x") written.push_back(h.mount);
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::size_t>{0, 1}));
    ASSERT_TRUE(r.find("/lib"));
    EXPECT_EQ(r.find("/lib")->kind, EntryKind::Symlink);
    EXPECT_FALSE(r.find("/lib/x"));
}

// A chain of directories made and removed through descriptors: its paths are longer than the
// kernel takes in one call.
constexpr int kDepth = 1500;
constexpr const char* kLevel = "lvl";

void make_chain(const fs::path& top) {
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < kDepth; ++i) {
        ASSERT_EQ(::mkdirat(fd, kLevel, 0755), 0);
        const int next = ::openat(fd, kLevel, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    const int file = ::openat(fd, "bottom", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "deep", 4), 4);
    (void)::fsetxattr(file, "user.depth", "1500", 4, 0);
    ::close(file);
    ::close(fd);
}

// Moves the chain up one level at a time and removes the emptied top.
void remove_chain(const fs::path& top) {
    const fs::path first = top / kLevel, aside = top / "aside";
    while (fs::exists(first / kLevel)) {
        fs::rename(first / kLevel, aside);
        fs::remove(first);
        fs::rename(aside, first);
    }
    fs::remove_all(first);
}

// 1,500 levels under a limit of 1,024 descriptors: walked whole, the file at the bottom with its
// attribute, a few descriptors open at any time.
TEST(SourceWalk, ATreeDeeperThanTheDescriptorLimitIsWalkedWhole) {
    testsupport::TempDir tmp;
    const fs::path s = tmp.path() / "live";
    fs::create_directories(s);
    make_chain(s);
    if (HasFatalFailure()) return;
    const bool xattrs = ::getxattr(s.c_str(), "user.none", nullptr, 0) >= 0 || errno != ENOTSUP;

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const struct rlimit limit {1024, 1024};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(10);
        Recorder r;
        const std::size_t before = Recorder::open_descriptors();
        r.watch_descriptors = true;
        const auto summary = sys::walk_source(s.string(), {"/"}, r);
        if (!summary) ::_exit(11);
        if (summary->unreadable != 0) ::_exit(12);
        if (summary->entries != kDepth + 1) ::_exit(13);
        std::string bottom;
        for (int i = 0; i < kDepth; ++i) bottom.append("/").append(kLevel);
        bottom += "/bottom";
        const Handed* b = r.find(bottom);
        if (!b || b->size != 4) ::_exit(14);
        if (xattrs && (b->xattrs.size() != 1 || b->xattrs[0].second != 4)) ::_exit(15);
        if (r.most_open > before + 12) ::_exit(16);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    remove_chain(s);
    ASSERT_TRUE(WIFEXITED(status));
    // 11: the walk failed, 12: a directory counted unreadable, 13: entries missing, 14: the
    // bottom file not reached, 15: its attribute not read, 16: descriptors held per level.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
