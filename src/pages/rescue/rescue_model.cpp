/*
 * Turns the output of lsblk, the kernel's mount table and the package history into values, and
 * runs the mount, chroot and GRUB commands that depend on them. The free functions work on their
 * arguments alone, except that identify_device asks the file system; the model's actions feed them
 * with what the commands print. The usual path is detect_installations, select_installation,
 * mount_selected, then the chroot, GRUB or history actions. mount_selected records the device it
 * confirmed in mounted_device_; outside demo mode, reinstall_grub and rollback_selected check the
 * root against a recorded device again before they change anything.
 */
#include "pages/rescue/rescue_model.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "i18n/i18n.h"
#include "sys/text.h"

// =======================================================================================
// Parsing and texts
// =======================================================================================

namespace rescue {

std::optional<std::string> installation_entry(std::string_view lsblk_line) {
    const std::vector<std::string> tokens = sys::split_whitespace(lsblk_line);
    if (tokens.size() < 2) return std::nullopt;
    // The path goes to mount as an argument: only a path, never something read as an option.
    if (tokens[0].front() != '/') return std::nullopt;
    const std::string& fs = tokens[1];
    if (fs != "ext4" && fs != "xfs" && fs != "btrfs") return std::nullopt;
    // An unmounted partition has no third column: "/dev/sda2 ext4" becomes "/dev/sda2  (ext4)
    // [-]".
    const std::string mount_point = tokens.size() >= 3 ? tokens[2] : std::string("-");
    return tokens[0] + "  (" + fs + ")  [" + mount_point + "]";
}

// Lines that yield no entry are dropped, so an index into the result is not a line number of the
// listing.
std::vector<std::string> parse_installations(std::string_view lsblk_output) {
    std::vector<std::string> entries;
    for (const std::string& line : sys::split_lines(sys::lossy_utf8(lsblk_output))) {
        if (auto entry = installation_entry(line)) entries.push_back(std::move(*entry));
    }
    return entries;
}

// Reverses installation_entry: the path is followed by spaces there, so the first token is the
// path again. mount_selected depends on that layout; an empty entry gives an empty string.
std::string entry_device(std::string_view entry) {
    const std::vector<std::string> tokens = sys::split_whitespace(entry);
    return tokens.empty() ? std::string() : tokens[0];
}

DeviceIdentity identify_device(const std::string& path) {
    DeviceIdentity id;
    id.names.push_back(path);
    // A mount source such as "tmpfs" is a label, not a path. It is kept as a name only, because
    // stat and realpath would look it up in the working directory.
    if (path.empty() || path.front() != '/') return id;
    struct stat st {};
    // stat follows symbolic links, and st_rdev is the number of the device the node stands for;
    // st_dev would be that of the file system the node lies in.
    if (::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) id.numbers.push_back(st.st_rdev);
    // With a null buffer realpath allocates the result, which must be freed here. When it fails,
    // the identity keeps just the path as given.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        if (path != resolved) id.names.emplace_back(resolved);
        std::free(resolved);
    }
    return id;
}

// One shared number or one shared name is enough. Empty names are skipped, so two identities that
// know nothing do not count as the same device.
bool same_device(const DeviceIdentity& a, const DeviceIdentity& b) {
    for (std::uint64_t n : a.numbers)
        if (std::find(b.numbers.begin(), b.numbers.end(), n) != b.numbers.end()) return true;
    for (const std::string& name : a.names)
        if (!name.empty() && std::find(b.names.begin(), b.names.end(), name) != b.names.end()) return true;
    return false;
}

bool holds_device(const std::vector<sys::MountEntry>& mounts, const std::string& mount_point,
                  const std::string& device, const Identify& identify) {
    // The model passes its recorded device, which is empty until a mount has been confirmed; that
    // must not match anything.
    if (device.empty()) return false;
    const auto top = sys::top_mount(mounts, mount_point);
    if (!top) return false;
    DeviceIdentity shown = identify(top->source);
    // makedev packs the table's major and minor into the form st_rdev has, so a mount listed as
    // 8:2 matches a node with that number even if its source text names no usable path.
    shown.numbers.push_back(makedev(top->major, top->minor));
    return same_device(identify(device), shown);
}

// With only "/proc" already bound on the top mount, the result is "/sys" and "/dev"; with nothing
// mounted on the root it is all three. Passing the top mount's id keeps binds made on an earlier
// mount, now covered by a newer one, from counting. `root` must have no trailing slash, since the
// names are appended directly.
std::vector<std::string> binds_needed(const std::vector<sys::MountEntry>& mounts, const std::string& root) {
    const auto top = sys::top_mount(mounts, root);
    std::vector<std::string> needed;
    for (const char* special : {"/proc", "/sys", "/dev"})
        if (!top || !sys::mounted_on(mounts, root + special, top->id)) needed.emplace_back(special);
    return needed;
}

// Walks from the device up through PKNAME until rows without a parent are reached. For "/dev/sda2"
// with parent "sda", the row "sda" has no parent of its own, so the answer is its path,
// "/dev/sda". A RAID over partitions of two disks reaches two such rows and gives SeveralDisks.
std::expected<std::string, DiskLookupFault> whole_disk(std::string_view lsblk_json, const std::string& device) {
    struct Row {
        std::string kname, pkname, path;
    };
    // A disk has a null PKNAME in lsblk's JSON. Null, missing and non-text values all become an
    // empty string, which the walk below reads as "no parent".
    const auto text = [](const nlohmann::json& obj, const char* key) {
        const auto it = obj.find(key);
        return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // The last argument turns exceptions off: broken JSON comes back as a discarded value. The key
    // is tested before it is indexed because a const object must not be indexed with a key it
    // lacks.
    const nlohmann::json tree = nlohmann::json::parse(sys::lossy_utf8(lsblk_json), nullptr, false);
    if (tree.is_discarded() || !tree.is_object() || !tree.contains("blockdevices") ||
        !tree["blockdevices"].is_array())
        return std::unexpected(DiskLookupFault::NotFound);
    // The walk keeps pointers into this vector, so it must not grow once the loop below has filled
    // it.
    std::vector<Row> rows;
    for (const nlohmann::json& d : tree["blockdevices"])
        if (d.is_object()) rows.push_back({text(d, "kname"), text(d, "pkname"), text(d, "path")});

    // A device above several parents (a volume group over two disks, a RAID) is listed once
    // under each of them, so every way up is followed.
    std::vector<const Row*> todo;
    for (const Row& r : rows)
        if (!device.empty() && r.path == device) todo.push_back(&r);
    // Each row is expanded once, which ends the walk even if parents form a loop or several
    // branches meet. The set of paths makes a disk that is reached by two branches count as one.
    std::set<const Row*> seen;
    std::set<std::string> disks;
    while (!todo.empty()) {
        const Row* r = todo.back();
        todo.pop_back();
        if (!seen.insert(r).second) continue;
        if (r->pkname.empty()) {
            // The starting device does not count as its own ancestor, so a whole disk as input
            // ends in NotFound.
            if (r->path != device && !r->path.empty()) disks.insert(r->path);
            continue;
        }
        for (const Row& parent : rows)
            if (parent.kname == r->pkname) todo.push_back(&parent);
    }
    if (disks.empty()) return std::unexpected(DiskLookupFault::NotFound);
    if (disks.size() > 1) return std::unexpected(DiskLookupFault::SeveralDisks);
    return *disks.begin();
}

// The actions below put these marks at the start of their log lines, so a mark changed there must
// change here too. Only the leading bytes are compared: "⚠" matches with or without a variation
// selector after it.
LogTone log_tone(std::string_view line) {
    if (sys::starts_with(line, "✓")) return LogTone::Success;
    if (sys::starts_with(line, "❌")) return LogTone::Failure;
    if (sys::starts_with(line, "⚠")) return LogTone::Warning;
    return LogTone::Plain;
}

std::string start_error_text(std::string_view program, std::string_view reason) {
    return std::string(program) + " hatası: " + std::string(reason);
}

// The comparison is exact and case-sensitive; the "unknown" that parse_history_line sets falls
// under Other.
OperationTone operation_tone(std::string_view operation) {
    if (operation == "remove") return OperationTone::Remove;
    if (operation == "install") return OperationTone::Install;
    if (operation == "upgrade") return OperationTone::Upgrade;
    return OperationTone::Other;
}

// The limit counts the kept text and not the added "…", which takes three more bytes in UTF-8: 60
// ASCII bytes with a limit of 50 come back as 53.
std::string shorten_detail(std::string_view detail, std::size_t max_bytes) {
    if (detail.size() <= max_bytes) return std::string(detail);
    // detail[cut] exists because the text is longer than the limit. If a two-byte character starts
    // at byte 49, byte 50 is its continuation and the cut moves back to 49, dropping the whole
    // character.
    std::size_t cut = max_bytes;
    // Back off continuation bytes so the cut never splits a character.
    while (cut > 0 && (static_cast<unsigned char>(detail[cut]) & 0xC0) == 0x80) --cut;
    return std::string(detail.substr(0, cut)) + "…";
}

}  // namespace rescue

namespace {

// Unsigned 32-bit decimal: an optional "+", then digits only, at most 4294967295.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
    // "+7" reads as 7, while a lone "+" leaves nothing and is refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after every digit keeps the value within 32 bits before the next multiplication,
        // so the 64-bit sum cannot overflow however long the text is.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// "Operation 12 [Mon 10:15]: install foo 1.2" gives number 12, date "Mon 10:15", operation
// "install" and detail "foo 1.2". Blank lines, lines starting with "#" and lines without the
// prefix give none.
std::optional<VornaHistoryEntry> parse_history_line(std::string_view raw) {
    const std::string line = sys::trim(raw);
    if (line.empty() || line.front() == '#') return std::nullopt;
    constexpr std::string_view prefix = "Operation ";
    if (!sys::starts_with(line, prefix)) return std::nullopt;
    const std::string_view rest = std::string_view(line).substr(prefix.size());

    const std::size_t space = rest.find(' ');
    const std::string_view number_text = space == std::string_view::npos ? rest : rest.substr(0, space);
    const std::string_view remainder = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);

    // An unreadable number does not discard the line: the entry stays visible with number 0 and
    // has_number false, and rollback_selected refuses it.
    VornaHistoryEntry entry;
    if (const auto n = parse_u32_decimal(number_text)) {
        entry.number = *n;
        entry.has_number = true;
    }

    // The date lies between the first "[" and the first "]". Requiring close > open keeps the
    // unsigned length from wrapping when the brackets come in the wrong order.
    const std::size_t open = remainder.find('[');
    const std::size_t close = remainder.find(']');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open)
        entry.date = std::string(remainder.substr(open + 1, close - open - 1));

    constexpr std::string_view marker = "]: ";
    // The search runs from the end, so with "[a] [b]: remove foo" the operation is still "remove",
    // though the date above is "a".
    const std::size_t last = remainder.rfind(marker);
    if (last == std::string_view::npos) {
        // Without the marker nothing can be split off, so the detail keeps the whole remainder,
        // brackets included.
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
    // Entries without a number hold 0 and therefore gather at the end, in the order they were
    // printed.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const VornaHistoryEntry& a, const VornaHistoryEntry& b) { return a.number > b.number; });
    return entries;
}

// =======================================================================================
// Actions
// =======================================================================================

RescueModel::RescueModel(rescue::System system) : system_(std::move(system)) {}

// Starts the program in demo mode too, so it is called directly just for reading with lsblk;
// commands that act on the installed system go through act.
sys::ProcessResult RescueModel::run(const std::string& program, const std::vector<std::string>& args,
                                    const sys::ProcessOptions& options) {
    if (system_.run) return system_.run(program, args, options);
    return sys::run_process(program, args, options);
}

// The kernel lists resolved paths, so a root that is a symbolic link would not be found in the
// table under its own name. If it cannot be resolved, trailing slashes are removed instead:
// "/mnt/" becomes "/mnt", and "/" stays.
std::string RescueModel::mount_point() const {
    if (char* resolved = ::realpath(system_.root.c_str(), nullptr)) {
        std::string path = resolved;
        std::free(resolved);
        return path;
    }
    std::string path = system_.root;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

sys::ProcessResult RescueModel::act(const std::string& program, const std::vector<std::string>& args,
                                    const sys::ProcessOptions& options, std::string_view demo_output) {
    if (!demo_mode) return run(program, args, options);
    // Looks like a program that ran and exited with 0, so callers follow their normal success path
    // without testing for demo mode.
    sys::ProcessResult pretend;
    pretend.started = true;
    pretend.exit_code = 0;
    pretend.out = demo_output;
    return pretend;
}

// The table is read anew on every call, so mounts made outside the page are noticed. An unreadable
// table counts as "not held", which makes the callers refuse rather than go on.
bool RescueModel::root_holds(const std::string& device) const {
    const auto mounts = sys::read_mountinfo(system_.mountinfo);
    if (!mounts) return false;
    const rescue::Identify identify = system_.identify ? system_.identify : rescue::Identify(rescue::identify_device);
    return rescue::holds_device(*mounts, mount_point(), device, identify);
}

std::expected<std::string, std::string> RescueModel::run_rescue_cmd(const std::string& program,
                                                                    const std::vector<std::string>& args,
                                                                    std::string_view demo_output) {
    const sys::ProcessResult r = act(program, args, {}, demo_output);
    if (!r.started) return std::unexpected(rescue::start_error_text(program, r.start_error));
    if (r.success()) return sys::trim(sys::lossy_utf8(r.out));
    // The error is the program's own standard error, so a command that fails silently gives an
    // empty text.
    return std::unexpected(sys::trim(sys::lossy_utf8(r.err)));
}

// Clears the list and the mount state before lsblk runs, so a failed start leaves no old entries
// behind. mounted_device_ is kept; it changes only with the next confirmed mount.
void RescueModel::detect_installations() {
    installations.clear();
    mounted = false;
    sys::ProcessOptions options;
    options.env = {{"LC_ALL", "C"}};
    // "-l" prints a flat list without tree characters, so the path is a clean first token, and
    // "-n" leaves out the heading.
    const sys::ProcessResult r = run("lsblk", {"-o", "PATH,FSTYPE,MOUNTPOINT", "-l", "-n"}, options);
    if (!r.started) return;
    installations = rescue::parse_installations(r.out);
    // A selection from an earlier list would point at a different partition, or past the end.
    if (selected && *selected >= installations.size()) selected.reset();
}

// Dropping `mounted` lets can_mount allow the newly chosen row and stops can_rollback until a
// mount is confirmed again. An index past the end changes nothing.
void RescueModel::select_installation(std::size_t index) {
    if (index >= installations.size()) return;
    selected = index;
    mounted = false;
}

void RescueModel::mount_selected() {
    if (!selected || *selected >= installations.size()) return;
    const std::string device = rescue::entry_device(installations[*selected]);
    const std::string& root = system_.root;
    sys::ProcessOptions options;
    // The output is not needed: the log lines below are built from the exit status and the mount
    // table.
    options.capture = false;
    const sys::ProcessResult r = act("mount", {device, root}, options);
    if (!r.started) return;
    const bool ran_ok = r.success();
    // The exit status alone cannot say what the root shows: a failure leaves whatever was
    // there before (the live system's directory, another installation), and a refusal
    // because the device is there already leaves exactly the right one.
    const bool holds = demo_mode || root_holds(device);
    mounted = holds;
    if (!holds) {
        log.push_back(ran_ok ? "⚠ " + device + " bağlandı, ancak " + root + " üzerinde görünmüyor."
                             : "⚠ " + device + " bağlanamadı (zaten bağlı veya hata).");
        return;
    }
    // A history read from another system says nothing about this one.
    if (history.device != device) history = VornaHistoryState{};
    // Set only once the root is known to show the device; a failed attempt keeps the earlier
    // value. The GRUB reinstall, the history scan and can_rollback all depend on it.
    mounted_device_ = device;
    log.push_back(ran_ok ? "✓ " + device + " → " + root + " bağlandı." : "✓ " + device + " → " + root + " zaten bağlı.");
}

// Running the installed system's own bash shows that both the chroot and its shell work. The same
// "chroot OK" is handed over as the demo answer, so the log looks alike in both modes.
void RescueModel::test_chroot() {
    log.push_back(translate("rescue_chroot_start"));
    const auto r = run_rescue_cmd("chroot", {system_.root, "/bin/bash", "-c", "echo 'chroot OK'"}, "chroot OK");
    if (r)
        log.push_back("✓ " + *r);
    else
        log.push_back("❌ " + r.error());
}

// The order matters: confirm the mount, find the disk, bind the special file systems, then install
// and configure GRUB inside the chroot. A doubt about the mount or the disk ends it before
// anything is changed.
void RescueModel::reinstall_grub() {
    log.push_back(translate("rescue_grub_start"));
    std::string disk;
    // The full list is used in demo mode and when the mount table cannot be read; otherwise
    // binds_needed shortens it, so repeated runs do not stack binds on each other.
    std::vector<std::string> specials = {"/proc", "/sys", "/dev"};
    if (!demo_mode) {
        // The disk and the chroot belong to the system mounted here by the page: whatever has
        // been mounted on the root since (an installation uses it too) is not that system.
        if (!root_holds(mounted_device_)) {
            mounted = false;
            log.push_back("❌ " + mounted_device_ + " artık " + system_.root +
                          " üzerinde bağlı değil; GRUB yeniden kurulmadı.");
            return;
        }
        sys::ProcessOptions options;
        options.env = {{"LC_ALL", "C"}};
        const sys::ProcessResult tree = run("lsblk", {"-J", "-l", "-o", rescue::kDeviceTreeColumns}, options);
        const std::expected<std::string, rescue::DiskLookupFault> found =
            tree.started ? rescue::whole_disk(tree.out, mounted_device_)
                         : std::unexpected(rescue::DiskLookupFault::NotFound);
        if (!found) {
            log.push_back(found.error() == rescue::DiskLookupFault::SeveralDisks
                              ? "❌ " + mounted_device_ + " birden çok diske yayılıyor; GRUB yeniden kurulmadı."
                              : "❌ " + mounted_device_ + " bölümünü taşıyan disk bulunamadı; GRUB yeniden kurulmadı.");
            return;
        }
        disk = *found;
        if (const auto mounts = sys::read_mountinfo(system_.mountinfo))
            specials = rescue::binds_needed(*mounts, mount_point());
    }
    for (const std::string& special : specials) {
        // A failed bind is logged as a warning and the rest goes on; the GRUB commands report
        // their own result.
        const auto r = run_rescue_cmd("mount", {"--bind", special, system_.root + special});
        if (!r)
            log.push_back("⚠ " + r.error());
        else if (!r->empty())
            log.push_back(*r);
    }
    // `disk` is the whole disk, not the partition. It is empty in demo mode, where act starts
    // nothing.
    const auto install = run_rescue_cmd("chroot", {system_.root, "grub2-install", disk});
    if (install)
        log.push_back("✓ grub2-install: " + *install);
    else
        log.push_back("❌ grub2-install: " + install.error());
    // The output path is resolved inside the chroot, so the file lands in the mounted system and
    // not in the live one.
    const auto config = run_rescue_cmd("chroot", {system_.root, "grub2-mkconfig", "-o", "/boot/grub2/grub.cfg"});
    if (config)
        log.push_back("✓ grub2-mkconfig: " + *config);
    else
        log.push_back("❌ grub2-mkconfig: " + config.error());
}

void RescueModel::scan_history() {
    history.entries.clear();
    history.status.reset();
    history.success.reset();
    history.selected.reset();
    // Ties the list to the system it is read from; can_rollback later requires this to equal the
    // mounted device.
    history.device = mounted_device_;
    sys::ProcessOptions options;
    options.env = {{"LC_ALL", "C"}};
    const sys::ProcessResult r = act("chroot", {system_.root, "vorna", "history"}, options);
    if (!r.started) {
        // `loaded` is set here as well: it says that a scan was made, while `success` and `status`
        // tell how it went.
        history.status = r.start_error;
        history.success = false;
        history.loaded = true;
        return;
    }
    history.entries = parse_history(r.out);
    if (history.entries.empty()) {
        history.status = translate("rescue_vorna_history_empty");
        history.success = false;
    }
    history.loaded = true;
}

void RescueModel::select_history(std::size_t index) {
    if (index < history.entries.size()) history.selected = index;
}

// The device must be non-empty because before the first confirmed mount both device strings are
// empty and would compare equal.
bool RescueModel::can_rollback() const {
    if (!history.selected || *history.selected >= history.entries.size() || history.running) return false;
    return history.entries[*history.selected].has_number && mounted && !history.device.empty() &&
           history.device == mounted_device_;
}

// The number is checked before can_rollback, so a row without one gets a message in the status and
// the log, whereas the conditions in can_rollback end the call silently.
void RescueModel::rollback_selected() {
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
    if (!can_rollback()) return;
    // The numbers belong to the system they were read from: roll back only while it is the
    // one the root shows, also if something else was mounted there behind the page's back.
    if (!demo_mode && !root_holds(history.device)) {
        const std::string why = history.device + " artık " + system_.root + " üzerinde bağlı değil";
        // Clearing this makes can_rollback refuse further attempts until the device has been
        // mounted again.
        mounted = false;
        history.success = false;
        history.status = error_status(why);
        log.push_back("❌ vorna takeback " + number + ": " + why);
        return;
    }

    history.running = true;
    history.status = translate("rescue_vorna_takeback_start");
    history.success.reset();
    const sys::ProcessResult r = act("chroot", {system_.root, "vorna", "takeback", number}, {});
    // Cleared before the outcomes are told apart, since every return below must leave the page
    // able to start another rollback.
    history.running = false;

    if (!r.started) {
        history.success = false;
        history.status = error_status(r.start_error);
        return;
    }
    if (!r.success()) {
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
