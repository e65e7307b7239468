#include "pages/summary_step.h"

#include <imgui.h>

#include "i18n/i18n.h"
#include "pages/summary_model.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace {
// rgb(200,60,40) at 30/255, mixed in linear light: premultiplied (74,16,8,30) laid over the
// page's background. ImGui's straight alpha in gamma space would give a far darker red.
ImU32 warning_fill() { return theme::over(74, 16, 8, 30, theme::BG_DARK); }
}  // namespace

std::string SummaryStep::name() const { return translate("summary"); }

// Call it only between BeginTable and EndTable of a two-column table, as show does.
void summary_row(const std::string& label, const std::string& value) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ui::colored_label(label, theme::TEXT);
    ImGui::TableNextColumn();
    ui::colored_label(value, theme::TEXT);
}

void SummaryStep::show(GlobalState& state) {
    ui::page_heading(translate("summary_title"));
    ui::text(translate("summary_description"));
    theme::space(12.0f);

    {
        const theme::FrameLook look = ui::frame_look(0, theme::color_u32(theme::BORDER), 1.0f, 6.0f, 6.0f, true);
        theme::begin_frame(look);
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(10.0f, 4.0f));
        ImGui::PushStyleColor(ImGuiCol_TableRowBg, ImVec4(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_TableRowBgAlt, theme::color(theme::BG_WIDGET));
        const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit;
        if (ImGui::BeginTable("##summary_table", 2, flags, ImVec2(look.content_width, 0.0f))) {
            ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed);
            ImGui::TableSetupColumn("##value", ImGuiTableColumnFlags_WidthStretch);
            for (const SummaryRow& row : summary_rows(state)) summary_row(row.label, row.value);
            ImGui::EndTable();
        }
        ImGui::PopStyleColor(2);
        ImGui::PopStyleVar();
        theme::end_frame();
    }

    theme::space(16.0f);
    {
        theme::begin_frame(ui::frame_look(warning_fill(), 0, 0.0f, 6.0f, 10.0f, false));
        ui::colored_label(translate("summary_warning"), theme::SUMMARY_WARNING);
        theme::end_frame();
    }
}

// Nothing is entered on this page, so it never holds the user back.
bool SummaryStep::is_complete(const GlobalState&) const { return true; }
