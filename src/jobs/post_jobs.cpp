/*
 * Finishes an installed system by writing its display manager configuration, running maintenance
 * tools and package installs inside the target, and deleting what the live medium left there. Each
 * job stores its constructor arguments and acts on them in run(), reporting progress through ui
 * and returning an empty JobResult for success. Files are reached through sys::in_root with a path
 * relative to target, commands through run_chroot. Only the display manager job can return an
 * error; the others log a failed command as a warning or ignore a failed removal. The jobs share
 * no state with each other.
 */
#include "jobs/post_jobs.h"

#include <array>
#include <utility>

#include "jobs/helpers.h"
#include "sys/in_root.h"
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

// Picks one branch by the exact display manager name. A failed read, directory or write returns at
// once, so the closing success message is logged only when no step failed.
JobResult ConfigureDisplayManagerJob::run(const UiSender& ui) {
    ui.log("Ekran yöneticisi yapılandırılıyor: " + display_manager);

    if (display_manager == "sddm") {
        std::string conf;
        // The text is built from scratch, without looking at an existing sddm.conf. The session
        // needs its file suffix here: desktop "plasma" becomes "Session=plasma.desktop". User and
        // desktop are inserted as they stand, so neither may hold a line break;
        // check_install_settings refuses control characters in both.
        if (autologin) conf = "[Autologin]\nUser=" + username + "\nSession=" + desktop + ".desktop\n\n";
        conf += "[Theme]\nCurrent=breeze\n";
        if (auto r = sys::in_root::write(target, "/etc/sddm.conf", conf); !r)
            return std::unexpected("sddm.conf yazılamadı: " + r.error().text);
    } else if (display_manager == "lightdm") {
        const std::string rel = "/etc/lightdm/lightdm.conf";
        auto current = sys::in_root::read(target, rel);
        // The file carries the distribution's greeter settings: one we cannot read is
        // never replaced by our section alone.
        if (!current) return std::unexpected("lightdm.conf yazılamadı: " + current.error().text);
        // A successful read can still carry no text; that counts as an empty file and conf starts
        // as "".
        std::string conf = current->value_or("");
        if (autologin) {
            // Without this line end the section header would be glued to an unfinished last line,
            // as in "key=value[Seat:*]". An empty file gets no blank line in front.
            if (!conf.empty() && conf.back() != '\n') conf.push_back('\n');
            // Unlike the sddm branch, the session name takes no ".desktop" suffix.
            conf += "[Seat:*]\nautologin-user=" + username + "\nautologin-session=" + desktop + "\n";
        }
        // Also runs without autologin: the text read goes back unchanged, or an empty file is
        // written if there was none.
        if (auto r = sys::in_root::write(target, rel, conf); !r)
            return std::unexpected("lightdm.conf yazılamadı: " + r.error().text);
    } else if (display_manager == "gdm") {
        // The directory has to be there before custom.conf is written into it; an error returned
        // here ends the job first.
        if (auto r = jobs::unless_outside(sys::in_root::make_dirs(target, "/etc/gdm"), "gdm/custom.conf yazılamadı: ");
            !r)
            return r;
        std::string conf = "[daemon]\n";
        // These keys belong to the "[daemon]" section, so they must follow its header. This branch
        // does not use desktop; without autologin the file holds just the header.
        if (autologin) conf += "AutomaticLoginEnable=true\nAutomaticLogin=" + username + "\n";
        if (auto r = sys::in_root::write(target, "/etc/gdm/custom.conf", conf); !r)
            return std::unexpected("gdm/custom.conf yazılamadı: " + r.error().text);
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
        // Failures are told apart by the tool's error text alone. Either phrase means there was
        // nothing to configure; any other wording falls through to the general warning.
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
    // r stays in scope in the else branch, which lets the warning quote the error.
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

// Walks the table on the outside and the request on the inside, so the table sets the order and a
// group named twice adds its packages once: {"games", "office", "games"} gives libreoffice,
// calligra, steam, lutris, supertuxkart.
std::vector<std::string> extra_package_list(const std::vector<std::string>& groups) {
    struct Group {
        const char* name;
        std::vector<const char*> packages;
    };
    // The array size must match the number of rows. A row too many does not compile; a row too few
    // leaves an entry with a null name, which the string comparison below must not meet.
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
    // Also true when groups holds only unknown names. Returning here keeps the install command
    // from running without a package.
    if (packages.empty()) {
        ui.log("Ek paket seçilmedi, atlanıyor.");
        return {};
    }
    std::string joined;
    // Used for the log line only; the command gets its packages from the vector.
    for (const auto& p : packages) joined += (joined.empty() ? "" : " ") + p;
    ui.log("Ek paketler kuruluyor: " + joined);

    std::vector<std::string> args = {"vorna", "install"};
    args.insert(args.end(), packages.begin(), packages.end());
    // One command covers all chosen groups, so a failure is reported for the whole list, not for a
    // single package.
    if (auto r = run_chroot(target, args); r) {
        ui.log("✓ Ek paketler kuruldu");
    } else {
        ui.log("⚠ vorna install uyarısı: " + r.error());
        ui.log("⚠ Bu hata kritik değilse kurulum devam edecek.");
    }
    return {};
}

// =========================================================================================
// Clean-up of the live medium's leftovers
// =========================================================================================

CleanupLiveJob::CleanupLiveJob(std::string target_) : target(std::move(target_)) {}

JobResult CleanupLiveJob::run(const UiSender& ui) {
    ui.log("Live ortam izleri temizleniyor…");
    // Leftovers only: whatever stays costs some disk space, nothing more.
    // The removal stays on the target's own file systems (a separate /var of the layout
    // included): the live /run is bound at run/ by now, so its livemedia is the live medium.
    (void)sys::in_root::remove(target, "run/livemedia");
    (void)sys::in_root::remove(target, "var/cache/vorna/packages");
    (void)sys::in_root::remove(target, "usr/share/applications/molvar.desktop");
    (void)sys::in_root::remove(target, "usr/share/applications/molvar-bin.desktop");
    // Logged whatever the removals returned, so it marks the end of the step rather than proof
    // that each path is gone.
    ui.log("✓ Live temizlik tamamlandı");
    return {};
}
