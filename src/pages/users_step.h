#pragma once
// The users page: login name, the user's password, the host name and the administrator password.
#include <string>

#include "installer/step.h"

class UsersStep : public InstallerStep {
public:
    std::string name() const override;
    void on_enter(GlobalState& state) override;
    void show(GlobalState& state) override;
    bool is_complete(const GlobalState& state) const override;

    bool show_password = false;
    bool show_password_confirm = false;
    bool show_root_password = false;
    bool show_root_password_confirm = false;
    // Ticked: the administrator password is the user's password.
    bool use_same_for_admin = true;

private:
    void draw_user_frame(GlobalState& state);
    void draw_admin_frame(GlobalState& state);
};
