#include "pages/execution/execution_step.h"

#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <iostream>
#include <thread>
#include <utility>

#include <imgui.h>

#include "i18n/i18n.h"
#include "ui/host.h"
#include "sys/text.h"
#include "ui/glyphs.h"
#include "ui/text_blocks.h"
#include "ui/theme.h"

namespace {

// The desktop name the slideshow is built for: the variable as it is, lower-cased, not trimmed;
// "default" when it is unset or not UTF-8.
std::string slideshow_desktop() {
    const char* raw = std::getenv("XDG_CURRENT_DESKTOP");
    if (!raw || !sys::is_valid_utf8(raw)) return "default";
    return sys::to_lower_unicode(raw);
}

// One line cut to `width` with "…", for the progress box, where a long log line must not widen
// the page.
std::string fit_line(const std::string& text, ImFont* f, float size, float width) {
    std::string shown = glyphs::display(text);
    auto w = [&](const std::string& s) { return f->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x; };
    if (w(shown) <= width) return shown;
    const std::string ellipsis = "…";
    std::size_t n = shown.size();
    while (n > 0) {
        --n;
        while (n > 0 && (static_cast<unsigned char>(shown[n]) & 0xC0) == 0x80) --n;
        std::string cut = shown.substr(0, n) + ellipsis;
        if (w(cut) <= width) return cut;
    }
    return ellipsis;
}

// A turning arc of the text height, in the text colour.
void spinner() {
    const float size = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const ImVec2 c(p.x + size * 0.5f, p.y + size * 0.5f);
    const float r = size * 0.5f - 1.5f;
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(c, r, start, start + 4.2f, 24);
    dl->PathStroke(theme::color_u32(theme::TEXT), 0, 2.0f);
}

// The bar; while running a light band moves across its filled part.
void progress_bar(float fraction, float width, bool animated) {
    const float f = std::clamp(fraction, 0.0f, 1.0f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::ProgressBar(f, ImVec2(width, 10.0f), "");
    if (!animated || f <= 0.0f) return;
    const float filled = width * f;
    const float band = std::min(60.0f, filled);
    const float t = std::fmod(static_cast<float>(ImGui::GetTime()) * 0.8f, 1.0f);
    const float x = p.x + (filled + band) * t - band;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(p, ImVec2(p.x + filled, p.y + 10.0f), true);
    const ImU32 clear = theme::color_u32(theme::WHITE, 0.0f), light = theme::color_u32(theme::WHITE, 0.25f);
    dl->AddRectFilledMultiColor(ImVec2(x, p.y), ImVec2(x + band * 0.5f, p.y + 10.0f), clear, light, light, clear);
    dl->AddRectFilledMultiColor(ImVec2(x + band * 0.5f, p.y), ImVec2(x + band, p.y + 10.0f), light, clear, clear, light);
    dl->PopClipRect();
}

void centre_x(float x0, float avail, float w) { ImGui::SetCursorPosX(x0 + std::max(0.0f, (avail - w) * 0.5f)); }

}  // namespace

std::string ExecutionStep::name() const { return translate("execution"); }

bool ExecutionStep::is_complete(const GlobalState&) const { return finished && !error; }

void ExecutionStep::on_enter(GlobalState& state) {
    auto [s, r] = make_channel<InstallMessage>();
    receiver = std::move(r);  // the previous attempt's sends are dropped from now on
    sender = std::move(s);
    finished = false;
    error.reset();
    slideshow.emplace(slideshow_desktop(), state.slide_icons, state.slide_items);
    state.install_progress = 0.0f;
    state.log_lines.clear();
    state.log_lines.push_back(translate("install_starting"));
}

void ExecutionStep::start_attempt(GlobalState& state, Sender<InstallMessage> s) {
    WindowAttempt attempt{window_request(state, firmware), UiSender{std::move(s), [] { ui::host().request_repaint(); }}};
    std::function<void(WindowAttempt)> run = runner;
    if (!run) {
        run = [options = window_attempt_options(demo_scratch_parent)](WindowAttempt a) {
            run_attempt(std::move(a.request), std::move(a.ui), options);
        };
    }
    try {
        // Never joined: closing the window while it runs abandons it.
        std::thread([run = std::move(run), attempt = std::move(attempt)]() mutable {
            try {
                run(std::move(attempt));
            } catch (const std::exception& e) {
                // The sender is gone with the attempt; the page reports the unexpected end.
                std::cerr << "molvar: installation thread ended by an exception: " << e.what() << '\n';
            } catch (...) {
                std::cerr << "molvar: installation thread ended by an exception\n";
            }
        }).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::fflush(nullptr);
        ::_exit(70);
    }
}

void ExecutionStep::show(GlobalState& state) {
    const ImVec2 room = ImGui::GetContentRegionAvail();

    if (sender) {
        Sender<InstallMessage> s = std::move(*sender);
        sender.reset();
        start_attempt(state, std::move(s));
    }

    if (receiver) drain_messages(*receiver, state, finished, error);

    if (error) {
        bool retry = false, quit = false;
        error->show(retry, quit);
        if (retry) on_enter(state);
        if (quit) ui::host().close();
        return;
    }

    draw_page(state, room.x, room.y);
    // While the attempt runs the spinner moves; 20 frames a second are plenty for it, and
    // without a vertical sync an immediate request would spin the window thread.
    if (!finished && !error) ui::host().request_repaint_after(std::chrono::milliseconds(50));
}

void ExecutionStep::draw_page(GlobalState& state, float W, float H) {
    const float S = upper_region_height(H);
    const float x0 = ImGui::GetCursorPosX();

    // --- heading and slides --------------------------------------------------------------
    theme::space(8.0f);
    {
        // The heading stands in the middle of the column like the rest; its line still spans it.
        const std::string title = translate("execution_title");
        centre_x(x0, W, ui::sized_text_width(title, 18.0f, true));
        section_heading(title);
    }
    {
        const ui::CentredText description = ui::layout_centred(translate("execution_description"), 13.0f, W);
        ui::draw_centred(description, ImGui::GetCursorScreenPos().x, W, theme::TEXT_DIM);
    }
    theme::space(16.0f);
    if (slideshow) {
        slideshow->show();
        theme::space(10.0f);
        theme::ButtonLook look = theme::default_look();
        look.min_size = ImVec2(28.0f, 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8.0f, 2.0f));
        const float gap = ImGui::GetStyle().ItemSpacing.x;
        centre_x(x0, W, 2 * 28.0f + gap);
        if (theme::button("‹###slide_previous", look)) slideshow->previous();
        ImGui::SameLine();
        if (theme::button("›###slide_next", look)) slideshow->next();
        ImGui::PopStyleVar();
    }

    theme::space(16.0f);
    ImGui::Separator();
    theme::space(16.0f);

    // --- progress, state line and log ------------------------------------------------------
    const bool running_with_progress = !finished && !error && state.install_progress > 0.0f;
    theme::space(8.0f);
    {
        constexpr float margin = 12.0f;
        // As wide as the page with the margins inside it, so the box never reaches past the edge.
        const float inner = std::max(1.0f, W - 2 * margin);
        theme::FrameLook look;
        look.fill = theme::color_u32(theme::BG_WIDGET);
        look.rounding = 8.0f;
        look.margin_left = look.margin_right = look.margin_top = look.margin_bottom = margin;
        look.content_width = inner;
        theme::begin_frame(look);

        const std::string percent = std::to_string(progress_percent(state.install_progress)) + "%";
        theme::label(percent, 14.0f, false, theme::ACCENT, true);
        ImGui::SameLine();
        const std::string newest = state.log_lines.empty() ? std::string() : state.log_lines.back();
        ImFont* small = theme::font(12.0f);
        const float room_for_line = std::max(1.0f, inner - ImGui::CalcTextSize(percent.c_str()).x -
                                                       ImGui::GetStyle().ItemSpacing.x);
        const std::string line = fit_line(newest, small, small->FontSize, room_for_line);
        ImGui::PushFont(small);
        ImGui::PushStyleColor(ImGuiCol_Text, theme::color(theme::TEXT_DIM));
        ImGui::TextUnformatted(line.data(), line.data() + line.size());
        ImGui::PopStyleColor();
        ImGui::PopFont();
        theme::space(4.0f - ImGui::GetStyle().ItemSpacing.y);
        progress_bar(state.install_progress, inner, running_with_progress);
        theme::end_frame();
    }
    theme::space(8.0f);

    if (finished) {
        success_box(translate("install_done"));
    } else if (running_with_progress) {
        spinner();
        ImGui::SameLine();
        theme::label(translate("install_in_progress"), 14.0f, false, theme::TEXT_DIM, true);
    }
    theme::space(8.0f);

    ui::LogPanel panel;
    panel.id = "##execution_log";
    panel.background = theme::LOG_BACKGROUND;
    // The frame and its margins stay inside the page's width (the content is W - 20, less a
    // scroll bar), so the frame's right edge and the lines' ends are never cut off.
    panel.width = W;
    // Never taller than what is left of the page, so the page itself does not start to scroll
    // and hide the log's newest lines below its edge.
    panel.max_height = std::min(log_max_height(H, S, finished), std::max(100.0f, ImGui::GetContentRegionAvail().y));
    panel.follow_end = true;
    panel.colour = execution_log_colour;
    ui::log_panel(panel, state.log_lines);
}
