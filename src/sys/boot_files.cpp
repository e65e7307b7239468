/*
 * Builds a BootFiles snapshot of the tree at `source`. read_boot_files opens that root once and
 * hands the descriptor to the helpers, which resolve each path below it through in_root. The
 * kBootDirs listings come first because the kernel search reads /boot out of the result;
 * translations, generators and presets use lookups of their own. Nothing reports an error: what
 * cannot be opened ends as an absent directory, an empty text or a missing element.
 */
#include "sys/boot_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>

#include "sys/fd.h"
#include "sys/in_root.h"

namespace sys {

namespace {

BootDir read_dir(int root, std::string_view path) {
    BootDir d;
    const int fd = in_root::open_in_root(root, std::string(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return d;
    // On success the stream owns `fd` and closedir releases it; only a failed fdopendir leaves it
    // to be closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return d;
    }
    // Set once the stream is open, so an empty directory still differs from an absent one.
    d.exists = true;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        BootEntry entry{std::string(name)};
        struct stat st {};
        // Links are not followed, so a link keeps both flags false. A failed stat does the same,
        // and the name is still listed and counted.
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.directory = S_ISDIR(st.st_mode);
            entry.regular = S_ISREG(st.st_mode);
            if (entry.regular) entry.size = static_cast<std::uint64_t>(st.st_size);
        }
        d.name_bytes += name.size();
        d.entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    // BootDir::find bisects the entries and depends on this order.
    std::sort(d.entries.begin(), d.entries.end(), [](const BootEntry& a, const BootEntry& b) { return a.name < b.name; });
    return d;
}

// The regular file at `path` below `root` (links followed inside it), or nothing.
std::optional<std::uint64_t> file_size(int root, std::string_view path) {
    Fd fd(in_root::open_in_root(root, std::string(path), O_PATH));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

// Returns what was read before an error, or an empty string when the file cannot be opened.
std::string read_text(int root, std::string_view path) {
    Fd fd(in_root::open_in_root(root, std::string(path), O_RDONLY));
    std::string text;
    if (fd.get() < 0) return text;
    char buf[8192];
    // A preset is a few lines; a larger file is no preset worth reading on.
    while (text.size() < (std::size_t{1} << 20)) {
        // The limit is tested before each read, so short reads can carry the text up to 8191 bytes
        // past 1 MiB.
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n > 0) text.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    return text;
}

std::vector<std::string> kernels(int root, const BootDir& boot) {
    std::set<std::string> found, trees;
    for (std::string_view modules : {"/lib/modules", "/usr/lib/modules"}) {
        for (const BootEntry& e : read_dir(root, modules).entries) {
            if (!e.directory) continue;
            // Recorded even without modules.dep, since a matching image in /boot is enough for the
            // second pass.
            trees.insert(e.name);
            const std::string tree = std::string(modules) + "/" + e.name;
            // The optional is tested, not the size, so an empty modules.dep counts too.
            if (file_size(root, tree + "/modules.dep") || file_size(root, tree + "/modules.dep.bin")) found.insert(e.name);
        }
    }
    // A kernel image with a module tree of its own; a rescue image or one named after its
    // package ("vmlinuz-linux") has none, and the generators' presets name those.
    constexpr std::string_view image = "vmlinuz-";
    // With a tree "6.1.0", a regular file "vmlinuz-6.1.0" adds "6.1.0"; the set drops it if
    // modules.dep already did.
    for (const BootEntry& e : boot.entries)
        if (e.regular && e.name.starts_with(image) && trees.count(e.name.substr(image.size())))
            found.insert(e.name.substr(image.size()));
    return {found.begin(), found.end()};
}

std::vector<BootEntry> grub_locales(int root) {
    std::vector<BootEntry> out;
    for (const BootEntry& lang : read_dir(root, "/usr/share/locale").entries) {
        if (!lang.directory) continue;
        std::optional<std::uint64_t> size;
        for (std::string_view domain : {"grub.mo", "grub2.mo"})
            if (const auto s = file_size(root, "/usr/share/locale/" + lang.name + "/LC_MESSAGES/" + std::string(domain)))
                size = std::max(size.value_or(0), *s);
        if (size) out.push_back({lang.name + ".mo", *size, false, true});
    }
    return out;  // in the order of the sorted listing
}

}  // namespace

const BootEntry* BootDir::find(std::string_view name) const {
    const auto it = std::lower_bound(entries.begin(), entries.end(), name,
                                     [](const BootEntry& e, std::string_view n) { return e.name < n; });
    // lower_bound stops at the first name not less than the one sought: "grub" may land on
    // "grub2", hence the equality test. The pointer holds only while `entries` is unchanged.
    return it != entries.end() && it->name == name ? &*it : nullptr;
}

const BootDir& BootFiles::dir(std::string_view path) const {
    // Static, so the returned reference outlives the call.
    static const BootDir absent;
    const auto it = dirs.find(path);
    return it == dirs.end() ? absent : it->second;
}

bool BootFiles::has_generator(std::string_view name) const {
    return std::find(generators.begin(), generators.end(), name) != generators.end();
}

BootFiles read_boot_files(const std::string& source) {
    BootFiles f;
    Fd root(::open(source.empty() ? "/" : source.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) return f;
    for (std::string_view path : kBootDirs) f.dirs.emplace(std::string(path), read_dir(root.get(), path));
    f.kernels = kernels(root.get(), f.dir("/boot"));
    f.grub_locales = grub_locales(root.get());
    for (std::string_view program : {"mkinitramfs", "dracut", "mkinitcpio"})
        for (std::string_view bin : {"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/"})
            if (file_size(root.get(), std::string(bin) + std::string(program))) {
                // Added once, however many of the four directories hold the program.
                f.generators.emplace_back(program);
                break;
            }
    // A preset that cannot be opened still adds an empty string.
    for (const BootEntry& e : read_dir(root.get(), "/etc/mkinitcpio.d").entries)
        if (e.regular && e.name.ends_with(".preset"))
            f.mkinitcpio_presets.push_back(read_text(root.get(), "/etc/mkinitcpio.d/" + e.name));
    return f;
}

}  // namespace sys
