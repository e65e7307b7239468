/*
 * Lays out two equal columns: the layout list on the left, a typing box and the current choice on
 * the right. A clicked row is written to the state at once, so the text on the right already shows
 * it in the same frame.
 */
#include "pages/keyboard_step.h"

#include <algorithm>

#include <imgui.h>

#include "i18n/i18n.h"
#include "pages/keyboard_model.h"
#include "ui/glyphs.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace {
constexpr float kListMaxHeight = 260.0f;
}

std::string KeyboardStep::name() const { return translate("keyboard"); }

void KeyboardStep::on_enter(GlobalState& state) { keyboard_on_enter(state); }

void KeyboardStep::show(GlobalState& state) {
    ui::page_heading(translate("keyboard_title"));
    ui::text(translate("keyboard_description"));
    theme::space(12.0f);

    const ImGuiStyle& style = ImGui::GetStyle();
    // With 608 available and a spacing of 8, each column is 300 wide. The lower bound keeps the
    // size positive, as ImGui reads zero or less as "use the remaining space".
    const float column = std::max(1.0f, (ImGui::GetContentRegionAvail().x - style.ItemSpacing.x) / 2.0f);
    const float x0 = ImGui::GetCursorPosX();

    ImGui::BeginGroup();
    ui::text(translate("keyboard_layout_label"));
    const float line = ImGui::GetTextLineHeight();
    const float rows = static_cast<float>(layouts.size());
    // Gaps lie only between rows: 8 rows of 16 with a spacing of 4 need 128 + 28 = 156. An empty
    // list still gets one line, since a height of zero would fill the page.
    const float content = rows > 0 ? rows * line + (rows - 1) * style.ItemSpacing.y : line;
    if (ImGui::BeginChild("##layout_list", ImVec2(column, std::min(kListMaxHeight, content)), false)) {
        for (std::size_t i = 0; i < layouts.size(); ++i) {
            const auto& [code, display] = layouts[i];
            ImGui::PushID(static_cast<int>(i));
            if (ui::selectable(display, keyboard_row_selected(state, code)))
                keyboard_choose(state, code);
            ImGui::PopID();
        }
    }
    // ImGui needs this call even when BeginChild returned false.
    ImGui::EndChild();
    ImGui::EndGroup();

    ImGui::SameLine(x0 + column + style.ItemSpacing.x);
    ImGui::BeginGroup();
    ui::text(translate("keyboard_test_label"));
    theme::space(4.0f);
    const std::string hint = translate("keyboard_test_hint");
    const float height = 5.0f * line + 2.0f * style.FramePadding.y;
    ui::multiline_field("##keyboard_test", hint.c_str(), test_text, ImVec2(column, height));
    theme::space(8.0f);
    ui::text(keyboard_selected_text(state));
    ImGui::EndGroup();
}

bool KeyboardStep::is_complete(const GlobalState& state) const { return !state.keyboard_layout.empty(); }
