#include "sys/in_root.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <utility>

#include "sys/fd.h"

namespace sys::in_root {

namespace {

std::string os_error(int e) { return std::strerror(e); }
std::unexpected<Error> fail(int e) { return std::unexpected(Error{os_error(e), false}); }

// "/etc/a" and "etc/a" both give "etc/a"; the root itself is ".".
std::string relative(const std::string& rel) {
    std::size_t i = 0;
    while (i < rel.size() && rel[i] == '/') ++i;
    std::string r = rel.substr(i);
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return r.empty() ? "." : r;
}

// Splits "etc/a/b" into its parent "etc/a" and its name "b".
std::pair<std::string, std::string> split_parent(const std::string& r) {
    auto slash = r.rfind('/');
    if (slash == std::string::npos) return {".", r};
    return {slash == 0 ? "." : r.substr(0, slash), r.substr(slash + 1)};
}

std::vector<std::string> components(const std::string& r) {
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= r.size();) {
        std::size_t end = r.find('/', start);
        if (end == std::string::npos) end = r.size();
        if (end > start) parts.push_back(r.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// "etc/../run/./x" as "run/x", for messages only.
std::string plain(const std::string& rel) {
    std::vector<std::string> kept;
    for (auto& part : components(relative(rel))) {
        if (part == ".") continue;
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(std::move(part));
    }
    std::string r;
    for (const auto& k : kept) r += (r.empty() ? "" : "/") + k;
    return r;
}

bool write_all(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Which mount an object lies on: the object at `name` below `dirfd`, or `dirfd` itself when
// `name` is empty. Links are not followed; a mount point gives the mount on top of it.
struct Where {
    bool has_id = false;
    std::uint64_t id = 0;
    dev_t dev = 0;
};

bool where_is(int dirfd, const char* name, Where& w) {
    struct statx sx {};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
    if (::statx(dirfd, name, flags, STATX_TYPE | STATX_MNT_ID, &sx) != 0) return false;
    w.has_id = (sx.stx_mask & STATX_MNT_ID) != 0;
    w.id = sx.stx_mnt_id;
    w.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    return true;
}

// The mount a directory lies on, by the table alone: the top one at the longest mount point
// above it (what statx tells directly on kernels that give mount ids).
std::uint64_t mount_holding(const std::vector<MountEntry>& mounts, const std::string& dir) {
    std::string best;
    for (const auto& m : mounts) {
        const std::string& p = m.mount_point;
        const bool above =
            p == "/" || dir == p || (dir.compare(0, p.size(), p) == 0 && dir.size() > p.size() && dir[p.size()] == '/');
        if (above && p.size() > best.size()) best = p;
    }
    if (best.empty()) best = "/";
    const auto top = top_mount(mounts, best);
    return top ? static_cast<std::uint64_t>(top->id) : 0;
}

// One operation's view of the target: the root directory and the mounts that are its own.
class Scope {
public:
    static std::expected<Scope, Error> open(const std::string& root) {
        Scope s;
        s.shown_root_ = root;
        while (s.shown_root_.size() > 1 && s.shown_root_.back() == '/') s.shown_root_.pop_back();
        s.root_ = Fd(::open(root.empty() ? "/" : root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (s.root_.get() < 0) return fail(errno);
        Where w;
        if (!where_is(s.root_.get(), "", w)) return fail(errno);
        s.devs_.insert(w.dev);
        s.ids_.insert(w.id);
        s.have_ids_ = w.has_id;

        char* canon = ::realpath(root.empty() ? "/" : root.c_str(), nullptr);
        const auto mounts = read_mountinfo();
        if (canon && mounts) {
            std::uint64_t root_mount = w.id;
            if (!s.have_ids_) root_mount = mount_holding(*mounts, canon);
            s.ids_ = own_mounts(*mounts, canon, root_mount);
            for (const auto& m : *mounts)
                if (s.ids_.count(static_cast<std::uint64_t>(m.id))) s.devs_.insert(makedev(m.major, m.minor));
        }
        std::free(canon);  // without the mount table only the root's own mount counts
        return s;
    }

    int fd() const { return root_.get(); }

    // The object at `name` below `dirfd` (`dirfd` itself for "") lies on one of our mounts.
    // Kernels before 5.8 tell mounts apart only by device, so there a bind of a directory on
    // the root's file system passes.
    bool own(int dirfd, const std::string& name) const {
        Where w;
        if (!where_is(dirfd, name.c_str(), w)) return false;
        if (have_ids_ && w.has_id) return ids_.count(w.id) > 0;
        return devs_.count(w.dev) > 0;
    }

    // The refusal: the path as the job asked for it and, when a link led elsewhere, where
    // (written plainly: ".." parts taken back, as in the root they cannot climb out).
    std::unexpected<Error> outside(const std::string& rel, const std::string& resolved) const {
        std::string text = shown(rel);
        if (plain(resolved) != plain(rel)) text += " (→ /" + plain(resolved) + ")";
        text += ": hedef sistemin kendi dosya sistemlerinin dışına çıkıyor; dokunulmadı";
        return std::unexpected(Error{std::move(text), true});
    }

    std::string shown(const std::string& rel) const {
        const std::string r = relative(rel);
        if (r == ".") return shown_root_;
        return (shown_root_ == "/" ? "" : shown_root_) + "/" + r;
    }

private:
    Scope() = default;
    Fd root_;
    std::string shown_root_;
    bool have_ids_ = false;
    std::set<std::uint64_t> ids_;
    std::set<dev_t> devs_;
};

// Where `rel` leads: its parent directory and the name in it, with a symbolic link at the
// name followed inside the root (also a dangling one) when `follow` is set. `resolved` is the
// path that was finally looked at, inside the root.
struct Leaf {
    Fd parent;
    std::string name;
    bool exists = false;
    std::string resolved;
};

std::expected<Leaf, Error> resolve_leaf(const Scope& s, const std::string& rel, bool follow) {
    std::string cur = relative(rel);
    for (int hops = 0; hops <= 40; ++hops) {
        auto [parent_rel, name] = split_parent(cur);
        // The root itself, or a name that walks back up, is not a file to be changed.
        if (name.empty() || name == "." || name == "..") return fail(cur == "." ? EISDIR : EINVAL);
        Fd parent(open_in_root(s.fd(), parent_rel, O_PATH | O_DIRECTORY, 0));
        if (parent.get() < 0) return fail(errno);
        struct stat st {};
        if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return fail(errno);
            return Leaf{std::move(parent), name, false, cur};
        }
        if (!follow || !S_ISLNK(st.st_mode)) return Leaf{std::move(parent), name, true, cur};
        std::string link(4096, '\0');
        const ssize_t n = ::readlinkat(parent.get(), name.c_str(), link.data(), link.size());
        if (n < 0) return fail(errno);
        if (n == 0) return fail(ENOENT);
        link.resize(static_cast<std::size_t>(n));
        cur = link.front() == '/' ? relative(link) : (parent_rel == "." ? link : parent_rel + "/" + link);
        cur = relative(cur);
    }
    return fail(ELOOP);
}

// resolve_leaf, refused unless both the directory and what is at the name (a mount point
// shows the mount on top) lie on the target's own file systems.
std::expected<Leaf, Error> own_leaf(const Scope& s, const std::string& rel, bool follow) {
    auto leaf = resolve_leaf(s, rel, follow);
    if (!leaf) return leaf;
    const int dir = leaf->parent.get();
    if (!s.own(dir, "") || (leaf->exists && !s.own(dir, leaf->name))) return s.outside(rel, leaf->resolved);
    return leaf;
}

int open_dir_nofollow(int dirfd, const char* name, int mode_flags) {
    return ::openat(dirfd, name, mode_flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool remove_tree(int parent, const std::string& name, const Scope& s) {
    const int fd = open_dir_nofollow(parent, name.c_str(), O_RDONLY);
    if (fd < 0) return false;
    if (!s.own(fd, "")) {
        ::close(fd);
        return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    std::vector<std::string> entries;
    while (const dirent* e = ::readdir(dir)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") entries.push_back(n);
    }
    bool ok = true;
    const int dfd = ::dirfd(dir);
    for (const auto& n : entries) {
        struct stat st {};
        if (::fstatat(dfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = ok && errno == ENOENT;
            continue;
        }
        if (!s.own(dfd, n)) {
            ok = false;  // a mount inside the tree that is not the target's: what it shows stays
            continue;
        }
        if (S_ISDIR(st.st_mode))
            ok = remove_tree(dfd, n, s) && ok;
        else if (::unlinkat(dfd, n.c_str(), 0) != 0 && errno != ENOENT)
            ok = false;
    }
    ::closedir(dir);
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
    return ok;
}

}  // namespace

// Kernels without openat2 (before 5.6) resolve the plain way; the mount checks below still
// keep every change on the target's own file systems.
int open_in_root(int rootfd, const std::string& rel, int flags, mode_t mode) {
    const std::string r = relative(rel);
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 16; ++attempt) {
        long fd = ::syscall(SYS_openat2, rootfd, r.c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno == EAGAIN || errno == EINTR) continue;
        if (errno == ENOSYS) break;
        return -1;
    }
    if (errno != ENOSYS) return -1;
    return ::openat(rootfd, r.c_str(), flags | O_CLOEXEC, mode);
}


// ---- mount table -------------------------------------------------------------------------

std::set<std::uint64_t> own_mounts(const std::vector<MountEntry>& mounts, const std::string& root_path,
                                   std::uint64_t root_mount) {
    const std::string base = root_path == "/" ? "" : root_path;
    auto at_or_below = [](const std::string& p, const std::string& dir) {
        return p == dir || (p.size() > dir.size() && p.compare(0, dir.size(), dir) == 0 && p[dir.size()] == '/');
    };
    // The live system's trees, bound into the target for the chroot steps.
    static const std::array<const char*, 4> live = {"/proc", "/sys", "/dev", "/run"};
    auto candidate = [&](const MountEntry& m) {
        if (!(base.empty() || at_or_below(m.mount_point, base))) return false;
        for (const char* t : live)
            if (at_or_below(m.mount_point, base + t)) return false;
        return m.root == "/";  // a whole file system, not a bind of some directory
    };
    std::set<std::uint64_t> own{root_mount};
    // A mount counts only on top of one that counts, whatever order the table lists them in.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& m : mounts) {
            const auto id = static_cast<std::uint64_t>(m.id);
            if (own.count(id) || !own.count(static_cast<std::uint64_t>(m.parent)) || !candidate(m)) continue;
            own.insert(id);
            grew = true;
        }
    }
    return own;
}

// ---- operations --------------------------------------------------------------------------

std::expected<std::optional<std::string>, Error> read(const std::string& root, const std::string& rel) {
    Fd rootfd(::open(root.empty() ? "/" : root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (rootfd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>{};
        return fail(errno);
    }
    Fd fd(open_in_root(rootfd.get(), rel, O_RDONLY, 0));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>{};
        return fail(errno);
    }
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n > 0) {
            data.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        return fail(errno);  // EISDIR and read errors alike
    }
    return std::optional<std::string>(std::move(data));
}

Status write(const std::string& root, const std::string& rel, std::string_view data, WriteOptions options) {
    auto scope = Scope::open(root);
    if (!scope) return std::unexpected(scope.error());
    auto leaf = own_leaf(*scope, rel, true);
    if (!leaf) return std::unexpected(leaf.error());
    const int dir = leaf->parent.get();

    // Not truncated at open: the old contents go only once owner and mode are right. No link
    // is followed here: the one that was there has been resolved above.
    Fd fd(::openat(dir, leaf->name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, options.mode));
    if (fd.get() < 0) return fail(errno);
    if (!scope->own(fd.get(), "")) return scope->outside(rel, leaf->resolved);
    // Only root can hand a file to root; an installer that is not root fails long before this.
    if (options.root_owned && ::geteuid() == 0) {
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return fail(errno);
        if ((st.st_uid != 0 || st.st_gid != 0) && ::fchown(fd.get(), 0, 0) != 0) return fail(errno);
    }
    if (options.exact_mode && ::fchmod(fd.get(), options.mode) != 0) return fail(errno);
    if (::ftruncate(fd.get(), 0) != 0) return fail(errno);
    if (!write_all(fd.get(), data)) return fail(errno);
    if (::close(fd.release()) != 0) return fail(errno);
    return {};
}

Status make_dirs(const std::string& root, const std::string& rel) {
    auto scope = Scope::open(root);
    if (!scope) return std::unexpected(scope.error());
    std::string prefix = ".";
    for (const auto& part : components(relative(rel))) {
        const std::string next = prefix + "/" + part;
        // An existing directory is left as it is, wherever it lies: nothing is changed there.
        if (Fd there(open_in_root(scope->fd(), next, O_PATH | O_DIRECTORY, 0)); there.get() >= 0) {
            prefix = next;
            continue;
        }
        if (errno != ENOENT) return fail(errno);
        Fd parent(open_in_root(scope->fd(), prefix, O_PATH | O_DIRECTORY, 0));
        if (parent.get() < 0) return fail(errno);
        if (!scope->own(parent.get(), "")) return scope->outside(rel, rel);
        // mkdirat follows no link: a dangling one at `part` makes it fail, not create elsewhere.
        if (::mkdirat(parent.get(), part.c_str(), 0755) != 0) return fail(errno);
        prefix = next;
    }
    return {};
}

Status replace_symlink(const std::string& root, const std::string& rel, const std::string& link_target) {
    auto scope = Scope::open(root);
    if (!scope) return std::unexpected(scope.error());
    auto leaf = own_leaf(*scope, rel, false);
    if (!leaf) return std::unexpected(leaf.error());
    const int dir = leaf->parent.get();
    (void)::unlinkat(dir, leaf->name.c_str(), 0);  // whatever was there; nothing there is fine
    if (::symlinkat(link_target.c_str(), dir, leaf->name.c_str()) != 0) return fail(errno);
    return {};
}

bool remove(const std::string& root, const std::string& rel) {
    std::vector<std::string> parts;
    for (auto& part : components(relative(rel))) {
        if (part == "..") return false;
        if (part != ".") parts.push_back(std::move(part));
    }
    if (parts.empty()) return false;  // never the root itself

    auto scope = Scope::open(root);
    if (!scope) return false;
    // Walked without following links: a link among the components is not ours to follow.
    Fd cur;
    int dir = scope->fd();
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        Fd next(open_dir_nofollow(dir, parts[i].c_str(), O_PATH));
        if (next.get() < 0) return errno == ENOENT;
        if (!scope->own(next.get(), "")) return false;
        cur = std::move(next);
        dir = cur.get();
    }
    const std::string& leaf = parts.back();
    struct stat st {};
    if (::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!scope->own(dir, leaf)) return false;
    if (S_ISDIR(st.st_mode)) return remove_tree(dir, leaf, *scope);
    return ::unlinkat(dir, leaf.c_str(), 0) == 0 || errno == ENOENT;
}

bool exists(const std::string& root, const std::string& rel) {
    Fd rootfd(::open(root.empty() ? "/" : root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (rootfd.get() < 0) return false;
    Fd fd(open_in_root(rootfd.get(), rel, O_PATH, 0));
    return fd.get() >= 0;
}

}  // namespace sys::in_root
