/*
 * Draws the bootloader page from GlobalState and writes edits straight back to it while drawing.
 * Entering the page first runs the follow-the-disk rule, so the list starts from an up-to-date
 * device. The device rules and the time-out's bounds come from the model functions; the page
 * itself keeps only the password's visibility and the memory of the filled-in device between
 * frames.
 */
#include "pages/bootloader_step.h"

#include <imgui.h>

#include "i18n/i18n.h"
#include "ui/glyphs.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace {

void hint(const std::string& text) {
    ImGui::SameLine();
    ui::colored_label(text, theme::HINT_GREY, 11.0f);
}

}  // namespace

std::string BootloaderStep::name() const { return translate("bootloader"); }

void BootloaderStep::on_enter(GlobalState& state) { boot_device_on_enter(state, boot_memory); }

void BootloaderStep::show(GlobalState& state) {
    ui::page_heading(translate("bootloader_title"));
    ui::text(translate("bootloader_description"));
    theme::space(12.0f);

    const std::string device_label = translate("bootloader_device_label");
    const std::string timeout_label = translate("bootloader_timeout_label");
    const std::string password_label = translate("bootloader_password_label");
    const std::string kernel_label = translate("bootloader_kernel_label");
    ui::LabelGrid grid({device_label, timeout_label, password_label, kernel_label}, 12.0f, 10.0f, 0, false);

    grid.row(device_label);
    const std::vector<std::string> entries = boot_device_entries(state);
    const std::string face = boot_device_face(state, entries);
    ImGui::SetNextItemWidth(ui::kFieldWidth);
    if (ImGui::BeginCombo("##boot_device_select", face.c_str())) {
        // Works on a copy, so the state changes only through boot_device_picked, which also drops
        // the memory of the filled-in device.
        std::string picked = state.boot_device;
        if (string_choice_items_index(picked, entries) >= 0) boot_device_picked(state, boot_memory, picked);
        ImGui::EndCombo();
    }
    hint(translate("bootloader_device_hint"));

    grid.row(timeout_label);
    // Slider and number box edit this one local value. The box has no bounds of its own, so a
    // typed 90 becomes 60 only in the clamp that stores it.
    std::uint32_t timeout = clamp_grub_timeout(state.grub_timeout);
    const std::uint32_t lo = 0, hi = kGrubTimeoutMax;
    ImGui::SetNextItemWidth(200.0f);
    ImGui::SliderScalar("##grub_timeout_slider", ImGuiDataType_U32, &timeout, &lo, &hi, "", ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(56.0f);
    ImGui::InputScalar("##grub_timeout_value", ImGuiDataType_U32, &timeout, nullptr, nullptr, "%u");
    state.grub_timeout = clamp_grub_timeout(timeout);
    ImGui::SameLine();
    ui::text(translate("bootloader_timeout_suffix"));

    grid.row(password_label);
    ui::text_field("##grub_password", state.grub_password, !show_password);
    ImGui::SameLine();
    ui::show_hide_button("show_grub_password", show_password);
    if (!state.grub_password.empty()) {
        ImGui::SameLine();
        ui::colored_label("\u26A0", theme::CAUTION_YELLOW);
    }

    grid.row(kernel_label);
    ui::text_field("##kernel_params", state.kernel_params);
    hint(translate("bootloader_kernel_hint"));
}

// The list's face can show the first disk while the boot device is still empty; that alone does
// not complete the page.
bool BootloaderStep::is_complete(const GlobalState& state) const { return !state.boot_device.empty(); }
