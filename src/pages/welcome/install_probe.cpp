/*
 * Looks for an installed Linux system by testing an fstab path first and scanning blkid's listing
 * only when that test fails. CachedProbe wraps this decision and keeps the last answer together
 * with the time it was given.
 */
#include "pages/welcome/install_probe.h"

#include <system_error>
#include <utility>

#include "sys/text.h"

namespace install_probe {

bool lists_linux_file_system(std::string_view blkid_output) {
    for (const auto& line : sys::split_lines(sys::lossy_utf8(blkid_output))) {
        if (sys::contains(line, "ext4") || sys::contains(line, "btrfs") || sys::contains(line, "xfs")) return true;
    }
    return false;
}

bool find_installation(const std::filesystem::path& fstab, const BlkidRunner& run_blkid) {
    std::error_code ec;
    (void)std::filesystem::status(fstab, ec);
    // Any error from status, not only a missing file, moves on to blkid.
    if (!ec) return true;
    if (!run_blkid) return false;
    const sys::ProcessResult r = run_blkid();
    if (!r.started) return false;
    return lists_linux_file_system(r.out);
}

sys::ProcessResult run_blkid() {
    sys::ProcessOptions options;
    options.env = {{"LC_ALL", "C"}};
    return sys::run_process("blkid", {"-o", "list"}, options);
}

CachedProbe::CachedProbe() : CachedProbe("/mnt/etc/fstab", run_blkid) {}

CachedProbe::CachedProbe(std::filesystem::path fstab, BlkidRunner run_blkid, std::chrono::milliseconds max_age)
    : fstab_(std::move(fstab)), run_blkid_(std::move(run_blkid)), max_age_(max_age) {}

// The age test is strict: with the default of one second, an answer 999 ms old is reused and one
// 1000 ms old is probed again. A negative answer is kept just as long as a positive one.
bool CachedProbe::installed(Clock::time_point now) {
    // A clock that went backwards (only possible with a caller's own time points) re-probes.
    if (last_ && now >= *last_ && now - *last_ < max_age_) return answer_;
    answer_ = find_installation(fstab_, run_blkid_);
    last_ = now;
    return answer_;
}

}  // namespace install_probe
