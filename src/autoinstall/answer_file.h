#pragma once
// The answer file of the unattended installation.
#include <expected>
#include <string>

namespace autoinstall {

std::string default_timezone();
std::string default_locale();
std::string default_keyboard();
std::string default_source();
std::string default_mount();
std::string default_hostname();

struct InstallConfig {
    std::string disk;
    std::string timezone = default_timezone();
    std::string locale = default_locale();
    std::string keyboard = default_keyboard();
    std::string keyboard_variant;
    std::string source = default_source();
    std::string mount = default_mount();
};

struct UserConfig {
    std::string username;
    std::string password;
    std::string hostname = default_hostname();
};

struct AnswerFile {
    InstallConfig install;
    UserConfig user;
};

// Reads the file; the error is "Answer file okunamadı '...': ..." or "Answer file ayrıştırılamadı: ...".
// No error text ever holds the password.
std::expected<AnswerFile, std::string> load(const std::string& path);
// The parsing half, for text already read.
std::expected<AnswerFile, std::string> parse(const std::string& text);

}  // namespace autoinstall
