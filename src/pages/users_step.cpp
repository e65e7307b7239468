/*
 * Draws the account page and writes what is typed straight into GlobalState. In each frame show()
 * draws the user's group, then the checkbox, copies the password to the administrator if the box
 * is ticked, draws the administrator's group if it is not, and ends with the messages for refused
 * input. The rules come from users_model and account_rules, so this code only turns their answers
 * into marks and texts. The checkbox and the reveal flags live in the step itself, which is why
 * is_complete() hands the checkbox value on to users_complete().
 */
#include "pages/users_step.h"

#include <imgui.h>

#include "i18n/i18n.h"
#include "pages/users_model.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace {

constexpr float kColumnGap = 12.0f;
constexpr float kRowGap = 10.0f;

// The group frame of the page: BG_WIDGET fill, the group stroke, full width.
theme::FrameLook group_frame() {
    return ui::frame_look(theme::color_u32(theme::BG_WIDGET), theme::color_u32(theme::BORDER), 1.0f, 6.0f, 12.0f, true);
}

// Continues the line of the item drawn last, so it has to follow its field directly. Callers skip
// it for an empty value, so an untouched field gets neither sign.
void mark(bool ok) {
    ImGui::SameLine();
    if (ok) ui::colored_label("\u2713", theme::SUCCESS);
    else ui::colored_label("\u2717", theme::ERROR);
}

// "✓" when the confirmation matches its password byte for byte, else the mismatch message.
void confirmation_mark(const std::string& confirmation, const std::string& password) {
    // No verdict before the confirmation has been started, even if the password is already there.
    // With password "abcd", "abc" gives the message and "abcd" the tick.
    if (confirmation.empty()) return;
    ImGui::SameLine();
    if (confirmation == password) ui::colored_label("\u2713", theme::SUCCESS);
    else ui::colored_label(translate("passwords_no_match"), theme::ERROR);
}

}  // namespace

std::string UsersStep::name() const { return translate("users"); }

void UsersStep::on_enter(GlobalState& state) { apply_hostname_default(state); }

void UsersStep::draw_user_frame(GlobalState& state) {
    theme::begin_frame(group_frame());
    const std::string username_label = translate("username_label");
    const std::string password_label = translate("password_label");
    const std::string confirm_label = translate("password_confirm_label");
    const std::string hostname_label = translate("hostname_label");
    ui::LabelGrid grid({username_label, password_label, confirm_label, hostname_label}, kColumnGap, kRowGap,
                       theme::TEXT, true);

    grid.row(username_label);
    ui::text_field("##username", state.username);
    if (!state.username.empty()) mark(is_valid_username(state.username));

    grid.row(password_label);
    // The last argument is the inverse of the reveal flag. The field is drawn before its button,
    // so a flag flipped by the button reaches the field in the next frame.
    ui::text_field("##user_password", state.user_password, !show_password);
    ImGui::SameLine();
    ui::show_hide_button("show_password", show_password);
    // The strength label is display only: nothing here stores it or refuses a password because of
    // it.
    if (!state.user_password.empty()) {
        auto [label, rgb] = password_strength(state.user_password);
        ImGui::SameLine();
        ui::colored_label(label, rgb);
    }

    grid.row(confirm_label);
    ui::text_field("##user_password_confirm", state.user_password_confirm, !show_password_confirm);
    ImGui::SameLine();
    ui::show_hide_button("show_password_confirm", show_password_confirm);
    confirmation_mark(state.user_password_confirm, state.user_password);

    grid.row(hostname_label);
    // Set before the field is drawn, so the first letter of a user name already fills it.
    apply_hostname_default(state);
    ui::text_field("##hostname", state.hostname);
    if (!state.hostname.empty()) mark(is_valid_hostname(state.hostname));
    theme::end_frame();
}

// Called only while the box is unticked. The administrator's fields thus have one writer at a
// time: these inputs, or the copy made in show().
void UsersStep::draw_admin_frame(GlobalState& state) {
    theme::begin_frame(group_frame());
    ui::colored_label(translate("admin_description"), theme::TEXT_DIM, 12.0f);
    theme::space(8.0f);
    const std::string password_label = translate("admin_password_label");
    const std::string confirm_label = translate("admin_password_confirm_label");
    ui::LabelGrid grid({password_label, confirm_label}, kColumnGap, kRowGap, theme::TEXT, true);

    grid.row(password_label);
    ui::text_field("##root_password", state.root_password, !show_root_password);
    ImGui::SameLine();
    ui::show_hide_button("show_root_password", show_root_password);
    // A hint for 1 to 3 bytes: "abc" shows it, "abcd" does not, and an empty field stays quiet.
    // size() counts bytes, not characters.
    if (!state.root_password.empty() && state.root_password.size() < 4) {
        ImGui::SameLine();
        ui::colored_label(translate("admin_password_short"), theme::ERROR);
    }

    grid.row(confirm_label);
    ui::text_field("##root_password_confirm", state.root_password_confirm, !show_root_password_confirm);
    ImGui::SameLine();
    ui::show_hide_button("show_root_password_confirm", show_root_password_confirm);
    confirmation_mark(state.root_password_confirm, state.root_password);
    theme::end_frame();
}

void UsersStep::show(GlobalState& state) {
    section_heading(translate("users_title"));
    ui::colored_label(translate("users_description"), theme::TEXT_DIM, 13.0f);
    theme::space(12.0f);

    draw_user_frame(state);
    theme::space(14.0f);

    ImGui::PushStyleColor(ImGuiCol_Text, theme::color(theme::TEXT));
    // ImGui takes the widget's ID from the part after "###" only, so the box stays the same widget
    // when its translated label changes.
    ImGui::Checkbox((ui::tr("use_same_for_admin") + "###use_same_for_admin").c_str(), &use_same_for_admin);
    ImGui::PopStyleColor();
    apply_same_admin_password(state, use_same_for_admin);
    // Reads the value the box has just written, so unticking it brings up the administrator's
    // group in the same frame.
    if (!use_same_for_admin) {
        theme::space(8.0f);
        draw_admin_frame(state);
    }
    theme::space(8.0f);

    // The cross beside the field only says that the name is refused; the sentence down here spells
    // it out. Empty names are left out, as with the marks.
    if (!state.username.empty() && !is_valid_username(state.username))
        ui::colored_label(translate("username_invalid"), theme::ERROR);
    if (!state.hostname.empty() && !is_valid_hostname(state.hostname))
        ui::colored_label(translate("hostname_invalid"), theme::ERROR);
    // The administrator's fields count only when edited separately. While the box is ticked they
    // hold copies, and the test of the user's own fields below already covers those. One message
    // serves all four fields.
    const bool admin_refused =
        !use_same_for_admin && (password_refused(state.root_password) || password_refused(state.root_password_confirm));
    if (password_refused(state.user_password) || password_refused(state.user_password_confirm) || admin_refused)
        ui::colored_label(translate("password_control_chars"), theme::ERROR);
}

bool UsersStep::is_complete(const GlobalState& state) const { return users_complete(state, use_same_for_admin); }
