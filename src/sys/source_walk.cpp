#include "sys/source_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "sys/saturating.h"

namespace sys {

std::vector<std::string> copy_exclude_arguments() {
    std::vector<std::string> args;
    for (std::string_view name : kCopyExcludes) args.push_back("--exclude=/" + std::string(name));
    return args;
}

std::string EntryPlace::path() const {
    if (name.empty()) return dir.empty() ? "/" : std::string(dir);
    std::string p;
    p.reserve(dir.size() + 1 + name.size());
    return p.append(dir).append("/").append(name);
}

namespace {

constexpr std::size_t kNoMount = std::numeric_limits<std::size_t>::max();
// Enough to hide the reading of extended attributes (a call per entry, dearer than its stat)
// behind the listing; each worker holds one directory open at a time, two while it climbs down
// a path longer than kPathChunk.
constexpr unsigned kMaxWorkers = 4;
constexpr std::size_t kPathChunk = 2048;

// getdents64's record; glibc declares the call but not the record.
struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

bool excluded(std::string_view name) {
    return std::find(kCopyExcludes.begin(), kCopyExcludes.end(), name) != kCopyExcludes.end();
}

// What rsync -aAXH carries as root: every namespace but the kernel's own system.*, of which -A
// takes the two ACLs.
bool carried_xattr(std::string_view name) {
    return name.starts_with("user.") || name.starts_with("trusted.") || name.starts_with("security.") ||
           name == "system.posix_acl_access" || name == "system.posix_acl_default";
}

// ---- one directory as a worker lists it -------------------------------------------------

enum class Found : std::uint8_t { Entry, Gone, Unreadable };

struct Record {
    EntryKind kind = EntryKind::File;
    Found found = Found::Entry;
    bool linked = false;  // a regular file of more than one name
    std::uint32_t name_at = 0, name_len = 0;
    std::uint32_t xattr_at = 0, xattr_count = 0;
    std::uint64_t size = 0;
    dev_t dev = 0;
    ino_t ino = 0;
};

struct XattrAt {
    std::uint32_t name_at = 0, name_len = 0;
    std::uint64_t size = 0;
};

struct Node {
    std::string rel;  // below the source: "" for the top, "/usr/lib"
    // What the worker found, complete once `ready` is set.
    int open_errno = 0;
    bool read_failed = false;
    std::vector<Record> records;
    std::string names;
    std::vector<XattrAt> xattrs;
    std::string xattr_names;
    std::uint32_t own_xattr_at = 0, own_xattr_count = 0;
    std::vector<std::unique_ptr<Node>> children;  // the subdirectories, in the records' order
    bool ready = false;                           // guarded by the pool's mutex
};

// A directory below `at` without following a link on the way. openat2 refuses links in every
// component; where the kernel has no openat2, O_NOFOLLOW guards the last.
int open_dir_at(int at, const char* rel) {
    static std::atomic<bool> no_openat2{false};
    if (!no_openat2.load(std::memory_order_relaxed)) {
        struct open_how how {};
        how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
        const long fd = ::syscall(SYS_openat2, at, rel, &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
        if (errno == ENOSYS) no_openat2.store(true, std::memory_order_relaxed);
    }
    return ::openat(at, rel, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The directory `rel` below the source's descriptor, by pieces of at most kPathChunk bytes, so
// that no depth reaches PATH_MAX and no more than two descriptors are open at once.
int open_below(int root, std::string_view rel) {
    if (rel.empty()) return open_dir_at(root, ".");
    rel.remove_prefix(1);
    int at = root;
    for (;;) {
        std::size_t cut = rel.size();
        if (cut > kPathChunk) {
            cut = rel.rfind('/', kPathChunk);  // a name is at most 255 bytes
            if (cut == std::string_view::npos) cut = rel.size();
        }
        const int fd = open_dir_at(at, std::string(rel.substr(0, cut)).c_str());
        const int err = errno;
        if (at != root) ::close(at);
        if (fd < 0 || cut == rel.size()) {
            errno = err;
            return fd;
        }
        rel.remove_prefix(cut + 1);
        at = fd;
    }
}

class Lister {
public:
    Lister(int root, const std::string& prefix) : root_(root), prefix_(prefix), dents_(64 * 1024), list_(XATTR_LIST_MAX) {}

    void list(Node& n) {
        const int fd = open_below(root_, n.rel);
        if (fd < 0) {
            n.open_errno = errno;
            return;
        }
        read_xattrs(
            n, [&](char* b, std::size_t s) { return ::flistxattr(fd, b, s); },
            [&](const char* name) { return ::fgetxattr(fd, name, nullptr, 0); }, n.own_xattr_at, n.own_xattr_count);
        const bool top = n.rel.empty();
        for (;;) {
            const long got = ::getdents64(fd, dents_.data(), dents_.size());
            if (got == 0) break;
            if (got < 0) {
                n.read_failed = true;
                break;
            }
            for (long off = 0; off < got;) {
                const auto* d = reinterpret_cast<const LinuxDirent64*>(dents_.data() + off);
                off += d->d_reclen;
                const char* name = d->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                const std::size_t len = std::strlen(name);
                if (top && excluded(std::string_view(name, len))) continue;
                Record r;
                r.name_at = static_cast<std::uint32_t>(n.names.size());
                r.name_len = static_cast<std::uint32_t>(len);
                n.names.append(name, len);
                if (d->d_type == DT_DIR) {
                    r.kind = EntryKind::Directory;  // its attributes are read where it is listed
                } else {
                    stat_entry(n, fd, name, r);
                }
                n.records.push_back(r);
            }
        }
        for (const Record& r : n.records) {
            if (r.kind != EntryKind::Directory || r.found != Found::Entry) continue;
            auto child = std::make_unique<Node>();
            child->rel.reserve(n.rel.size() + 1 + r.name_len);
            child->rel.append(n.rel).append("/").append(n.names, r.name_at, r.name_len);
            n.children.push_back(std::move(child));
        }
        ::close(fd);
    }

private:
    void stat_entry(Node& n, int fd, const char* name, Record& r) {
        struct stat st {};
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone since it was listed: not copied either.
            r.found = errno == ENOENT ? Found::Gone : Found::Unreadable;
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            r.kind = EntryKind::Directory;
            return;
        }
        if (S_ISREG(st.st_mode)) {
            r.kind = EntryKind::File;
            r.linked = st.st_nlink > 1;
            r.dev = st.st_dev;
            r.ino = st.st_ino;
        } else {
            r.kind = S_ISLNK(st.st_mode) ? EntryKind::Symlink : EntryKind::Special;
        }
        r.size = static_cast<std::uint64_t>(st.st_size);
        // By path: the calls on a descriptor need one opened, which a link or a device node
        // cannot give. A path too long for the kernel goes through the directory's descriptor.
        path_.assign(prefix_).append(n.rel).append("/").append(name);
        if (path_.size() >= PATH_MAX) path_ = "/proc/self/fd/" + std::to_string(fd) + "/" + name;
        read_xattrs(
            n, [&](char* b, std::size_t s) { return ::llistxattr(path_.c_str(), b, s); },
            [&](const char* x) { return ::lgetxattr(path_.c_str(), x, nullptr, 0); }, r.xattr_at, r.xattr_count);
    }

    template <class List, class Get>
    void read_xattrs(Node& n, List list, Get get, std::uint32_t& at, std::uint32_t& count) {
        at = static_cast<std::uint32_t>(n.xattrs.size());
        count = 0;
        const ssize_t len = list(list_.data(), list_.size());
        for (ssize_t off = 0; off < len;) {
            const char* name = list_.data() + off;
            const std::size_t l = ::strnlen(name, static_cast<std::size_t>(len - off));
            off += static_cast<ssize_t>(l) + 1;
            if (!carried_xattr(std::string_view(name, l))) continue;
            const ssize_t size = get(name);
            if (size < 0) continue;  // removed since it was listed
            n.xattrs.push_back({static_cast<std::uint32_t>(n.xattr_names.size()), static_cast<std::uint32_t>(l),
                                static_cast<std::uint64_t>(size)});
            n.xattr_names.append(name, l);
            ++count;
        }
    }

    int root_;
    const std::string& prefix_;
    std::vector<char> dents_;
    std::vector<char> list_;
    std::string path_;
};

// Workers list directories ahead of the one thread that hands entries over, taking the newest
// first (the first subdirectory on top), so that they stay close to the order it needs them in.
class Pool {
public:
    Pool(int root, const std::string& prefix, Node* top) : root_(root), prefix_(prefix) {
        todo_.push_back(top);
        const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers);
        for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { work(); });
    }
    ~Pool() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        work_.notify_all();
        for (std::thread& t : workers_) t.join();
    }

    void wait(const Node& n) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return n.ready; });
    }

private:
    void work() {
        Lister lister(root_, prefix_);
        for (;;) {
            Node* n = nullptr;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] { return stop_ || !todo_.empty(); });
                if (stop_) return;
                n = todo_.back();
                todo_.pop_back();
            }
            lister.list(*n);
            {
                std::lock_guard lock(mutex_);
                for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) todo_.push_back(it->get());
                n->ready = true;
            }
            if (!n->children.empty()) work_.notify_all();
            ready_.notify_one();
        }
    }

    int root_;
    const std::string& prefix_;
    std::mutex mutex_;
    std::condition_variable work_, ready_;
    std::vector<Node*> todo_;  // guarded by mutex_
    bool stop_ = false;        // guarded by mutex_
    std::vector<std::thread> workers_;
};

// "/" is the empty path below the source; every other mount point loses a trailing "/".
std::string relative_mount_point(std::string mp) {
    while (!mp.empty() && mp.back() == '/') mp.pop_back();
    return mp;
}

EntryPlace place_of(std::string_view rel) {
    const std::size_t slash = rel.rfind('/');
    if (slash == std::string_view::npos) return {rel, {}};
    return {rel.substr(0, slash), rel.substr(slash + 1)};
}

struct LinkKey {
    dev_t dev;
    ino_t ino;
    bool operator==(const LinkKey&) const = default;
};
struct LinkKeyHash {
    std::size_t operator()(const LinkKey& k) const {
        const std::size_t h = std::hash<std::uint64_t>()(static_cast<std::uint64_t>(k.ino));
        return h ^ (std::hash<std::uint64_t>()(static_cast<std::uint64_t>(k.dev)) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
// A file of several names: where the walk met it first, and the file systems it is written on.
struct FirstName {
    std::size_t mount = kNoMount;
    std::string path;
    std::vector<std::size_t> mounts;
};

// The one thread that hands the entries over, in the walk's order.
class Walk {
public:
    Walk(const std::vector<std::string>& mount_points, SourceSink& sink) : sink_(sink) {
        for (const std::string& mp : mount_points) {
            usable_.push_back(!mp.empty() && mp[0] == '/');
            rel_.push_back(relative_mount_point(mp));
            if (usable_.back()) max_depth_ = std::max(max_depth_, static_cast<std::size_t>(std::count(rel_.back().begin(), rel_.back().end(), '/')));
        }
        seen_.assign(mount_points.size(), false);
    }

    WalkSummary run(int root_fd, const std::string& prefix) {
        struct Frame {
            std::unique_ptr<Node> node;
            std::size_t mount;
            std::size_t next = 0;
        };
        auto top = std::make_unique<Node>();
        Node* top_node = top.get();
        std::vector<Frame> stack;
        Pool pool(root_fd, prefix, top_node);  // joined before the nodes go

        const std::size_t top_mount = lookup("");
        if (top_mount != kNoMount) seen_[top_mount] = true;
        pool.wait(*top_node);
        stack.push_back({std::move(top), top_mount});
        visit(*top_node, top_mount, 0);
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next == f.node->children.size()) {
                stack.pop_back();
                continue;
            }
            std::unique_ptr<Node> child = std::move(f.node->children[f.next++]);
            const std::size_t parent_mount = f.mount;
            const std::size_t depth = stack.size();
            std::size_t mount = parent_mount;
            if (depth <= max_depth_) {
                if (const std::size_t t = lookup(child->rel); t != kNoMount) {
                    mount = t;
                    seen_[t] = true;
                    // The mount point itself is an empty directory on the file system above.
                    if (t != parent_mount) hand(parent_mount, {EntryKind::Directory}, place_of(child->rel));
                }
            }
            pool.wait(*child);
            Node* n = child.get();
            stack.push_back({std::move(child), mount});
            visit(*n, mount, depth);
        }
        // A mount point the source lacks is made as an empty directory on the file system above it.
        for (std::size_t i = 0; i < rel_.size(); ++i) {
            if (seen_[i] || !usable_[i] || rel_[i].empty()) continue;
            const EntryPlace place = place_of(rel_[i]);
            hand(deepest_at_or_above(place.dir), {EntryKind::Directory}, place);
        }
        return std::move(summary_);
    }

private:
    // The mount point that is exactly `rel`.
    std::size_t lookup(std::string_view rel) const {
        std::size_t found = kNoMount;
        for (std::size_t i = 0; i < rel_.size(); ++i)
            if (usable_[i] && rel_[i] == rel) found = i;  // the last of duplicates
        return found;
    }

    std::size_t deepest_at_or_above(std::string_view rel) const {
        std::size_t best = kNoMount, best_len = 0;
        for (std::size_t i = 0; i < rel_.size(); ++i) {
            const std::string& r = rel_[i];
            const bool above = r.empty() || (rel.starts_with(r) && (rel.size() == r.size() || rel[r.size()] == '/'));
            if (usable_[i] && above && (best == kNoMount || r.size() >= best_len)) {
                best = i;
                best_len = r.size();
            }
        }
        return best;
    }

    void hand(std::size_t mount, const SourceEntry& e, const EntryPlace& place) {
        if (mount != kNoMount) sink_.entry(mount, e, place);
    }

    void unreadable(const std::string& rel) {
        if (summary_.unreadable++ == 0) summary_.first_unreadable = rel.empty() ? "/" : rel;
    }

    std::span<const Xattr> xattrs_of(const Node& n, std::uint32_t at, std::uint32_t count) {
        xattrs_.clear();
        for (std::uint32_t i = at; i < at + count; ++i)
            xattrs_.push_back({std::string_view(n.xattr_names).substr(n.xattrs[i].name_at, n.xattrs[i].name_len),
                               n.xattrs[i].size});
        return xattrs_;
    }

    void visit(const Node& n, std::size_t mount, std::size_t depth) {
        if (n.open_errno != 0) {
            // The copy makes it and fails to read it: an empty directory, and a line in the log.
            // Gone, or a link now, it is not copied as a directory.
            if (n.open_errno != ENOENT && n.open_errno != ENOTDIR && n.open_errno != ELOOP) {
                unreadable(n.rel);
                hand(mount, {EntryKind::Directory}, place_of(n.rel));
            }
            return;
        }
        if (n.read_failed) unreadable(n.rel);
        std::uint64_t names = 0, name_bytes = 0;
        for (const Record& r : n.records) {
            ++names;
            name_bytes += r.name_len;
            ++summary_.entries;
            if (r.found == Found::Unreadable) unreadable(n.rel);
            if (r.found != Found::Entry || r.kind == EntryKind::Directory) continue;
            const EntryPlace place{n.rel, std::string_view(n.names).substr(r.name_at, r.name_len)};
            const SourceEntry e{r.kind, r.size, 0, 0, xattrs_of(n, r.xattr_at, r.xattr_count)};
            if (r.kind == EntryKind::File && r.linked) {
                file_of_names(mount, r, e, place);
                continue;
            }
            if (r.kind == EntryKind::File) summary_.bytes = sat_add(summary_.bytes, r.size);
            hand(mount, e, place);
        }
        if (depth == 0) {
            // The installation makes the excluded directories in the target to bind the live
            // system's into them, and /dev/pts below /dev.
            for (std::string_view name : kCopyExcludes) {
                ++names;
                name_bytes += name.size();
                hand(mount, {EntryKind::Directory}, {"", name});
            }
            hand(mount, {EntryKind::Directory}, {"/dev", "pts"});
        }
        hand(mount, {EntryKind::Directory, 0, names, name_bytes, xattrs_of(n, n.own_xattr_at, n.own_xattr_count)},
             place_of(n.rel));
    }

    // A hard-linked file is written once per file system it lands on; every further name is a
    // link to the first.
    void file_of_names(std::size_t mount, const Record& r, const SourceEntry& e, const EntryPlace& place) {
        if (mount == kNoMount) return;
        auto [it, first] = links_.try_emplace(LinkKey{r.dev, r.ino});
        FirstName& f = it->second;
        if (first) {
            f = {mount, place.path(), {mount}};
            summary_.bytes = sat_add(summary_.bytes, r.size);
            sink_.entry(mount, e, place);
            return;
        }
        sink_.link(mount, place, f.mount, f.path);
        if (std::find(f.mounts.begin(), f.mounts.end(), mount) == f.mounts.end()) {
            f.mounts.push_back(mount);
            sink_.entry(mount, e, place);
        }
    }

    SourceSink& sink_;
    std::vector<std::string> rel_;  // the mount points below the source: "" for "/", "/home"
    std::vector<bool> usable_;
    std::vector<bool> seen_;
    std::size_t max_depth_ = 0;
    std::vector<Xattr> xattrs_;
    std::unordered_map<LinkKey, FirstName, LinkKeyHash> links_;
    WalkSummary summary_;
};

}  // namespace

std::expected<WalkSummary, std::string> walk_source(const std::string& source,
                                                    const std::vector<std::string>& mount_points, SourceSink& sink) {
    const int fd = ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(source + ": " + std::strerror(errno));
    // The paths the attribute calls take: the source without its trailing "/" ("" for "/").
    std::string prefix = source;
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    WalkSummary summary;
    {
        Walk walk(mount_points, sink);
        summary = walk.run(fd, prefix);
    }
    ::close(fd);
    return summary;
}

}  // namespace sys
