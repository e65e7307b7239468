#pragma once
// Is there an installed Linux system on this machine that the rescue mode could repair?
// Yes when /mnt/etc/fstab exists, else when blkid lists an ext4, btrfs or xfs file system.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "sys/process.h"

namespace install_probe {

// Runs "blkid -o list" and hands back what it did.
using BlkidRunner = std::function<sys::ProcessResult()>;

// Whether any line of blkid's listing names ext4, btrfs or xfs (anywhere in the line).
bool lists_linux_file_system(std::string_view blkid_output);

// The probe itself: the fstab test first; blkid only when that finds nothing. A blkid that
// cannot be started counts as no installation; its exit status is not looked at.
bool find_installation(const std::filesystem::path& fstab, const BlkidRunner& run_blkid);

// The live blkid run, in the C locale.
sys::ProcessResult run_blkid();

// The probe as the welcome page asks it, once per frame: the answer is reused for up to
// `max_age`, so that frames that follow one another (a mouse moving over the page) do not
// each start blkid.
class CachedProbe {
public:
    using Clock = std::chrono::steady_clock;

    CachedProbe();
    CachedProbe(std::filesystem::path fstab, BlkidRunner run_blkid,
                std::chrono::milliseconds max_age = std::chrono::seconds(1));

    bool installed(Clock::time_point now = Clock::now());
    // Forget the answer: the next question probes again.
    void reset() { last_.reset(); }

private:
    std::filesystem::path fstab_;
    BlkidRunner run_blkid_;
    std::chrono::milliseconds max_age_;
    std::optional<Clock::time_point> last_;
    bool answer_ = false;
};

}  // namespace install_probe
