#include "jobs/user_job.h"

#include <array>
#include <chrono>

#include "jobs/helpers.h"
#include "sys/in_root.h"
#include "sys/process.h"
#include "sys/text.h"

using namespace std::chrono_literals;

JobResult set_password_via_chpasswd(const std::string& target, const std::string& pair) {
    // Checked before the demo wait, so a demo run refuses what the real run would.
    if (pair.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
        return std::unexpected(std::string(
            "Kullanıcı adı veya şifre satır sonu ya da NUL karakteri içeriyor; chpasswd çalıştırılmadı"));
    if (DEMO_MODE.load()) {
        jobs::demo_sleep(2500ms);
        return {};
    }
    sys::ProcessOptions options;
    options.stdin_data = pair;
    const sys::ProcessResult r = sys::run_process("chroot", {target, "chpasswd"}, options);
    if (!r.started) return std::unexpected("chpasswd başlatılamadı: " + r.start_error);
    if (r.success()) return {};
    return std::unexpected(sys::trim(sys::lossy_utf8(r.err)));
}

CreateUserJob::CreateUserJob(std::string target_, std::string username_, std::string user_password_,
                             std::string root_password_)
    : target(std::move(target_)),
      username(std::move(username_)),
      user_password(std::move(user_password_)),
      root_password(std::move(root_password_)) {}

namespace {

const std::array<const char*, 11> further_groups = {"users", "pnp",   "disk", "audio",   "video",  "power",
                                                    "dialout", "lp", "lpadmin", "cdrom", "floppy"};

bool has_group(const std::vector<std::string>& lines, const std::string& group) {
    const std::string prefix = group + ":";
    for (const auto& line : lines)
        if (sys::starts_with(line, prefix)) return true;
    return false;
}

}  // namespace

JobResult CreateUserJob::run(const UiSender& ui) {
    // One reading serves every test: a group made below is not looked for again.
    auto group_file = sys::in_root::read(target, "/etc/group");
    const std::string groups_text = group_file && *group_file ? **group_file : std::string();
    const std::vector<std::string> lines = sys::split_lines(groups_text);

    // groupadd fails harmlessly for a group that exists after all; useradd then tells.
    if (!has_group(lines, "wheel")) {
        ui.log("wheel grubu oluşturuluyor…");
        (void)run_chroot(target, {"groupadd", "-r", "wheel"});
    }
    for (const char* g : further_groups)
        if (!has_group(lines, g)) (void)run_chroot(target, {"groupadd", g});

    std::string group_list = "wheel";
    for (const char* g : further_groups) group_list += std::string(",") + g;

    ui.log("useradd -m -G " + group_list + " -s /bin/bash " + username);
    if (auto r = run_chroot(target, {"useradd", "-m", "-G", group_list, "-s", "/bin/bash", username}); !r) return r;

    ui.log("Şifre ayarlanıyor: " + username);
    if (auto r = set_password_via_chpasswd(target, username + ":" + user_password); !r) return r;

    if (!root_password.empty()) {
        ui.log("Root şifresi ayarlanıyor…");
        if (auto r = set_password_via_chpasswd(target, "root:" + root_password); !r) return r;
    } else {
        ui.log("Root hesabı kilitleniyor…");
        if (auto r = run_chroot(target, {"passwd", "-l", "root"}); !r) return r;
    }

    const std::string rel = "/etc/sudoers.d/wheel";
    const std::string path = target + rel;
    ui.log("Yazılıyor: " + path);
    // Read-only for root and its group from the first byte: sudo ignores a rule file that
    // others could have changed, and no moment exists in which one could. Owner and mode are
    // set on the open file itself, not by a chmod that would resolve the path from the live side.
    if (auto r = sys::in_root::write(target, rel, "%wheel ALL=(ALL:ALL) ALL\n", {0440, true, true}); !r)
        return std::unexpected("sudoers yazılamadı: " + r.error().text);
    return {};
}
