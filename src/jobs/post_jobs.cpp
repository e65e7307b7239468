#include "jobs/post_jobs.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <utility>

#include "jobs/helpers.h"
#include "jobs/system_jobs.h"
#include "sys/text.h"

// =========================================================================================
// Display manager
// =========================================================================================

ConfigureDisplayManagerJob::ConfigureDisplayManagerJob(std::string target_, std::string display_manager_,
                                                       std::string username_, std::string desktop_, bool autologin_)
    : target(std::move(target_)),
      display_manager(std::move(display_manager_)),
      username(std::move(username_)),
      desktop(std::move(desktop_)),
      autologin(autologin_) {}

JobResult ConfigureDisplayManagerJob::run(const UiSender& ui) {
    ui.log("Ekran yöneticisi yapılandırılıyor: " + display_manager);

    if (display_manager == "sddm") {
        std::string conf;
        if (autologin) conf = "[Autologin]\nUser=" + username + "\nSession=" + desktop + ".desktop\n\n";
        conf += "[Theme]\nCurrent=breeze\n";
        if (auto r = jobs::files::write(target, "/etc/sddm.conf", conf); !r)
            return std::unexpected("sddm.conf yazılamadı: " + r.error());
    } else if (display_manager == "lightdm") {
        const std::string rel = "/etc/lightdm/lightdm.conf";
        auto current = jobs::files::read(target, rel);
        // The file carries the distribution's greeter settings: one we cannot read is
        // never replaced by our section alone.
        if (!current) return std::unexpected("lightdm.conf yazılamadı: " + current.error());
        std::string conf = current->value_or("");
        if (autologin) {
            if (!conf.empty() && conf.back() != '\n') conf.push_back('\n');
            conf += "[Seat:*]\nautologin-user=" + username + "\nautologin-session=" + desktop + "\n";
        }
        if (auto r = jobs::files::write(target, rel, conf); !r)
            return std::unexpected("lightdm.conf yazılamadı: " + r.error());
    } else if (display_manager == "gdm") {
        (void)jobs::files::make_dirs(target, "/etc/gdm");
        std::string conf = "[daemon]\n";
        if (autologin) conf += "AutomaticLoginEnable=true\nAutomaticLogin=" + username + "\n";
        if (auto r = jobs::files::write(target, "/etc/gdm/custom.conf", conf); !r)
            return std::unexpected("gdm/custom.conf yazılamadı: " + r.error());
    } else {
        ui.log("⚠ Bilinmeyen ekran yöneticisi: " + display_manager);
    }

    ui.log("✓ Ekran yöneticisi yapılandırması tamamlandı");
    return {};
}

// =========================================================================================
// Post-install tools: each reports a failure as a warning and lets the installation go on
// =========================================================================================

RunNuvekJob::RunNuvekJob(std::string target_) : target(std::move(target_)) {}

JobResult RunNuvekJob::run(const UiSender& ui) {
    ui.log("vorna configure-pending çalıştırılıyor (NUVEK)…");
    auto r = run_chroot(target, {"vorna", "configure-pending"});
    if (r) {
        ui.log("✓ vorna configure-pending tamamlandı");
    } else if (sys::contains(r.error(), "no packages") || sys::contains(r.error(), "Nothing to do")) {
        ui.log("⚠ configure-pending: yapılandırılacak paket yok, atlanıyor");
    } else {
        ui.log("⚠ vorna configure-pending uyarısı: " + r.error());
        ui.log("⚠ Bu uyarı kritik değilse kurulum devam edecek.");
    }
    return {};
}

RunLdconfigJob::RunLdconfigJob(std::string target_) : target(std::move(target_)) {}

JobResult RunLdconfigJob::run(const UiSender& ui) {
    ui.log("ldconfig çalıştırılıyor…");
    if (auto r = run_chroot(target, {"ldconfig"}); r)
        ui.log("✓ ldconfig tamamlandı");
    else
        ui.log("⚠ ldconfig uyarısı: " + r.error());
    return {};
}

UpdateEnvironmentJob::UpdateEnvironmentJob(std::string target_) : target(std::move(target_)) {}

JobResult UpdateEnvironmentJob::run(const UiSender& ui) {
    ui.log("update-environment çalıştırılıyor…");
    if (auto r = run_chroot(target, {"update-environment"}); r)
        ui.log("✓ update-environment tamamlandı");
    else
        ui.log("⚠ update-environment uyarısı: " + r.error());
    return {};
}

// =========================================================================================
// Extra packages
// =========================================================================================

InstallExtraPackagesJob::InstallExtraPackagesJob(std::string target_, std::vector<std::string> groups_)
    : target(std::move(target_)), groups(std::move(groups_)) {}

std::vector<std::string> extra_package_list(const std::vector<std::string>& groups) {
    struct Group {
        const char* name;
        std::vector<const char*> packages;
    };
    static const std::array<Group, 8> table = {{
        {"office", {"libreoffice", "calligra"}},
        {"multimedia", {"vlc", "audacity", "gimp", "inkscape"}},
        {"development", {"gcc", "make", "cmake", "git", "python3", "rust"}},
        {"network", {"firefox", "chromium", "thunderbird", "filezilla"}},
        {"graphics", {"blender", "krita", "darktable"}},
        {"games", {"steam", "lutris", "supertuxkart"}},
        {"vm", {"virtualbox", "qemu", "docker"}},
        {"server", {"nginx", "apache", "mariadb", "postgresql"}},
    }};
    std::vector<std::string> packages;
    for (const auto& g : table) {
        bool chosen = false;
        for (const auto& name : groups)
            if (name == g.name) chosen = true;
        if (chosen)
            for (const char* p : g.packages) packages.emplace_back(p);
    }
    return packages;
}

JobResult InstallExtraPackagesJob::run(const UiSender& ui) {
    const std::vector<std::string> packages = extra_package_list(groups);
    if (packages.empty()) {
        ui.log("Ek paket seçilmedi, atlanıyor.");
        return {};
    }
    std::string joined;
    for (const auto& p : packages) joined += (joined.empty() ? "" : " ") + p;
    ui.log("Ek paketler kuruluyor: " + joined);

    std::vector<std::string> args = {"vorna", "install"};
    args.insert(args.end(), packages.begin(), packages.end());
    if (auto r = run_chroot(target, args); r) {
        ui.log("✓ Ek paketler kuruldu");
    } else {
        ui.log("⚠ vorna install uyarısı: " + r.error());
        ui.log("⚠ Bu hata kritik değilse kurulum devam edecek.");
    }
    return {};
}

// =========================================================================================
// Clean-up without crossing a mount point
// =========================================================================================

namespace {

// Which mount an object lies on. The mount id tells bind mounts of one file system apart,
// which the device number alone cannot; kernels before 5.8 give only the device and the
// mount-root mark.
struct MountKey {
    dev_t dev = 0;
    bool has_mnt_id = false;
    std::uint64_t mnt_id = 0;
    bool mount_root = false;
    bool is_dir = false;
};

bool key_at(int dirfd, const char* name, int flags, MountKey& key) {
    struct statx sx {};
    if (::statx(dirfd, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MNT_ID, &sx) != 0)
        return false;
    key.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    key.has_mnt_id = (sx.stx_mask & STATX_MNT_ID) != 0;
    key.mnt_id = sx.stx_mnt_id;
    key.mount_root = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    key.is_dir = S_ISDIR(sx.stx_mode);
    return true;
}

bool key_of_fd(int fd, MountKey& key) { return key_at(fd, "", AT_EMPTY_PATH, key); }

// `key` lies on the same mount as the target root.
bool same_mount(const MountKey& root, const MountKey& key) {
    if (key.dev != root.dev) return false;
    if (root.has_mnt_id && key.has_mnt_id) return key.mnt_id == root.mnt_id;
    return !key.mount_root;
}

int open_dir_at(int dirfd, const char* name) {
    return ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool remove_tree(int parent, const std::string& name, const MountKey& root) {
    const int fd = open_dir_at(parent, name.c_str());
    if (fd < 0) return false;
    MountKey here;
    if (!key_of_fd(fd, here) || !same_mount(root, here)) {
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
        MountKey k;
        if (!key_at(dfd, n.c_str(), 0, k)) {
            ok = ok && errno == ENOENT;
            continue;
        }
        if (!same_mount(root, k)) {
            ok = false;  // a mount inside the tree: what it shows is not ours
            continue;
        }
        if (k.is_dir)
            ok = remove_tree(dfd, n, root) && ok;
        else if (::unlinkat(dfd, n.c_str(), 0) != 0 && errno != ENOENT)
            ok = false;
    }
    ::closedir(dir);
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
    return ok;
}

}  // namespace

namespace jobs {

bool remove_on_target_mount(const std::string& root, const std::string& rel) {
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= rel.size();) {
        std::size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        std::string part = rel.substr(start, end - start);
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    if (parts.empty()) return false;  // never the root itself

    int cur = ::open(root.empty() ? "/" : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (cur < 0) return false;
    MountKey root_key;
    if (!key_of_fd(cur, root_key)) {
        ::close(cur);
        return false;
    }
    // The path itself must stay on the root's mount: /run of the target is the live /run.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = open_dir_at(cur, parts[i].c_str());
        const int saved = errno;
        ::close(cur);
        if (next < 0) return saved == ENOENT;
        MountKey k;
        if (!key_of_fd(next, k) || !same_mount(root_key, k)) {
            ::close(next);
            return false;
        }
        cur = next;
    }
    const std::string& leaf = parts.back();
    MountKey k;
    bool ok;
    if (!key_at(cur, leaf.c_str(), 0, k))
        ok = errno == ENOENT;
    else if (!same_mount(root_key, k))
        ok = false;
    else if (k.is_dir)
        ok = remove_tree(cur, leaf, root_key);
    else
        ok = ::unlinkat(cur, leaf.c_str(), 0) == 0 || errno == ENOENT;
    ::close(cur);
    return ok;
}

}  // namespace jobs

CleanupLiveJob::CleanupLiveJob(std::string target_) : target(std::move(target_)) {}

JobResult CleanupLiveJob::run(const UiSender& ui) {
    ui.log("Live ortam izleri temizleniyor…");
    // Leftovers only: whatever stays costs some disk space, nothing more.
    (void)jobs::remove_on_target_mount(target, "run/livemedia");
    (void)jobs::remove_on_target_mount(target, "var/cache/vorna/packages");
    (void)jobs::remove_on_target_mount(target, "usr/share/applications/molvar.desktop");
    (void)jobs::remove_on_target_mount(target, "usr/share/applications/molvar-bin.desktop");
    ui.log("✓ Live temizlik tamamlandı");
    return {};
}
