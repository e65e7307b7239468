// The drawing pieces the manual layout's dialogs and grids share.
#include "pages/partition/dialogs.h"

#include <cmath>
#include <cstdint>

#include <imgui.h>

#include "pages/partition/manual_layout.h"
#include "ui/glyphs.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace dialogs {

void begin_centered(const std::string& title, const char* id) {
    const ImVec2 centre(ImGui::GetIO().DisplaySize.x * 0.5f, ImGui::GetIO().DisplaySize.y * 0.5f);
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoSavedSettings;
    const std::string label = glyphs::display(title) + "###" + id;
    ImGui::Begin(label.c_str(), nullptr, kFlags);
}

void end_centered() { ImGui::End(); }

bool tinted_button(const std::string& text, const char* id, float factor) {
    const auto scaled = [factor](std::uint32_t c) {
        return static_cast<std::uint8_t>(std::lround(static_cast<float>(c) * factor));
    };
    const std::uint32_t a = theme::ACCENT;
    const ImU32 fill = theme::over(scaled(a >> 16 & 0xFF), scaled(a >> 8 & 0xFF), scaled(a & 0xFF), scaled(255),
                                   theme::BG_DARK);
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    const std::string label = glyphs::display(text) + "###" + id;
    const bool clicked = ImGui::Button(label.c_str());
    ImGui::PopStyleColor();
    return clicked;
}

void fs_combo(const char* id, std::size_t& index) {
    ImGui::SetNextItemWidth(ui::kFieldWidth);
    if (!ImGui::BeginCombo(id, fs_choice_label(index).c_str())) return;
    for (std::size_t i = 0; i < FS_CHOICES.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const std::string label = std::string(FS_CHOICES[i].label) + "##fs";
        if (ui::selectable(label, index == i)) index = i;
        if (index == i) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

bool begin_combo_plain(const char* id, const std::string& preview) {
    ImGui::SetNextItemWidth(ui::kFieldWidth);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImGuiStyle& style = ImGui::GetStyle();
    const bool open = ImGui::BeginCombo(id, "");
    const std::string shown = glyphs::display(preview);
    const float height = ImGui::GetFrameHeight();
    const ImVec2 clip_max(at.x + ui::kFieldWidth - height, at.y + height);
    draw->PushClipRect(at, clip_max, true);
    draw->AddText(ImVec2(at.x + style.FramePadding.x, at.y + style.FramePadding.y),
                  ImGui::GetColorU32(ImGuiCol_Text), shown.data(), shown.data() + shown.size());
    draw->PopClipRect();
    return open;
}

void refusal_line(const std::string* message) {
    if (!message) return;
    ui::vspace(8.0f);
    // Wrapped at the dialog's width, which its fields set: a long reason does not widen it.
    ui::colored_label(*message, theme::ACCENT);
}

void header_cell(const std::string& text) { theme::label(text, 14.0f, true, theme::TEXT, true); }

void label_cell(const std::string& text) {
    ImGui::AlignTextToFramePadding();
    ui::text(text);
}

bool begin_grid(const char* id, int columns, float spacing_x, float spacing_y, bool striped) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(spacing_x / 2.0f, spacing_y / 2.0f));
    ImGuiTableFlags flags = ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoHostExtendX;
    if (striped) flags |= ImGuiTableFlags_RowBg;
    if (ImGui::BeginTable(id, columns, flags)) return true;
    ImGui::PopStyleVar();
    return false;
}

void end_grid() {
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

}  // namespace dialogs
