/*
 * Draws the display-manager page from GlobalState and stores the chosen manager and the automatic
 * login switch in it as they are clicked. Entering the page refreshes the detected desktop, which
 * the drawing then only shows. The login name is likewise only displayed here, and the page counts
 * as complete whatever is chosen.
 */
#include "pages/display_manager_step.h"

#include <cstdlib>

#include <imgui.h>

#include "i18n/i18n.h"
#include "pages/display_manager_model.h"
#include "ui/glyphs.h"
#include "ui/theme.h"
#include "ui/widgets.h"

std::string DisplayManagerStep::name() const { return translate("display_manager"); }

// Runs on each entry, so a non-blank XDG_CURRENT_DESKTOP replaces the stored desktop again every
// time.
void DisplayManagerStep::on_enter(GlobalState& state) { detect_desktop(state, std::getenv("XDG_CURRENT_DESKTOP")); }

void DisplayManagerStep::show(GlobalState& state) {
    ui::page_heading(translate("display_manager_title"));
    ui::text(translate("display_manager_description"));
    theme::space(12.0f);

    const std::string select_label = translate("display_manager_select");
    const std::string de_label = translate("display_manager_de");
    const std::string autologin_label = translate("display_manager_autologin");
    const std::string user_label = translate("display_manager_autologin_user");
    ui::LabelGrid grid({select_label, de_label, autologin_label, user_label}, 12.0f, 10.0f, 0, false);

    grid.row(select_label);
    ImGui::SetNextItemWidth(ui::kFieldWidth);
    if (ImGui::BeginCombo("##dm_combo", state.display_manager.c_str())) {
        for (const char* dm : kDisplayManagers) {
            if (ui::selectable(dm, state.display_manager == dm)) state.display_manager = dm;
            // Tested after the click is handled, so a newly clicked entry already counts as the
            // current one in this frame.
            if (state.display_manager == dm) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }

    grid.row(de_label);
    if (desktop_detected(state.desktop)) ui::colored_label(state.desktop, theme::VALUE_GREEN);
    else ui::colored_label(translate("display_manager_de_not_found"), theme::NOT_FOUND_AMBER);

    grid.row(autologin_label);
    ImGui::Checkbox("##autologin", &state.autologin);

    if (state.autologin) {
        grid.row(user_label);
        // An empty user name shows the hint in its place; automatic login can be switched on
        // without a name.
        ui::colored_label(state.username.empty() ? translate("display_manager_autologin_hint") : state.username,
                          theme::VALUE_GREEN);
    }

    theme::space(8.0f);
    ui::colored_label(translate("display_manager_note"), theme::NOTE_GREY, 11.0f);
}

bool DisplayManagerStep::is_complete(const GlobalState&) const { return true; }
