/*
 * Finds installed systems on the machine's partitions and runs repairs on one of them through
 * external programs. The usual path is to detect, select and mount an installation, then test the
 * chroot, reinstall the boot loader, or read the vorna history and roll an operation back. The
 * actions share the installation list, the selection, the log and the history record, and the
 * chroot actions work under system_.root. Program output is untrusted text, so free functions
 * first parse it into entries. Every program starts through RescueModel::run, where a supplied
 * function can take the place of the real process call.
 */
#include "steps/rescue_model.h"

#include <algorithm>
#include <utility>

#include "i18n/i18n.h"
#include "sys/text.h"

// =======================================================================================
// Parsing and texts
// =======================================================================================

namespace rescue {

// Turns one lsblk line into display text, or nothing when the filesystem is missing or not one of
// the three accepted. "sda2 ext4 /" becomes "/dev/sda2  (ext4)  [/]"; without a third token the
// brackets hold "-".
std::optional<std::string> installation_entry(std::string_view lsblk_line) {
    const std::vector<std::string> tokens = sys::split_whitespace(lsblk_line);
    if (tokens.size() < 2) return std::nullopt;
    const std::string& fs = tokens[1];
    if (fs != "ext4" && fs != "xfs" && fs != "btrfs") return std::nullopt;
    const std::string mount_point = tokens.size() >= 3 ? tokens[2] : std::string("-");
    return "/dev/" + tokens[0] + "  (" + fs + ")  [" + mount_point + "]";
}

std::vector<std::string> parse_installations(std::string_view lsblk_output) {
    std::vector<std::string> entries;
    for (const std::string& line : sys::split_lines(sys::lossy_utf8(lsblk_output))) {
        if (auto entry = installation_entry(line)) entries.push_back(std::move(*entry));
    }
    return entries;
}

// Undoes installation_entry as far as the device: the first token of "/dev/sda2  (ext4)  [/]" is
// "/dev/sda2". The device must therefore stay first in the entry and be followed by a space. An
// empty entry gives an empty string.
std::string entry_device(std::string_view entry) {
    const std::vector<std::string> tokens = sys::split_whitespace(entry);
    return tokens.empty() ? std::string() : tokens[0];
}

// The tone depends only on the mark at the very start, so the actions below put theirs first in
// each line they log as a result.
LogTone log_tone(std::string_view line) {
    if (sys::starts_with(line, "✓")) return LogTone::Success;
    if (sys::starts_with(line, "❌")) return LogTone::Failure;
    if (sys::starts_with(line, "⚠")) return LogTone::Warning;
    return LogTone::Plain;
}

std::string start_error_text(std::string_view program, std::string_view reason) {
    return std::string(program) + " hatası: " + std::string(reason);
}

// The match is exact and case-sensitive; the "unknown" that parse_history_line assigns falls
// through to Other.
OperationTone operation_tone(std::string_view operation) {
    if (operation == "remove") return OperationTone::Remove;
    if (operation == "install") return OperationTone::Install;
    if (operation == "upgrade") return OperationTone::Upgrade;
    return OperationTone::Other;
}

// The limit covers the kept text only, as the ellipsis comes on top. With "aé" (bytes 61 C3 A9)
// and a limit of 2, the cut at A9 moves back to C3, which gives "a…".
std::string shorten_detail(std::string_view detail, std::size_t max_bytes) {
    if (detail.size() <= max_bytes) return std::string(detail);
    std::size_t cut = max_bytes;
    // Back off continuation bytes so the cut never splits a character.
    while (cut > 0 && (static_cast<unsigned char>(detail[cut]) & 0xC0) == 0x80) --cut;
    return std::string(detail.substr(0, cut)) + "…";
}

}  // namespace rescue

namespace {

// Unsigned 32-bit decimal: an optional "+", then digits only, at most 4294967295.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit stops at the first value past 32 bits, long before the 64-bit
        // sum could wrap. "4294967295" passes, "4294967296" does not.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// Reads one history line, or gives nothing for blank, "#" and other lines lacking the prefix.
// "Operation 7 [mon]: install foo bar" yields number 7, date "mon", operation "install" and detail
// "foo bar".
std::optional<VornaHistoryEntry> parse_history_line(std::string_view raw) {
    const std::string line = sys::trim(raw);
    if (line.empty() || line.front() == '#') return std::nullopt;
    constexpr std::string_view prefix = "Operation ";
    if (!sys::starts_with(line, prefix)) return std::nullopt;
    // Taken from a view of `line`, not from the string itself, whose substr would be a temporary.
    // All the views below borrow from `line`, so the entry stores copies.
    const std::string_view rest = std::string_view(line).substr(prefix.size());

    const std::size_t space = rest.find(' ');
    const std::string_view number_text = space == std::string_view::npos ? rest : rest.substr(0, space);
    const std::string_view remainder = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);

    VornaHistoryEntry entry;
    // A number that does not parse keeps the line in the list but leaves has_number unset here,
    // which is what rollback_selected refuses.
    if (const auto n = parse_u32_decimal(number_text)) {
        entry.number = *n;
        entry.has_number = true;
    }

    const std::size_t open = remainder.find('[');
    const std::size_t close = remainder.find(']');
    // For "[mon]: ..." open is 0 and close is 4, so three characters are copied. A missing or
    // reversed pair leaves the date unset.
    if (open != std::string_view::npos && close != std::string_view::npos && close > open)
        entry.date = std::string(remainder.substr(open + 1, close - open - 1));

    constexpr std::string_view marker = "]: ";
    // Searching from the end takes the text after the last marker, even when brackets occur
    // earlier. Without a marker, the whole remainder becomes the detail, so "Operation 7" gives
    // "unknown" with an empty detail.
    const std::size_t last = remainder.rfind(marker);
    if (last == std::string_view::npos) {
        entry.operation = "unknown";
        entry.detail = std::string(remainder);
    } else {
        const std::string_view text = remainder.substr(last + marker.size());
        const std::size_t word_end = text.find(' ');
        if (word_end == std::string_view::npos) {
            entry.operation = std::string(text);
        } else {
            entry.operation = std::string(text.substr(0, word_end));
            entry.detail = std::string(text.substr(word_end + 1));
        }
    }
    return entry;
}

std::vector<VornaHistoryEntry> parse_history(std::string_view output) {
    std::vector<VornaHistoryEntry> entries;
    for (const std::string& line : sys::split_lines(sys::lossy_utf8(output))) {
        if (auto entry = parse_history_line(line)) entries.push_back(std::move(*entry));
    }
    // Puts the highest number first; the stable sort leaves entries with equal numbers in their
    // listed order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const VornaHistoryEntry& a, const VornaHistoryEntry& b) { return a.number > b.number; });
    return entries;
}

// =======================================================================================
// Actions
// =======================================================================================

RescueModel::RescueModel(rescue::System system) : system_(std::move(system)) {}

sys::ProcessResult RescueModel::run(const std::string& program, const std::vector<std::string>& args,
                                    const sys::ProcessOptions& options) {
    if (system_.run) return system_.run(program, args, options);
    return sys::run_process(program, args, options);
}

// Returns trimmed standard output on success. The error side carries either the start failure text
// or, when the program ran and failed, its trimmed standard error, which can be empty.
std::expected<std::string, std::string> RescueModel::run_rescue_cmd(const std::string& program,
                                                                    const std::vector<std::string>& args) {
    const sys::ProcessResult r = run(program, args, {});
    if (!r.started) return std::unexpected(rescue::start_error_text(program, r.start_error));
    if (r.success()) return sys::trim(sys::lossy_utf8(r.out));
    return std::unexpected(sys::trim(sys::lossy_utf8(r.err)));
}

void RescueModel::detect_installations() {
    installations.clear();
    mounted = false;
    sys::ProcessOptions options;
    // Fixes the language of the program's messages, so the output does not vary with the user's
    // locale.
    options.env = {{"LC_ALL", "C"}};
    // List form without headings keeps tree characters and a title row out, so the first token of
    // each line is the bare device name that installation_entry expects.
    const sys::ProcessResult r = run("lsblk", {"-o", "NAME,FSTYPE,MOUNTPOINT", "-l", "-n"}, options);
    if (!r.started) return;
    installations = rescue::parse_installations(r.out);
    // A selection from an earlier list would point at a different partition, or past the end.
    if (selected && *selected >= installations.size()) selected.reset();
}

// An index outside the list changes nothing. A valid choice clears `mounted`, because that flag
// described the earlier one.
void RescueModel::select_installation(std::size_t index) {
    if (index >= installations.size()) return;
    selected = index;
    mounted = false;
}

void RescueModel::mount_selected() {
    if (!selected || *selected >= installations.size()) return;
    const std::string device = rescue::entry_device(installations[*selected]);
    sys::ProcessOptions options;
    // Nothing reads the output of this call; the log line below depends on the exit status alone.
    options.capture = false;
    const sys::ProcessResult r = run("mount", {device, system_.root}, options);
    if (!r.started) return;
    // Set either way: a failure is most often a partition already mounted there, and the
    // repairs are still worth offering.
    mounted = true;
    if (r.success())
        log.push_back("✓ " + device + " → " + system_.root + " bağlandı.");
    else
        log.push_back("⚠ " + device + " bağlanamadı (zaten bağlı veya hata).");
}

// Runs a fixed echo through the installation's own bash, so "✓ chroot OK" shows that programs can
// start there. Expects the installation to be mounted at system_.root.
void RescueModel::test_chroot() {
    log.push_back(translate("rescue_chroot_start"));
    const auto r = run_rescue_cmd("chroot", {system_.root, "/bin/bash", "-c", "echo 'chroot OK'"});
    if (r)
        log.push_back("✓ " + *r);
    else
        log.push_back("❌ " + r.error());
}

void RescueModel::reinstall_grub(const std::string& boot_device) {
    log.push_back(translate("rescue_grub_start"));
    const std::string device = boot_device;
    // The boot loader tools inside the chroot need the running kernel's /proc, /sys and /dev, so
    // these are bound first; with root "/mnt", /proc goes to "/mnt/proc". A failed bind only adds
    // a warning and the work goes on. A successful mount is normally silent, hence the test for
    // empty output.
    for (const char* special : {"/proc", "/sys", "/dev"}) {
        const auto r = run_rescue_cmd("mount", {"--bind", special, system_.root + special});
        if (!r)
            log.push_back("⚠ " + r.error());
        else if (!r->empty())
            log.push_back(*r);
    }
    const auto install = run_rescue_cmd("chroot", {system_.root, "grub2-install", device});
    if (install)
        log.push_back("✓ grub2-install: " + *install);
    else
        log.push_back("❌ grub2-install: " + install.error());
    // Runs whether or not grub2-install succeeded, and each result gets its own log line. The
    // output path is resolved inside the chroot, so it names the installed system's file.
    const auto config = run_rescue_cmd("chroot", {system_.root, "grub2-mkconfig", "-o", "/boot/grub2/grub.cfg"});
    if (config)
        log.push_back("✓ grub2-mkconfig: " + *config);
    else
        log.push_back("❌ grub2-mkconfig: " + config.error());
}

void RescueModel::scan_history() {
    // Clears the old result first, since an old selection could otherwise point at a different
    // operation in the new list.
    history.entries.clear();
    history.status.reset();
    history.success.reset();
    history.selected.reset();
    sys::ProcessOptions options;
    options.env = {{"LC_ALL", "C"}};
    const sys::ProcessResult r = run("chroot", {system_.root, "vorna", "history"}, options);
    if (!r.started) {
        history.status = r.start_error;
        history.success = false;
        history.loaded = true;
        return;
    }
    history.entries = parse_history(r.out);
    // An empty list counts as a failed scan with its own message. When entries are found, status
    // and success stay unset, while `loaded` is set on every path.
    if (history.entries.empty()) {
        history.status = translate("rescue_vorna_history_empty");
        history.success = false;
    }
    history.loaded = true;
}

void RescueModel::select_history(std::size_t index) {
    if (index < history.entries.size()) history.selected = index;
}

void RescueModel::rollback_selected() {
    // Checked again because the stored index is used for direct access just below.
    if (!history.selected || *history.selected >= history.entries.size()) return;
    const VornaHistoryEntry& entry = history.entries[*history.selected];
    const auto error_status = [](const std::string& err) {
        return fill_placeholders(translate("rescue_vorna_history_err"), {"err"}, {err});
    };

    // The listing is outside text: only a number it really named goes to vorna, and it goes
    // as plain digits, so nothing of the listing can turn into an option or a second argument.
    const std::string number = std::to_string(entry.number);
    const bool digits_only = !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
    if (!entry.has_number || !digits_only) {
        history.success = false;
        history.status = error_status(std::string(rescue::kInvalidHistoryNumber));
        log.push_back("❌ vorna takeback: " + std::string(rescue::kInvalidHistoryNumber));
        return;
    }

    // The call below blocks, so `running` spans just that call. Resetting success keeps an earlier
    // outcome from standing beside the start message.
    history.running = true;
    history.status = translate("rescue_vorna_takeback_start");
    history.success.reset();
    const sys::ProcessResult r = run("chroot", {system_.root, "vorna", "takeback", number}, {});
    history.running = false;

    if (!r.started) {
        history.success = false;
        history.status = error_status(r.start_error);
        return;
    }
    if (!r.success()) {
        // Cleaned once and used twice, so the status and the log show the same error text.
        const std::string err = sys::trim(sys::lossy_utf8(r.err));
        history.success = false;
        history.status = error_status(err);
        log.push_back("❌ vorna takeback " + number + ": " + err);
        return;
    }
    history.success = true;
    history.status = translate("rescue_vorna_history_ok");
    log.push_back("✓ vorna takeback " + number + " başarılı.");
}
