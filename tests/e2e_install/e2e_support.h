#pragma once
// What the two whole-queue tests share: the secret that must stay secret, the skeleton of
// start, done and progress messages a successful run sends, and a search of a target tree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/support/standins.h"
#include "i18n/i18n.h"
#include "jobs/job.h"

namespace e2e {

namespace fs = std::filesystem;

// Every password and passphrase of the runs. It may reach chpasswd's standard input and
// nothing else: no argument, no log line, no file of the target in the clear.
inline const std::string kSentinel = "Sentinel-Pw:7f3a c9";

inline std::string read(const fs::path& p) { return testsupport::detail::read_file(p); }

// The runner's own lines and progress for a queue whose jobs all succeed, in order.
inline std::vector<std::string> expected_skeleton(const JobQueue& q) {
    std::vector<std::string> r;
    const std::size_t n = q.jobs.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::string name = translate(q.jobs[i]->name());
        r.push_back("Log:▶ " + name + " başlatıldı…");
        r.push_back("Log:✓ " + name + " tamamlandı.");
        r.push_back(testsupport::describe(
            InstallMessage{msg::Progress{static_cast<float>(i + 1) / static_cast<float>(n)}}));
    }
    r.push_back("Done");
    return r;
}

// The messages of a run without the jobs' own log lines: what the runner sent, plus any log
// line that looks like one of the runner's (a job must not fake them) or like a failure.
inline std::vector<std::string> skeleton(const std::vector<InstallMessage>& messages) {
    std::vector<std::string> r;
    for (const auto& m : messages) {
        const std::string d = testsupport::describe(m);
        if (const auto* l = std::get_if<msg::Log>(&m)) {
            const std::string& t = l->text;
            const bool start = t.starts_with("▶ ") && t.ends_with(" başlatıldı…");
            const bool done = t.starts_with("✓ ") && t.ends_with(" tamamlandı.");
            if (start || done || t.starts_with("✗ ")) r.push_back(d);
        } else {
            r.push_back(d);
        }
    }
    return r;
}

// The regular files below `root` whose contents hold `needle`, as paths relative to `root`.
// Stays on the file system of `root`, so a mount left below it is not searched.
inline std::vector<std::string> files_containing(const fs::path& root, const std::string& needle) {
    std::vector<std::string> found;
    struct stat top {};
    if (::lstat(root.c_str(), &top) != 0) return found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        if (st.st_dev != top.st_dev) {
            if (S_ISDIR(st.st_mode)) it.disable_recursion_pending();
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        if (read(it->path()).find(needle) != std::string::npos)
            found.push_back(fs::relative(it->path(), root).string());
    }
    return found;
}

inline unsigned mode_of(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

}  // namespace e2e
