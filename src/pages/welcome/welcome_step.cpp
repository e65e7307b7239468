/*
 * Draws the first page: language list, table of check results, rescue button and a summary box.
 * The stored results act as a cache tied to the language they were produced in: on_enter() keeps
 * them if they are still current, and show() runs the checks again once state.language differs
 * from results_language. Table, summary and is_complete() all read that one list, so they agree
 * with each other. Picking a language or pressing the rescue button only sets a field in
 * GlobalState.
 */
#include "pages/welcome/welcome_step.h"

#include <imgui.h>

#include <algorithm>

#include "i18n/i18n.h"
#include "ui/glyphs.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace {

using checker::CheckStatus;

// Recheck and the rescue button: dim text, no fill, a thin border, at least 80 x 32.
bool outline_button(const std::string& text) {
    // A local copy of the outline look, so the changes below stay with this button.
    theme::ButtonLook look = theme::outline_look();
    look.rounding = 6.0f;
    look.min_size = ImVec2(80.0f, 32.0f);
    return theme::button(text, look);
}

// Without a default case, compilers can warn when CheckStatus gains a value that has no icon. Such
// a value would leave its cell empty.
void status_icon(CheckStatus status) {
    switch (status) {
        case CheckStatus::Pass: theme::label("\u2705", 14.0f, false, theme::SUCCESS, true); break;
        case CheckStatus::Warn: theme::label("\u26A0\uFE0F", 14.0f, false, theme::WARNING, true); break;
        case CheckStatus::Fail: theme::label("\u274C", 14.0f, false, theme::ERROR, true); break;
    }
}

// False for an empty list, so "no failure" does not mean that checks have run; is_complete() and
// the summary test for emptiness themselves. The summary asks for Fail before Warn, so a list with
// both shows the error box.
bool any_with(const std::vector<checker::CheckResult>& results, CheckStatus status) {
    return std::any_of(results.begin(), results.end(), [&](const auto& r) { return r.status == status; });
}

}  // namespace

// Built on the first call and shared from then on. The order matters: welcome_language_label()
// picks Turkish by index 0 and English by index 1.
const std::vector<LanguageEntry>& welcome_languages() {
    static const std::vector<LanguageEntry> entries = {
        {"tr", "\U0001F1F9\U0001F1F7  Türkçe"},
        {"en", "\U0001F1FA\U0001F1F8  English"},
    };
    return entries;
}

// For a language outside the list, such as "de", the closed box reads English while no entry in
// the open list is marked as selected.
const char* welcome_language_label(const std::string& language) {
    return language == "tr" ? welcome_languages()[0].label : welcome_languages()[1].label;
}

std::string WelcomeStep::name() const { return translate("welcome"); }

void WelcomeStep::run_checks_for(const std::string& language) {
    // The results keep the texts of the language they ran in, so it is set first.
    set_current_locale(language);
    // Calling an empty std::function would throw, so a step without a check function gets an empty
    // list instead. The call is synchronous: the page waits until the checks return.
    results = run_checks ? run_checks() : std::vector<checker::CheckResult>{};
    // Recorded even when the list is empty. Otherwise show() would see a language difference in
    // every frame and run the checks each time.
    results_language = language;
}

void WelcomeStep::on_enter(GlobalState& state) {
    // Both conditions are needed: the flag lets Recheck force a run in the same language, and the
    // language test catches texts that are out of date. Coming back to the page with neither
    // changed costs nothing.
    if (results_ready && results_language == state.language) return;
    run_checks_for(state.language);
    results_ready = true;
}

// Demo mode passes whatever the checks say. Otherwise an empty list blocks, as does a single Fail,
// while warnings do not: Pass and Warn together are complete, Pass and Fail are not.
bool WelcomeStep::is_complete(const GlobalState& state) const {
    if (state.demo_mode) return true;
    if (results.empty()) return false;
    return !any_with(results, CheckStatus::Fail);
}

void WelcomeStep::show(GlobalState& state) {
    // A language chosen in the list below re-runs the checks here, in the next frame.
    if (state.language != results_language) run_checks_for(state.language);

    section_heading(translate("welcome_title"));
    ui::wrapped_label(translate("welcome_description"), 13.0f, false, theme::TEXT_DIM);
    theme::space(12);

    // ---- language -------------------------------------------------------------------------
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(ui::tr("select_language").c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::BeginCombo("##language_select", glyphs::display(welcome_language_label(state.language)).c_str())) {
        for (const auto& entry : welcome_languages()) {
            const bool selected = state.language == entry.value;
            // Only the state changes here. Locale and results follow together at the start of the
            // next show(), so the rest of this frame does not mix two languages.
            if (ui::selectable(entry.label, selected)) state.language = entry.value;
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }

    theme::space(14);
    ImGui::Separator();
    theme::space(10);

    // ---- system checks --------------------------------------------------------------------
    theme::label(translate("system_checks_title"), 15.0f, true, theme::TEXT, true);
    theme::space(6);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5.0f, 3.0f));  // 10 x 6 between cells
    if (ImGui::BeginTable("##system_checks", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("##icon", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("##name", ImGuiTableColumnFlags_WidthFixed);
        // Takes the width the two fixed columns leave over, which gives the message text its room
        // to wrap.
        ImGui::TableSetupColumn("##message", ImGuiTableColumnFlags_WidthStretch);
        for (const auto& r : results) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            status_icon(r.status);
            ImGui::TableSetColumnIndex(1);
            theme::label(r.name, 14.0f, true, theme::TEXT, true);
            ImGui::TableSetColumnIndex(2);
            // Wrapped inside its column, at word boundaries: a narrow window must not cut it off.
            ui::wrapped_label(r.message, 12.0f, false, theme::TEXT_DIM);
        }
        ImGui::EndTable();
    }
    // Outside the if because the push above is unconditional, whereas EndTable() may be called
    // only when BeginTable() returned true.
    ImGui::PopStyleVar();
    theme::space(10);

    // ---- rescue ---------------------------------------------------------------------------
    if (installation_probe.installed()) {
        ImGui::AlignTextToFramePadding();
        theme::label("\U0001F6DF", 14.0f, false, theme::OK_GREEN, true);
        ImGui::SameLine();
        if (outline_button(translate("rescue_button"))) state.rescue_mode = true;
    } else {
        theme::label(translate("rescue_not_available"), 12.0f, false, theme::HINT_GREY, true);
    }
    theme::space(10);

    // ---- summary --------------------------------------------------------------------------
    if (any_with(results, CheckStatus::Fail))
        error_box(translate("check_fail_warning"));
    else if (any_with(results, CheckStatus::Warn))
        warning_box(translate("check_warn_notice"));
    else if (!results.empty())
        success_box(translate("check_all_pass"));
    theme::space(8);

    if (outline_button(translate("recheck"))) {
        // Cleared first, or on_enter() would return early, as the language has not changed. The
        // table above is already drawn, so the new results appear in the next frame.
        results_ready = false;
        on_enter(state);
    }
}
