#pragma once
// What the configuration-job tests share: a temporary target root, golden trees, stand-ins
// for chroot and the live-side tools, and a run of one job with its log.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "fixtures/support/standins.h"
#include "jobs/job.h"

namespace cfgtest {

namespace fs = std::filesystem;
using testsupport::Standins;
using testsupport::TempDir;

inline fs::path golden_root() { return fs::path(MOLVAR_SOURCE_DIR) / "tests/jobs_config/golden"; }

inline std::string read_file(const fs::path& p) { return testsupport::detail::read_file(p); }

// A target root in a fresh temporary directory.
class Target {
public:
    std::string root() const { return dir_.path().string(); }
    fs::path path(const std::string& rel) const { return dir_.path() / rel; }
    void mkdir(const std::string& rel) const { fs::create_directories(path(rel)); }
    void write(const std::string& rel, const std::string& data) const {
        fs::create_directories(path(rel).parent_path());
        testsupport::detail::write_file(path(rel), data);
    }
    std::string read(const std::string& rel) const { return read_file(path(rel)); }
    bool exists(const std::string& rel) const {
        std::error_code ec;
        return fs::symlink_status(path(rel), ec).type() != fs::file_type::not_found;
    }
    // Copies the golden case's in/ tree (if any) into the target.
    void seed(const std::string& golden_case) const {
        const fs::path in = golden_root() / golden_case / "in";
        if (fs::exists(in)) fs::copy(in, dir_.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

private:
    TempDir dir_;
};

// Every regular file and symbolic link below `root`, by relative path: contents, or
// "-> " + link text for a link.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    if (!fs::exists(root)) return files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto st = it->symlink_status();
        const std::string rel = fs::relative(it->path(), root).string();
        if (fs::is_symlink(st))
            files[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (fs::is_regular_file(st))
            files[rel] = read_file(it->path());
    }
    return files;
}

// The random parts of a GRUB password hash, so a golden file can hold the rest.
inline std::string normalise_hash(const std::string& text) {
    static const std::regex hash(R"(grub\.pbkdf2\.sha512\.10000\.[0-9A-F]{128}\.[0-9A-F]{128})");
    return std::regex_replace(text, hash, "grub.pbkdf2.sha512.10000.<SALT>.<KEY>");
}

// The target holds exactly the golden case's out/ tree: the same files, byte for byte.
inline void expect_tree_matches(const Target& target, const std::string& golden_case) {
    auto actual = snapshot(target.path(""));
    for (auto& [rel, data] : actual)
        if (rel == "etc/grub.d/40_custom") data = normalise_hash(data);
    const auto expected = snapshot(golden_root() / golden_case / "out");
    for (const auto& [rel, data] : expected) {
        auto it = actual.find(rel);
        if (it == actual.end()) {
            ADD_FAILURE() << golden_case << ": missing " << rel;
            continue;
        }
        EXPECT_EQ(it->second, data) << golden_case << ": " << rel << " differs";
    }
    for (const auto& [rel, data] : actual)
        if (!expected.count(rel)) ADD_FAILURE() << golden_case << ": unexpected file " << rel;
}

inline mode_t mode_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Stand-ins for a job test. "chroot" records its arguments and then runs the stand-in of
// the inner program when the test made one (any other program inside the target simply
// succeeds), so no real tool ever runs as root against this machine. "mkdir" and "chmod"
// record and then do their real work, which only ever touches the temporary target.
class Tools {
    std::string mkdir_ = testsupport::detail::find_tool("mkdir");
    std::string chmod_ = testsupport::detail::find_tool("chmod");

public:
    Tools() {
        const std::string d = testsupport::detail::sh_quote(s.dir().string());
        s.add_script("chroot",
                     "shift\n"
                     "__p=$1; shift\n"
                     "case $__p in ''|*/*|chroot) exit 0 ;; esac\n"
                     "if [ -x " + d + "/\"$__p\" ]; then exec " + d + "/\"$__p\" \"$@\"; fi\n"
                     "exit 0");
        s.add_script("mkdir", "exec " + testsupport::detail::sh_quote(mkdir_) + " \"$@\"");
        s.add_script("chmod", "exec " + testsupport::detail::sh_quote(chmod_) + " \"$@\"");
    }
    // An inner program (run through chroot) or a live-side program that prints and exits.
    void add(const std::string& name, const std::string& out = "", const std::string& err = "", int status = 0) {
        s.add(name, out, err, status);
    }
    void add_script(const std::string& name, const std::string& body) { s.add_script(name, body); }

    // The argument lists chroot received, each without the target root, which is checked
    // to be `root` on every call.
    std::vector<std::vector<std::string>> chroot_calls(const std::string& root) const {
        std::vector<std::vector<std::string>> r;
        for (auto& c : s.calls("chroot")) {
            EXPECT_FALSE(c.args.empty());
            if (c.args.empty()) continue;
            EXPECT_EQ(c.args[0], root);
            r.emplace_back(c.args.begin() + 1, c.args.end());
        }
        return r;
    }
    std::vector<std::vector<std::string>> calls_of(const std::string& program) const {
        std::vector<std::vector<std::string>> r;
        for (auto& c : s.calls(program)) r.push_back(c.args);
        return r;
    }

    Standins s;
};

using Args = std::vector<std::vector<std::string>>;

// A mount for one test (a bind of `source`, or a fresh file system of `type`), undone by
// path when the test ends. As the installer sees them: the live /run bound into the target,
// or a file system of the layout's own mounted below it.
class TestMount {
public:
    static TestMount bind(const fs::path& source, const fs::path& target) {
        return TestMount(source.c_str(), target, nullptr, MS_BIND);
    }
    static TestMount fresh(const char* type, const fs::path& target) { return TestMount(type, target, type, 0); }

    TestMount(TestMount&& o) noexcept : target_(o.target_), mounted_(o.mounted_), error_(o.error_) { o.mounted_ = false; }
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;
    ~TestMount() {
        if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
    }
    bool ok() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    TestMount(const char* source, const fs::path& target, const char* type, unsigned long flags) : target_(target) {
        if (::geteuid() != 0) {
            error_ = "needs root";
            return;
        }
        if (::mount(source, target.c_str(), type, flags, nullptr) != 0) {
            error_ = std::string("mount failed: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    fs::path target_;
    bool mounted_ = false;
    std::string error_;
};

struct JobRun {
    JobResult result;
    std::vector<std::string> logs;
};

inline JobRun run_job(Job& job) {
    testsupport::CollectingUi ui;
    JobRun r{job.run(ui.ui()), {}};
    r.logs = ui.logs();
    return r;
}

}  // namespace cfgtest
