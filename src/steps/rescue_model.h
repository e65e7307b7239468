#pragma once
// The rescue page's logic: which partitions lsblk offers for repair, the package history the
// mounted system reports, the repair commands run against it, and the lines they leave in the
// page's log. Nothing here draws; the command runner and the mount root come in from outside,
// so tests hand in stand-ins and a temporary directory instead of this machine's /mnt.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/process.h"

namespace rescue {

// Runs one program without a shell; sys::run_process by default.
using Runner = std::function<sys::ProcessResult(const std::string& program, const std::vector<std::string>& args,
                                                const sys::ProcessOptions& options)>;

// Where the page works. Default: the real machine, the installation mounted on "/mnt".
struct System {
    Runner run;                // empty: sys::run_process
    std::string root = "/mnt";
};

// ---------------------------------------------------------------------------------------
// The installation scan (lsblk -o NAME,FSTYPE,MOUNTPOINT -l -n)
// ---------------------------------------------------------------------------------------

// The entry of one listing line, "/dev/sda2  (ext4)  [/run/media/disk]", or none when the
// line's second token is not exactly "ext4", "xfs" or "btrfs".
std::optional<std::string> installation_entry(std::string_view lsblk_line);
// Every entry of the listing, in the order it printed them.
std::vector<std::string> parse_installations(std::string_view lsblk_output);
// The device path of an entry: its first white-space-separated token.
std::string entry_device(std::string_view entry);

// ---------------------------------------------------------------------------------------
// Log lines and their colours
// ---------------------------------------------------------------------------------------

enum class LogTone { Success, Failure, Warning, Plain };
// "✓" success, "❌" failure, "⚠" warning, anything else plain.
LogTone log_tone(std::string_view line);

// The error text of a program that could not be started: "chroot hatası: No such file ...".
std::string start_error_text(std::string_view program, std::string_view reason);

// The text a rollback refused without running anything gets in place of vorna's message.
inline constexpr std::string_view kInvalidHistoryNumber = "geçersiz işlem numarası";

// ---------------------------------------------------------------------------------------
// The history grid
// ---------------------------------------------------------------------------------------

enum class OperationTone { Remove, Install, Upgrade, Other };
OperationTone operation_tone(std::string_view operation);

// Details longer than this many bytes are cut for the grid.
inline constexpr std::size_t kDetailMaxBytes = 50;
// The detail as the grid shows it: at most `max_bytes` bytes ending on a character boundary,
// then "…", when it is longer; otherwise unchanged.
std::string shorten_detail(std::string_view detail, std::size_t max_bytes = kDetailMaxBytes);

}  // namespace rescue

// One operation of the package manager's history.
struct VornaHistoryEntry {
    std::uint32_t number = 0;  // 0 when the line gives no valid number
    std::string date;
    std::string operation = "unknown";
    std::string detail;
    // Whether the line gave a number of its own. Without one, `number` is only the stand-in 0
    // and must never reach the rollback command as if the listing had named it.
    bool has_number = false;
    bool operator==(const VornaHistoryEntry&) const = default;
};

// One line of "vorna history", or none when it is not an operation line.
std::optional<VornaHistoryEntry> parse_history_line(std::string_view line);
// Every operation line of the output, largest number first (stable: equal numbers keep
// their order in the output).
std::vector<VornaHistoryEntry> parse_history(std::string_view output);

// The package-history tab's state.
struct VornaHistoryState {
    std::vector<VornaHistoryEntry> entries;
    std::optional<std::size_t> selected;
    std::optional<std::string> status;  // stored translated, in the language of its moment
    std::optional<bool> success;
    bool running = false;
    bool loaded = false;
};

// The rescue page without its drawing: the fields the page shows and the actions its buttons
// run. Every command runs synchronously in the caller's thread.
class RescueModel {
public:
    RescueModel() = default;
    explicit RescueModel(rescue::System system);

    std::vector<std::string> installations;
    std::optional<std::size_t> selected;
    bool mounted = false;
    std::vector<std::string> log;
    std::size_t tab = 0;  // 0: chroot and GRUB, 1: package history
    VornaHistoryState history;

    // Runs a program with its output captured: its trimmed standard output, or an error text
    // (its trimmed standard error, or the program + " hatası: " + the reason it could not start).
    std::expected<std::string, std::string> run_rescue_cmd(const std::string& program,
                                                           const std::vector<std::string>& args);

    // Scans the block devices into `installations`.
    void detect_installations();
    // A click on an installation row: selects it and forgets the mount (nothing is unmounted).
    void select_installation(std::size_t index);
    void mount_selected();
    void test_chroot();
    void reinstall_grub(const std::string& boot_device);

    void scan_history();
    // A click on a history row's number.
    void select_history(std::size_t index);
    void rollback_selected();

    bool can_mount() const { return selected.has_value() && !mounted; }
    bool can_rollback() const { return history.selected.has_value() && !history.running; }

    const std::string& root() const { return system_.root; }

private:
    sys::ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                           const sys::ProcessOptions& options);

    rescue::System system_;
};
