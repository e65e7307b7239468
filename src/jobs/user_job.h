#pragma once
// The first user of the new system: groups, account, passwords, administrator account and
// the sudo rule for the group "wheel".
#include <string>

#include "jobs/job.h"

// Sets one account's password inside `target` by feeding `pair` ("name:password") to
// chpasswd on its standard input; the pair never reaches an argument list or a log line.
// A pair holding a line feed, carriage return or NUL is refused before chpasswd starts:
// chpasswd reads one account per line, so such a password would set other accounts too.
// In demo mode it waits 2.5 seconds and succeeds.
JobResult set_password_via_chpasswd(const std::string& target, const std::string& pair);

// CreateUserJob("/mnt", "ayse", user_password, root_password): an empty root password
// locks the administrator account.
class CreateUserJob final : public Job {
public:
    CreateUserJob(std::string target, std::string username, std::string user_password, std::string root_password);
    std::string name() const override { return "job_user"; }
    JobResult run(const UiSender& ui) override;

    std::string target;
    std::string username;
    std::string user_password;
    std::string root_password;
};
