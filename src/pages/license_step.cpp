#include "pages/license_step.h"

#include <imgui.h>

#include "i18n/i18n.h"
#include "ui/glyphs.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace {
constexpr float kLicenseTextSize = 14.0f;
// Room kept under the text for the space and the acceptance row.
constexpr float kBelowText = 60.0f;
}  // namespace

std::string LicenseStep::name() const { return translate("license"); }

void LicenseStep::show(GlobalState& state) {
    ui::page_heading(translate("license_title"));
    ui::text(translate("license_description"));
    theme::space(8.0f);

    // A negative height is "what is left, minus that much": the area follows the window.
    if (ImGui::BeginChild("##license_scroll", ImVec2(0.0f, -kBelowText), false)) {
        theme::begin_frame(ui::frame_look(0, theme::color_u32(theme::BORDER), 1.0f, 6.0f, 12.0f, true));
        const std::string_view text = license_text();
        ImGui::PushFont(theme::mono_font());
        // The monospace face is baked at one size only: scale this area's text to the size
        // the licence is read at (the area is its own window, nothing else in it is text).
        ImGui::SetWindowFontScale(1.0f);
        ImGui::SetWindowFontScale(kLicenseTextSize / ImGui::GetFontSize());
        ImGui::PushStyleColor(ImGuiCol_Text, theme::color(theme::text_rgb(theme::PALE_TEXT)));
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopStyleColor();
        ImGui::SetWindowFontScale(1.0f);
        ImGui::PopFont();
        theme::end_frame();
    }
    ImGui::EndChild();
    theme::space(10.0f);

    ImGui::Checkbox("##license_accept", &state.license_accepted);
    ImGui::SameLine();
    // In the theme's text colour: white, the strong text colour, cannot be seen on the light page.
    theme::label(translate("license_accept"), 14.0f, false, theme::TEXT, true);
}

bool LicenseStep::is_complete(const GlobalState& state) const { return state.license_accepted; }
