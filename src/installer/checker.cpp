/*
 * Probes the machine for the things an installation needs and grades what it finds as translated
 * results. Measuring and grading are kept apart for memory, disk and network: one function
 * produces a plain number or yes/no, and a check_ function compares it with limits and picks the
 * catalogue key. The processor, live medium and NVMe checks read their files themselves. run_all
 * ties the two halves together, taking paths, the disk lister and the probe address from an
 * Environment. Nothing here throws on a missing or malformed input by design of the readers: it
 * becomes 0, false or an absent value, which the check then grades.
 */
#include "installer/checker.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "i18n/i18n.h"
#include "sys/text.h"

namespace checker {

namespace {

constexpr std::uint64_t kMiB = 1ull << 20;
constexpr std::uint64_t kGiB = 1ull << 30;
// A public resolver that takes TCP on port 53; only used when the environment names none.
constexpr const char* kDefaultDnsProbe = "1.1.1.1:53";

// An empty file gives an empty string; only a failed open or read gives nullopt, so callers can
// tell the two apart.
std::optional<std::string> read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ss.str();
}

// "Exists" in the sense of the probes: its metadata can be read, links followed.
bool path_exists(const std::filesystem::path& path) {
    std::error_code ec;
    (void)std::filesystem::status(path, ec);
    return !ec;
}

// Matches by prefix, so "loop0" and "sr1" are left out while "sda" and "nvme0n1" stay in.
bool is_virtual_disk(std::string_view name) {
    for (std::string_view prefix : {"loop", "ram", "sr", "zram"})
        if (sys::starts_with(name, prefix)) return true;
    return false;
}

// The texts are translated here and stored, so a result keeps the language it was made in; after a
// language change the checks must run again.
CheckResult result(const char* name_key, const char* message_key, CheckStatus status) {
    return CheckResult{translate(name_key), translate(message_key), status};
}

// `placeholder` is the bare name, "mb" for "%{mb}", and must match the one used in the catalogue
// text.
CheckResult result_with(const char* name_key, const char* message_key, CheckStatus status,
                        const char* placeholder, std::uint64_t value) {
    return CheckResult{translate(name_key),
                       fill_placeholders(translate(message_key), {placeholder}, {std::to_string(value)}),
                       status};
}

}  // namespace

// ---- inputs -------------------------------------------------------------------------------

Environment Environment::live() {
    // Nothing is measured yet: the lister is only stored, and memory_bytes stays absent so that
    // meminfo is read when the checks run.
    Environment env;
    env.list_disks = run_lsblk;
    env.dns_probe = dns_probe_endpoint();
    return env;
}

std::uint64_t total_memory_bytes(const std::filesystem::path& proc_root) {
    auto text = read_text(proc_root / "meminfo");
    if (!text) return 0;
    for (const auto& line : sys::split_lines(*text)) {
        if (!sys::starts_with(line, "MemTotal:")) continue;
        // 9 is the length of "MemTotal:". The figure is the first field after it, in KiB:
        // "MemTotal: 2048000 kB" gives 2048000 * 1024 = 2097152000 bytes.
        auto fields = sys::split_whitespace(std::string_view(line).substr(9));
        if (fields.empty()) return 0;
        auto kib = parse_size(fields[0]);
        if (!kib) return 0;
        // Saturate rather than wrap: a nonsense figure must not turn into a small one.
        if (*kib > UINT64_MAX / 1024) return UINT64_MAX;
        return *kib * 1024;
    }
    return 0;
}

std::optional<std::uint64_t> parse_size(std::string_view text) {
    // from_chars takes no leading "+", so one is dropped here; a second one makes the parse fail.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects overflow as well as trailing text: "20G" and "42\n" both give nullopt, so callers
    // must strip white space first.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::uint64_t largest_listed_disk_gib(std::string_view lsblk_output) {
    std::uint64_t largest = 0;
    for (const auto& line : sys::split_lines(sys::lossy_utf8(lsblk_output))) {
        auto fields = sys::split_whitespace(line);
        // The columns must come as NAME, then SIZE; blank or short lines are passed over.
        if (fields.size() < 2 || is_virtual_disk(fields[0])) continue;
        auto bytes = parse_size(fields[1]);
        if (!bytes) continue;
        largest = std::max(largest, *bytes / kGiB);
    }
    return largest;
}

std::uint64_t largest_sys_block_gib(const std::filesystem::path& sys_block) {
    std::uint64_t largest = 0;
    std::error_code ec;
    std::filesystem::directory_iterator it(sys_block, ec), end;
    // The error_code overloads keep a missing or unreadable directory from throwing: the loop ends
    // and the largest size so far, perhaps 0, is returned.
    for (; !ec && it != end; it.increment(ec)) {
        const std::string raw = it->path().filename().string();
        const std::string name = sys::is_valid_utf8(raw) ? raw : std::string();
        if (is_virtual_disk(name)) continue;
        auto text = read_text(it->path() / "size");
        if (!text) continue;
        // The trim is needed because the kernel ends the value with a newline, which parse_size
        // would refuse.
        auto sectors = parse_size(sys::trim(*text));
        if (!sectors) continue;
        // sectors * 512 / 2^30, without the product overflowing.
        largest = std::max(largest, *sectors / (kGiB / 512));
    }
    return largest;
}

std::uint64_t largest_disk_gib(const DiskLister& list_disks, const std::filesystem::path& sys_root) {
    // An empty std::function would throw when called, so without a lister /sys decides alone.
    if (list_disks) {
        const sys::ProcessResult listed = list_disks();
        if (listed.success()) {
            if (std::uint64_t g = largest_listed_disk_gib(listed.out); g > 0) return g;
        }
    }
    return largest_sys_block_gib(sys_root / "block");
}

sys::ProcessResult run_lsblk() {
    sys::ProcessOptions options;
    options.env = {{"LC_ALL", "C"}};
    // -b matters: sizes must be plain byte counts for parse_size, not "20G". -d leaves out
    // partitions.
    return sys::run_process("lsblk", {"-d", "-o", "NAME,SIZE", "-b", "--noheadings"}, options);
}

std::string dns_probe_endpoint() {
    const char* value = std::getenv("MOLVAR_DNS_PROBE");
    if (value && *value) return value;
    return kDefaultDnsProbe;
}

bool tcp_connects(const std::string& endpoint, std::chrono::milliseconds timeout) {
    const auto colon = endpoint.rfind(':');
    if (colon == std::string::npos) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // An address literal only: a host name would need a resolver query of its own.
    if (::inet_pton(AF_INET, endpoint.substr(0, colon).c_str(), &addr.sin_addr) != 1) return false;
    auto port = parse_size(std::string_view(endpoint).substr(colon + 1));
    if (!port || *port == 0 || *port > 65535 || endpoint[colon + 1] == '+') return false;
    addr.sin_port = htons(static_cast<std::uint16_t>(*port));

    // Non-blocking, so that connect returns at once and poll can enforce the time-out.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool connected = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        connected = true;
    } else if (errno == EINPROGRESS) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Worked out anew on each pass, so signals that interrupt poll cannot stretch the
            // total wait beyond the deadline.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd, POLLOUT, 0};
            const int n = ::poll(&p, 1, static_cast<int>(left.count()));
            if (n < 0 && errno == EINTR) continue;
            if (n == 1) {
                int err = 0;
                socklen_t len = sizeof err;
                // poll also reports a refused connection as an event; only SO_ERROR being 0 shows
                // that the connection was made.
                connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
            }
            break;
        }
    }
    ::close(fd);
    return connected;
}

// ---- checks -------------------------------------------------------------------------------

CheckResult check_memory(std::uint64_t total_bytes) {
    // The limits compare bytes; the message shows whole MiB.
    const CheckStatus status = total_bytes < kGiB       ? CheckStatus::Fail
                               : total_bytes < 2 * kGiB ? CheckStatus::Warn
                                                        : CheckStatus::Pass;
    const char* key = status == CheckStatus::Fail   ? "check_ram_fail"
                      : status == CheckStatus::Warn ? "check_ram_warn"
                                                    : "check_ram_pass";
    return result_with("check_ram", key, status, "mb", total_bytes / kMiB);
}

CheckResult check_disk_space(std::uint64_t largest_gib) {
    // Sizes arrive rounded down to whole GiB: a disk sold as 20 GB, 20000000000 bytes, counts as
    // 18 and warns.
    const CheckStatus status = largest_gib < 10   ? CheckStatus::Fail
                               : largest_gib < 20 ? CheckStatus::Warn
                                                  : CheckStatus::Pass;
    const char* key = status == CheckStatus::Fail   ? "check_disk_fail"
                      : status == CheckStatus::Warn ? "check_disk_warn"
                                                    : "check_disk_pass";
    return result_with("check_disk_space", key, status, "size", largest_gib);
}

// A missing connection only warns, so it never counts as a critical failure.
CheckResult check_internet(bool connected) {
    return connected ? result("check_internet", "check_net_pass", CheckStatus::Pass)
                     : result("check_internet", "check_net_warn", CheckStatus::Warn);
}

CheckResult check_boot_mode(sys::Firmware firmware) {
    return result("check_boot_mode", sys::is_uefi(firmware) ? "check_uefi_pass" : "check_bios_pass", CheckStatus::Pass);
}

CheckResult check_cpu(const std::filesystem::path& proc_root) {
    // An unreadable cpuinfo becomes empty text and therefore a warning, not a failure.
    const std::string text = read_text(proc_root / "cpuinfo").value_or("");
    return sys::contains(text, "sse2") ? result("check_cpu", "check_cpu_pass", CheckStatus::Pass)
                                       : result("check_cpu", "check_cpu_warn", CheckStatus::Warn);
}

CheckResult check_live_system(const std::filesystem::path& live_root) {
    // Only one place is looked at: with /bootmnt present, an image elsewhere does not count.
    const auto image = path_exists(live_root / "bootmnt") ? live_root / "bootmnt/vorna/vorna.sqfs"
                                                     : live_root / "mnt/cdrom/vorna/vorna.sqfs";
    return path_exists(image) ? result("check_live_sys", "check_live_pass", CheckStatus::Pass)
                         : result("check_live_sys", "check_live_fail", CheckStatus::Fail);
}

CheckResult check_nvme(const std::filesystem::path& dev_dir, const std::filesystem::path& proc_root) {
    bool device = false;
    std::error_code ec;
    std::filesystem::directory_iterator it(dev_dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (sys::starts_with(sys::lossy_utf8(it->path().filename().string()), "nvme")) {
            device = true;
            break;
        }
    }
    // The trailing space ends the module name, so a line for "nvme_core" alone does not match.
    const bool driver = sys::contains(read_text(proc_root / "modules").value_or(""), "nvme ");
    // A device entry outranks a loaded driver; all three outcomes pass and differ only in their
    // message.
    const char* key = device ? "check_nvme_pass1" : driver ? "check_nvme_pass2" : "check_nvme_pass3";
    return result("check_nvme", key, CheckStatus::Pass);
}

// ---- all of them --------------------------------------------------------------------------

std::vector<CheckResult> run_all() { return run_all(Environment::live()); }

std::vector<CheckResult> run_all(const Environment& env) {
    std::vector<CheckResult> results;
    results.reserve(7);
    // The local `sys` does not get in the way of sys::firmware below: a name before "::" is looked
    // up among namespaces and types only.
    const std::filesystem::path sys = env.machine.sys, proc = env.machine.proc;
    results.push_back(check_memory(env.memory_bytes ? *env.memory_bytes : total_memory_bytes(proc)));
    results.push_back(check_disk_space(largest_disk_gib(env.list_disks, sys)));
    // Runs on the calling thread, which can wait here for up to connect_timeout.
    results.push_back(check_internet(tcp_connects(env.dns_probe, env.connect_timeout)));
    results.push_back(check_boot_mode(sys::firmware(env.machine)));
    results.push_back(check_cpu(proc));
    results.push_back(check_live_system(env.machine.root));
    results.push_back(check_nvme(env.machine.dev, proc));
    return results;
}

}  // namespace checker
