#include "ui/sidebar.h"

#include <imgui.h>

#include "i18n/i18n.h"
#include "platform/host.h"

namespace ui {

void draw_sidebar(GlobalState&, const StepList& steps, std::size_t frame_step) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        std::string entry = std::to_string(i + 1) + ". " + steps[i]->name();
        if (i == frame_step) entry = "▶ " + entry;
        ImGui::TextUnformatted(entry.c_str());
    }
    ImGui::TextUnformatted("MOLVAR (v4.0.0)");
}

void draw_navigation_bar(GlobalState& state, const StepList& steps, std::size_t frame_step) {
    const std::size_t n = steps.size();
    const bool execution = frame_step + 2 == n, finish = frame_step + 1 == n;
    if (!execution && !finish && ImGui::Button(translate("cancel").c_str())) platform::host().close();
    if (finish) return;
    bool complete = frame_step < n && steps[frame_step]->is_complete(state);
    if (frame_step != 0 && !execution) {
        ImGui::SameLine();
        if (ImGui::Button(translate("back").c_str())) state.current_step -= 1;
    }
    if (!execution || complete) {
        ImGui::SameLine();
        ImGui::BeginDisabled(!complete);
        if (ImGui::Button(translate(execution ? "finish_next" : "next").c_str())) state.current_step += 1;
        ImGui::EndDisabled();
    }
}

}  // namespace ui
