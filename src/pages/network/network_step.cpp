#include "pages/network/network_step.h"

#include <algorithm>
#include <cfloat>
#include <utility>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "i18n/i18n.h"
#include "ui/glyphs.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace {

constexpr float kListMaxHeight = 300.0f;
constexpr float kListMargin = 6.0f;
constexpr float kPasswordWidth = 120.0f;

// The width ImGui gives a button for this label (the part before "##" or "###").
float button_width(const std::string& label, float padding_x) {
    return ImGui::CalcTextSize(label.c_str(), nullptr, true).x + 2.0f * padding_x;
}

}  // namespace

NetworkStep::NetworkStep() : NetworkStep(network::run_nmcli) {}

NetworkStep::NetworkStep(NmcliRunner run) : run_(std::move(run)) {}

std::string NetworkStep::name() const { return translate("network"); }

bool NetworkStep::is_complete(const GlobalState&) const { return true; }

// =======================================================================================
// Actions
// =======================================================================================

void NetworkStep::scan() {
    scanned = false;
    networks.clear();
    last_result.reset();
    networks = network::scan_networks(run_);
    show_password.assign(networks.size(), false);
    list_height_ = 0.0f;  // another row count: guess the height afresh
    scanned = true;
}

void NetworkStep::connect(GlobalState& state, std::size_t row) {
    network::ConnectResult result = network::connect_wifi(run_, networks[row], state.wifi_password);
    state.log_lines.push_back(result.line);
    if (result.success) scanned = false;
    last_result = std::move(result);
    // The connect changed what the status query answers: ask again in the next frame.
    status_.reset();
}

// =======================================================================================
// Drawing
// =======================================================================================

void NetworkStep::show(GlobalState& state) {
    ui::page_heading(translate("network_title"));
    theme::label(translate("network_description"));
    ui::vspace(12.0f);

    draw_status();
    ui::vspace(8.0f);

    ImGui::Checkbox("##show_proxy", &show_proxy);
    ImGui::SameLine();
    ui::text(translate("network_proxy_label"));
    if (show_proxy) draw_proxy_grid(state);
    ui::vspace(12.0f);

    if (!scanned) {
        if (ImGui::Button((ui::tr("network_scan") + "###network_scan").c_str())) scan();
    } else {
        draw_scan_row();
    }
    if (last_result) {
        ui::vspace(6.0f);
        if (last_result->success) success_box(last_result->line);
        else error_box(last_result->line);
    }
    ui::vspace(6.0f);

    if (!networks.empty()) {
        // One flag per row, even for rows set from outside a scan.
        show_password.resize(networks.size(), false);
        draw_list(state);
    }
}

void NetworkStep::draw_status() {
    const std::optional<network::StatusLabel>& label = status_.get(run_);
    if (!label) return;
    ui::colored_label(network::status_text(*label),
                      label->connected ? theme::OK_GREEN : theme::DISCONNECTED_AMBER);
}

void NetworkStep::draw_proxy_grid(GlobalState& state) {
    // Fixed labels: protocol names read the same in every language.
    ui::LabelGrid grid({"HTTP:", "HTTPS:", "FTP:"}, 12.0f, 6.0f, 0, false);
    grid.row("HTTP:");
    ui::text_field("##http_proxy", state.http_proxy);
    grid.row("HTTPS:");
    ui::text_field("##https_proxy", state.https_proxy);
    grid.row("FTP:");
    ui::text_field("##ftp_proxy", state.ftp_proxy);
}

void NetworkStep::draw_scan_row() {
    // Rescan only brings the Scan button back; the list stays until that button scans.
    if (ImGui::Button((ui::tr("network_rescan") + "###network_rescan").c_str())) scanned = false;
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ui::colored_label(network::scan_count_text(networks.size()), theme::HINT_GREY, 12.0f);
}

void NetworkStep::draw_list(GlobalState& state) {
    // ImGui 1.86 has no child that sizes itself to its content, so the area takes the height
    // the frame had last time (a guess from the row count the first time), capped.
    const ImGuiStyle& style = ImGui::GetStyle();
    if (list_height_ <= 0.0f) {
        const float row = ImGui::GetFrameHeight() + 2.0f * style.ItemSpacing.y + 1.0f;
        list_height_ = 2.0f * kListMargin + static_cast<float>(networks.size()) * row;
    }
    const float height = std::min(kListMaxHeight, list_height_);

    std::optional<std::size_t> clicked;
    if (ImGui::BeginChild("##wifi_list", ImVec2(0.0f, height), false)) {
        {
            ui::FrameStyle look;
            look.stroke_rgb = theme::BORDER;
            look.rounding = 6.0f;
            look.margin = kListMargin;
            ui::Frame frame(look);
            for (std::size_t i = 0; i < networks.size(); ++i) {
                if (draw_row(state, i, frame.inner_width())) clicked = i;
                // A line across the frame's inside (ImGui's separator would cross its border).
                const ImVec2 p = ImGui::GetCursorScreenPos();
                ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, p.y), ImVec2(p.x + frame.inner_width(), p.y),
                                                    ImGui::GetColorU32(ImGuiCol_Separator));
                ImGui::Dummy(ImVec2(frame.inner_width(), 1.0f));
            }
        }
        list_height_ = ImGui::GetItemRectSize().y;
    }
    ImGui::EndChild();

    // After the list is drawn: a connect never changes the rows, but it takes its time.
    if (clicked) connect(state, *clicked);
}

bool NetworkStep::draw_row(GlobalState& state, std::size_t i, float width) {
    const WifiNetwork& row = networks[i];
    const ImGuiStyle& style = ImGui::GetStyle();
    const bool has_password = row.secured && !row.active;
    const bool has_connect = !row.active;
    bool clicked = false;

    ImGui::PushID(static_cast<int>(i));
    const float row_x = ImGui::GetCursorPosX();
    const float row_y = ImGui::GetCursorScreenPos().y;
    const float row_h = ImGui::GetFrameHeight();

    // The SSID is outside text: a plain label, never an id or a format.
    ImGui::AlignTextToFramePadding();
    ui::text(std::string(row.secured ? "\U0001F512" : "\U0001F310") + " " + row.ssid + (row.active ? " \u2713" : ""));
    const float label_end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + ImGui::GetScrollX();

    // The right-hand items, laid out from the right edge leftwards: bars, then the password
    // field and its eye button, then Connect. Placed here from their left end.
    ImFont* small = theme::font(10.0f);
    const std::string bars = glyphs::display(network::scan_signal_bars(row.signal));
    // Every row keeps room for four bars, so that the buttons and fields line up in columns.
    const std::string full = glyphs::display(network::signal_bars("0"));
    const float bars_w = small->CalcTextSizeA(10.0f, FLT_MAX, 0.0f, full.c_str()).x;
    const std::string eye = glyphs::display("\U0001F441") + "###show_password";
    const std::string connect_label = ui::tr("network_connect") + "###connect";
    float total = bars_w;
    if (has_password) total += kPasswordWidth + button_width(eye, style.FramePadding.x) + 2.0f * style.ItemSpacing.x;
    if (has_connect) total += button_width(connect_label, style.FramePadding.x) + style.ItemSpacing.x;
    const float start = std::max(row_x + width - total, label_end + style.ItemSpacing.x);

    // SameLine's offset counts from the enclosing group, the cursor position from the window.
    ImGui::SameLine();
    ImGui::SetCursorPosX(start);
    if (has_connect) {
        clicked = ImGui::Button(connect_label.c_str());
        ImGui::SameLine();
    }
    if (has_password) {
        const bool shown = show_password[i];
        if (ImGui::SmallButton(eye.c_str())) show_password[i] = !shown;
        ImGui::SameLine();
        ImGui::SetNextItemWidth(kPasswordWidth);
        const std::string hint = ui::tr("network_password_hint");
        ImGui::InputTextWithHint("##wifi_password", hint.c_str(), &state.wifi_password,
                                 shown ? 0 : ImGuiInputTextFlags_Password);
        ImGui::SameLine();
    }
    // The bars in their small size, centred on the row.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(bars_w, row_h));
    ImGui::GetWindowDrawList()->AddText(small, 10.0f, ImVec2(at.x, row_y + (row_h - 10.0f) * 0.5f),
                                        theme::color_u32(theme::HINT_GREY), bars.c_str());
    ImGui::PopID();
    return clicked;
}
