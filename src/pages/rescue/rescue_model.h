#pragma once
// The rescue page's logic: which partitions lsblk offers for repair, the package history the
// mounted system reports, the repair commands run against it, and the lines they leave in the
// page's log. Nothing here draws; the command runner, the mount root and the mount table come
// in from outside, so tests hand in stand-ins, a temporary directory and a table of their own
// instead of this machine's /mnt.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/mountinfo.h"
#include "sys/process.h"

namespace rescue {

// Runs one program without a shell; sys::run_process by default.
using Runner = std::function<sys::ProcessResult(const std::string& program, const std::vector<std::string>& args,
                                                const sys::ProcessOptions& options)>;

// What a path tells about the block device it names: the device numbers it leads to and its
// names (as given, and with symbolic links resolved). Two identities sharing a number or a
// name are one device: /dev/vg0/root and /dev/mapper/vg0-root both lead to /dev/dm-0.
struct DeviceIdentity {
    std::vector<std::uint64_t> numbers;
    std::vector<std::string> names;
};
using Identify = std::function<DeviceIdentity(const std::string& path)>;

// The machine's answer: the node's device number when the path is a block device, and the
// path with its links resolved when it resolves.
DeviceIdentity identify_device(const std::string& path);

// Where the page works. Default: the real machine, the installation mounted on "/mnt".
struct System {
    Runner run;                // empty: sys::run_process
    std::string root = "/mnt";
    std::string mountinfo = "/proc/self/mountinfo";
    Identify identify;         // empty: identify_device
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
// What is mounted where, and on which disk
// ---------------------------------------------------------------------------------------

bool same_device(const DeviceIdentity& a, const DeviceIdentity& b);

// Whether the file system that `mount_point` shows now is the one on `device`. The mount's
// own device number settles most cases; btrfs shows an anonymous number there, so its
// source counts too.
bool holds_device(const std::vector<sys::MountEntry>& mounts, const std::string& mount_point,
                  const std::string& device, const Identify& identify);

// The special file systems the GRUB reinstall binds into `root` ("/proc", "/sys", "/dev", in
// that order) that are not bound on the file system `root` shows now.
std::vector<std::string> binds_needed(const std::vector<sys::MountEntry>& mounts, const std::string& root);

// The block-device tree: lsblk -J -l -o KNAME,PKNAME,PATH.
inline constexpr const char* kDeviceTreeColumns = "KNAME,PKNAME,PATH";
enum class DiskLookupFault { NotFound, SeveralDisks };
// The whole disk that holds `device` (a partition, or a logical volume or LUKS mapping above
// one): the path of the ancestor without a parent. A device that is a whole disk itself, or
// is missing from the tree, has none; one spread over several disks has no single one.
std::expected<std::string, DiskLookupFault> whole_disk(std::string_view lsblk_json, const std::string& device);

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
    // The device that was mounted when the list was read: the list belongs to that system.
    std::string device;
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
    // Demo run: the scan still reads the machine, every other command only pretends to
    // succeed and nothing is started.
    bool demo_mode = false;

    // Runs a program with its output captured: its trimmed standard output, or an error text
    // (its trimmed standard error, or the program + " hatası: " + the reason it could not start).
    // In demo mode nothing runs and the answer is `demo_output`.
    std::expected<std::string, std::string> run_rescue_cmd(const std::string& program,
                                                           const std::vector<std::string>& args,
                                                           std::string_view demo_output = {});

    // Scans the block devices into `installations`.
    void detect_installations();
    // A click on an installation row: selects it and forgets the mount (nothing is unmounted).
    void select_installation(std::size_t index);
    // Mounts the selected device on the root; `mounted` becomes true only when the mount
    // table then shows that device there.
    void mount_selected();
    void test_chroot();
    // GRUB goes to the whole disk that holds the mounted device, and only while the root
    // still shows that device.
    void reinstall_grub();

    void scan_history();
    // A click on a history row's number.
    void select_history(std::size_t index);
    void rollback_selected();

    bool can_mount() const { return selected.has_value() && !mounted; }
    // A selected row with a number of its own, while the system the list was read from is
    // the one mounted.
    bool can_rollback() const;

    const std::string& root() const { return system_.root; }
    // The device the last confirmed mount put on the root; empty before one.
    const std::string& mounted_device() const { return mounted_device_; }

private:
    sys::ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                           const sys::ProcessOptions& options);
    // For the commands that change the installed system or run its programs: in demo mode
    // none starts, and each answers success with `demo_output`.
    sys::ProcessResult act(const std::string& program, const std::vector<std::string>& args,
                           const sys::ProcessOptions& options, std::string_view demo_output = {});
    // The root as the mount table names it: with its links resolved.
    std::string mount_point() const;
    bool root_holds(const std::string& device) const;

    rescue::System system_;
    std::string mounted_device_;
};
