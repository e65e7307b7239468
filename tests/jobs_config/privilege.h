#pragma once
// A file in the target that exists but cannot be read. Root reads everything, so as root
// the test takes an ordinary user's place (nobody) for the guard's lifetime, with the
// target handed to that user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "config_support.h"

namespace cfgtest {

class Unreadable {
public:
    Unreadable(const Target& t, const std::string& rel) {
        const auto root = t.path("");
        if (::geteuid() == 0) {
            (void)::lchown(root.c_str(), nobody, nobody);
            for (auto& e : fs::recursive_directory_iterator(root)) (void)::lchown(e.path().c_str(), nobody, nobody);
        }
        fs::permissions(t.path(rel), fs::perms::owner_write);
        if (::geteuid() == 0) {
            if (::setegid(nobody) != 0 || ::seteuid(nobody) != 0) {
                (void)::setegid(0);
                ADD_FAILURE() << "cannot take the place of an ordinary user";
                return;
            }
            dropped_ = true;
        }
    }
    ~Unreadable() {
        if (dropped_) {
            (void)::seteuid(0);
            (void)::setegid(0);
        }
    }
    Unreadable(const Unreadable&) = delete;
    Unreadable& operator=(const Unreadable&) = delete;

private:
    static constexpr uid_t nobody = 65534;
    bool dropped_ = false;
};

}  // namespace cfgtest
