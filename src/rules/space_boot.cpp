#include "rules/space_boot.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "rules/space_kinds.h"

namespace space {

using namespace detail;
using sys::BootDir;
using sys::BootEntry;
using sys::BootFiles;

namespace {

// ---- the defaults ------------------------------------------------------------------------
// Measured with Debian 12's grub-install 2.06 (tools/measure_boot_writes.sh, on loop file
// systems here and, for the EFI partition and LUKS2, in the VM rig's guest), each default about
// a third or more above the largest figure measured.

struct Bulk {
    std::uint64_t files;
    std::uint64_t bytes;
};
// The modules and lists grub-install copies into /boot/grub2/<platform>: 287 files of 1.95 MB
// (i386-pc) and 275 of 2.63 MB (x86_64-efi).
constexpr Bulk kDefaultPcModules{384, 3 * kMiB};
constexpr Bulk kDefaultEfiModules{384, 4 * kMiB};
// The translations (41 files, 4.38 MB) and the font (unicode.pf2, 2.39 MB).
constexpr Bulk kDefaultLocales{56, 6 * kMiB};
constexpr std::uint64_t kDefaultFontBytes = 3 * kMiB;
// The core image with the modules the probe adds for /boot: i386-pc 27 to 72 KB (ext2, xfs,
// btrfs with part_msdos and biosdisk), 53 to 100 KB with LUKS2 (cryptodisk, luks2, gcry_*, and
// lvm inside); x86_64-efi 139 to 295 KB, 238 to 393 KB with LUKS2. The EFI loader is the same
// image (grubx64.efi), which the platform directory holds twice (core.efi, grub.efi).
constexpr std::uint64_t kDefaultCorePc = 96 * kKiB;
constexpr std::uint64_t kDefaultCorePcCrypt = 128 * kKiB;
constexpr std::uint64_t kDefaultCoreEfi = 384 * kKiB;
constexpr std::uint64_t kDefaultCoreEfiCrypt = 512 * kKiB;
// The secure-boot loader grub-install copies when the live system has the signed images
// (4.18 MB), where the live system lacks that file.
constexpr std::uint64_t kDefaultSignedGrub = 6 * kMiB;
// Small files: grubenv is one 1 KiB block of GRUB's own; load.cfg (84 bytes) and the EFI
// directory's grub.cfg (112 to 244 bytes) name where /boot lies.
constexpr std::uint64_t kGrubEnvBytes = 1024;
constexpr std::uint64_t kSmallConfigBytes = 4 * kKiB;
// grub.cfg, which grub-mkconfig writes as grub.cfg.new, then copies over grub.cfg before it
// removes it: 5.6 KB for one kernel, 10.5 KB for four (Debian's, measured in a debootstrap);
// the live system's own one and then some where it is larger.
constexpr std::uint64_t kDefaultGrubCfg = 64 * kKiB;
constexpr std::uint64_t kGrubCfgGrowth = 16 * kKiB;

constexpr std::string_view kGrubDir = "/boot/grub2";
constexpr std::string_view kEfiDir = "/boot/efi/EFI/VornaLinux";

Entry file(std::uint64_t size) { return {EntryKind::File, size, 0, 0}; }

std::string join(std::string_view dir, std::string_view name) {
    return std::string(dir) + "/" + std::string(name);
}

std::string parent_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

class Collect {
public:
    explicit Collect(const BootFiles& live) : live_(live) {}

    // A new file at dir/name: beside whatever is there (a temporary name, or an image the copy
    // still holds while the new one is written).
    void add(std::string_view dir, std::string_view name, std::uint64_t size) {
        writes_.push_back({join(dir, name), file(size), std::nullopt});
    }
    // A file written over the copy's one of that name, in place.
    void over(std::string_view dir, std::string_view name, std::uint64_t size) {
        std::optional<Entry> old;
        if (const BootEntry* e = live_.dir(dir).find(name); e && e->regular) old = file(e->size);
        writes_.push_back({join(dir, name), file(size), old});
    }
    void over_bulk(std::string_view dir, std::string_view stem, const Bulk& bulk) {
        for (std::uint64_t i = 0; i < bulk.files; ++i)
            over(dir, std::string(stem) + std::to_string(i), bulk.bytes / bulk.files);
    }

    // The directories that get new names: every one read grows by them (or is made with them),
    // and a new one is a name in its parent. A directory that was not read is left as it is.
    std::vector<BootWrite> finish() {
        for (std::size_t i = 0, n = writes_.size(); i < n; ++i) name_in_parent(writes_[i].path);
        for (const auto& [dir, names] : added_) {
            std::uint64_t bytes = 0;
            for (const std::string& n : names) bytes += n.size();
            const BootDir& d = live_.dir(dir);
            const std::uint64_t had = d.entries.size();
            const Entry grown{EntryKind::Directory, 0, sat_add(had, names.size()), sat_add(d.name_bytes, bytes)};
            writes_.push_back({dir, grown, d.exists ? std::optional(Entry{EntryKind::Directory, 0, had, d.name_bytes})
                                                    : std::nullopt});
        }
        return std::move(writes_);
    }

private:
    void name_in_parent(const std::string& path) {
        if (path == "/") return;
        const std::string dir = parent_of(path);
        const std::string name = path.substr(dir == "/" ? 1 : dir.size() + 1);
        if (!live_.dirs.contains(dir)) return;
        const BootDir& d = live_.dir(dir);
        if (d.find(name)) return;
        if (added_[dir].insert(name).second && added_[dir].size() == 1 && !d.exists) name_in_parent(dir);
    }

    const BootFiles& live_;
    std::vector<BootWrite> writes_;
    std::map<std::string, std::set<std::string>> added_;
};

// ---- the initramfs -----------------------------------------------------------------------

bool is_image(const BootEntry& e) {
    return e.regular && (e.name.starts_with("initramfs") || e.name.starts_with("initrd"));
}

// The largest image of this kernel under the names the generators give it, else the largest
// image in /boot, else the default.
std::uint64_t image_size(const BootDir& boot, const std::string* version) {
    std::uint64_t size = 0;
    if (version) {
        const std::string& v = *version;
        const std::string names[] = {"initramfs-" + v + ".img", "initrd.img-" + v, "initrd-" + v + ".img", "initrd-" + v};
        for (const std::string& name : names)
            if (const BootEntry* e = boot.find(name); e && e->regular) size = std::max(size, e->size);
        if (size != 0) return size;
    }
    for (const BootEntry& e : boot.entries)
        if (is_image(e)) size = std::max(size, e.size);
    return size != 0 ? size : kDefaultInitramfsBytes;
}

std::string unquoted(std::string_view v) {
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// The images a preset has mkinitcpio -P write: for each name in PRESETS=(...), its
// NAME_image= and NAME_uki= paths. A path built from variables is not known and left out.
std::vector<std::string> preset_images(const std::string& text) {
    std::vector<std::string> presets;
    std::map<std::string, std::string, std::less<>> values;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        const auto eq = line.find('=');
        if (line.empty() || line.front() == '#' || eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "PRESETS") {
            const auto open = value.find('('), close = value.rfind(')');
            if (open == std::string_view::npos || close == std::string_view::npos || close < open) continue;
            std::string_view list = value.substr(open + 1, close - open - 1);
            while (!list.empty()) {
                const auto word_end = list.find_first_of(" \t");
                const std::string word = unquoted(list.substr(0, word_end));
                if (!word.empty()) presets.push_back(word);
                list = word_end == std::string_view::npos ? std::string_view() : list.substr(word_end + 1);
            }
        } else {
            values[std::string(key)] = unquoted(value);
        }
    }
    std::vector<std::string> images;
    for (const std::string& p : presets)
        for (const char* kind : {"_image", "_uki"})
            if (const auto it = values.find(p + kind); it != values.end()) {
                const std::string& path = it->second;
                if (path.starts_with('/') && path.find_first_of("$`") == std::string::npos) images.push_back(path);
            }
    return images;
}

struct Image {
    std::string dir, name;
    std::uint64_t size;
};

// dracut --regenerate-all, and mkinitramfs: /boot/initramfs-VERSION.img for every kernel.
std::vector<Image> regenerated_images(const BootFiles& live) {
    std::vector<Image> out;
    for (const std::string& v : live.kernels)
        out.push_back({"/boot", "initramfs-" + v + ".img", image_size(live.dir("/boot"), &v)});
    return out;
}

// mkinitcpio -P: every preset's images, each at the size of the file already there when it
// lies in /boot, else as an image of an unknown kernel.
std::vector<Image> preset_images(const BootFiles& live) {
    std::vector<Image> out;
    std::set<std::string> seen;
    for (const std::string& text : live.mkinitcpio_presets)
        for (const std::string& path : preset_images(text)) {
            if (!seen.insert(path).second) continue;
            const std::string dir = parent_of(path), name = path.substr(dir.size() + 1);
            std::uint64_t size = 0;
            if (dir == "/boot")
                if (const BootEntry* e = live.dir("/boot").find(name); e && e->regular) size = e->size;
            out.push_back({dir, name, size != 0 ? size : image_size(live.dir("/boot"), nullptr)});
        }
    return out;
}

std::uint64_t total(const std::vector<Image>& images) {
    std::uint64_t sum = 0;
    for (const Image& i : images) sum = sat_add(sum, i.size);
    return sum;
}

// The job runs the first generator that works, of those the copy carries. Whichever it is,
// every image it writes is new beside the one the copy holds until the end (a new name, a
// temporary file, or blocks an overwrite frees only once it is done), so each counts whole.
// Of two generators, the one that writes more; with none, the kernels' images as for dracut.
// The tree each image is built from lies in the generator's temporary directory, one at a time.
void add_initramfs(const BootFiles& live, Collect& c) {
    const std::vector<Image> regenerated = regenerated_images(live), presets = preset_images(live);
    const bool by_kernel = live.has_generator("mkinitramfs") || live.has_generator("dracut");
    const bool by_preset = live.has_generator("mkinitcpio") && !presets.empty();
    const bool use_presets = by_preset && (!by_kernel || total(presets) > total(regenerated));
    const std::vector<Image>& images = use_presets ? presets : regenerated;
    std::uint64_t largest = 0;
    for (const Image& i : images) {
        c.add(i.dir, i.name, i.size);
        largest = std::max(largest, i.size);
    }
    if (largest != 0)
        c.add(use_presets ? "/tmp" : "/var/tmp", "initramfs-build", sat_mul(largest, kInitramfsStagingFactor));
}

// ---- GRUB --------------------------------------------------------------------------------

// What grub-install copies of a platform directory: the modules, their lists, modinfo.sh, the
// EFI emulators and the boot sector image (of i386-pc's images only boot.img).
bool copied_by_grub(const BootEntry& e) {
    return e.regular && (e.name.ends_with(".mod") || e.name.ends_with(".lst") || e.name.ends_with(".o") ||
                         e.name == "modinfo.sh" || e.name == "boot.img");
}

void add_grub(const BootFiles& live, const BootInstall& install, Collect& c) {
    const std::string platform = install.uefi ? "x86_64-efi" : "i386-pc";
    const std::string dir = join(kGrubDir, platform);
    bool any = false;
    for (const BootEntry& e : live.dir("/usr/lib/grub/" + platform).entries)
        if (copied_by_grub(e)) {
            c.over(dir, e.name, e.size);
            any = true;
        }
    if (!any) c.over_bulk(dir, "module-", install.uefi ? kDefaultEfiModules : kDefaultPcModules);

    const std::uint64_t core = install.uefi ? (install.cryptodisk ? kDefaultCoreEfiCrypt : kDefaultCoreEfi)
                                            : (install.cryptodisk ? kDefaultCorePcCrypt : kDefaultCorePc);
    if (install.uefi) {
        c.over(dir, "core.efi", core);
        c.over(dir, "grub.efi", core);
    } else {
        c.over(dir, "core.img", core);
    }
    c.over(dir, "load.cfg", kSmallConfigBytes);

    const BootDir& share = live.dir("/usr/share/grub");
    const BootEntry* font = share.find("unicode.pf2");
    c.over(join(kGrubDir, "fonts"), "unicode.pf2", font && font->regular ? font->size : kDefaultFontBytes);
    // The default theme goes along only where the live system has it.
    for (const BootEntry& e : live.dir("/usr/share/grub/themes/starfield").entries)
        if (e.regular) c.over(join(kGrubDir, "themes/starfield"), e.name, e.size);
    const std::string locale = join(kGrubDir, "locale");
    for (const BootEntry& e : live.grub_locales) c.over(locale, e.name, e.size);
    if (live.grub_locales.empty()) c.over_bulk(locale, "language-", kDefaultLocales);

    if (!live.dir(kGrubDir).find("grubenv")) c.add(kGrubDir, "grubenv", kGrubEnvBytes);
    const BootEntry* cfg = live.dir(kGrubDir).find("grub.cfg");
    const std::uint64_t menu = std::max(kDefaultGrubCfg, cfg && cfg->regular ? sat_add(cfg->size, kGrubCfgGrowth) : 0);
    c.add(kGrubDir, "grub.cfg.new", menu);
    c.over(kGrubDir, "grub.cfg", menu);

    if (!install.uefi) return;
    // The loader grub-install builds; where the live system carries shim and a signed GRUB,
    // grub-install (Debian's) copies those instead, with shim's helpers and a grub.cfg that
    // points at /boot.
    const BootDir& shim = live.dir("/usr/lib/shim");
    std::uint64_t loader = core;
    if (shim.find("shimx64.efi.signed")) {
        const BootEntry* grub = live.dir("/usr/lib/grub/x86_64-efi-signed").find("grubx64.efi.signed");
        loader = std::max(loader, grub && grub->regular ? grub->size : kDefaultSignedGrub);
        using Copy = std::pair<const char*, const char*>;  // written as, from
        for (const auto& [to, from] : {Copy{"shimx64.efi", "shimx64.efi.signed"}, Copy{"mmx64.efi", "mmx64.efi.signed"},
                                       Copy{"fbx64.efi", "fbx64.efi.signed"}, Copy{"BOOTX64.CSV", "BOOTX64.CSV"}})
            if (const BootEntry* e = shim.find(from); e && e->regular) c.over(kEfiDir, to, e->size);
        c.over(kEfiDir, "grub.cfg", kSmallConfigBytes);
    }
    c.over(kEfiDir, "grubx64.efi", loader);
}

// The deepest of `mounts` at or above `path`, or nullptr.
const Mount* mount_holding(const std::vector<Mount>& mounts, const std::string& path) {
    const Mount* best = nullptr;
    std::size_t best_len = 0;
    for (const Mount& m : mounts) {
        std::string mp = m.mount_point;
        while (mp.size() > 1 && mp.back() == '/') mp.pop_back();
        const bool above = mp == "/" || (path.starts_with(mp) && (path.size() == mp.size() || path[mp.size()] == '/'));
        if (!mp.starts_with('/') || !above) continue;
        const std::size_t len = mp == "/" ? 0 : mp.size();
        if (!best || len >= best_len) {
            best = &m;
            best_len = len;
        }
    }
    return best;
}

std::uint64_t beyond(std::uint64_t now, std::uint64_t before) { return now > before ? now - before : 0; }

}  // namespace

std::vector<BootWrite> boot_writes(const BootFiles& live, const BootInstall& install) {
    Collect c(live);
    add_initramfs(live, c);
    add_grub(live, install, c);
    return c.finish();
}

void add_boot_writes(const std::vector<Mount>& mounts, const std::vector<BootWrite>& writes, std::vector<Need>& needs) {
    for (const BootWrite& w : writes) {
        const Mount* m = mount_holding(mounts, w.path);
        if (!m) continue;
        auto need = std::find_if(needs.begin(), needs.end(), [&](const Need& n) { return n.mount_point == m->mount_point; });
        if (need == needs.end()) need = needs.insert(needs.end(), Need{m->mount_point, 0, 0, 0});
        const NewFs fs = new_fs(*m);
        const Cost now = entry_cost(fs, w.entry);
        const Cost before = w.replaced ? entry_cost(fs, *w.replaced) : Cost{};
        need->bytes = sat_add(need->bytes, beyond(now.bytes, before.bytes));
        need->metadata = sat_add(need->metadata, beyond(now.metadata, before.metadata));
        if (!w.replaced) need->inodes = sat_add(need->inodes, 1);
    }
}

std::vector<Need> needs_with_boot_writes(const std::vector<Mount>& mounts, std::vector<Need> needs,
                                         const BootFiles& live, const BootInstall& install) {
    add_boot_writes(mounts, boot_writes(live, install), needs);
    return needs;
}

}  // namespace space
