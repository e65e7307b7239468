#pragma once
// Command helpers the jobs run their programs through, and the demo switch.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "jobs/job.h"

// Process-wide demo switch: set by the queue builders, read by the helpers.
extern std::atomic<bool> DEMO_MODE;

namespace jobs {

// The wait the demo helpers use; tests swap it for one that costs no time.
using Sleeper = std::function<void(std::chrono::milliseconds)>;
void set_sleeper(Sleeper sleeper);  // an empty function restores the real one
void demo_sleep(std::chrono::milliseconds d);

// detect_source_dir with the candidates looked up below `root` ("/" on the live system);
// the answer is the candidate as the live system names it, with a trailing "/".
std::string detect_source_dir_under(const std::string& root);

}  // namespace jobs

JobResult run_cmd(const std::string& program, const std::vector<std::string>& args);
JobResult run_chroot(const std::string& target, const std::vector<std::string>& args);
JobResult run_parted(const std::vector<std::string>& args);
std::expected<std::string, std::string> blkid_uuid(const std::string& device);
void prepare_disk(const std::string& disk, const UiSender& ui);
void sync_partition_table(const std::string& disk);
std::string detect_source_dir();
