/*
 * Draws the page where the user picks a time zone and either network time or a manual date and
 * time, writing straight into the shared GlobalState. on_enter seeds that state, first from the
 * location look-up and then from the clock. show runs again for every frame and puts its widgets
 * directly on the same fields, so there is no separate copy to commit. Two flags on the object
 * keep a later entry from running the seeding again over what the user has chosen.
 */
#include "pages/location/location_step.h"

#include <imgui.h>

#include <algorithm>
#include <cstdint>

#include "i18n/i18n.h"
#include "pages/location/location_lookup.h"
#include "ui/glyphs.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace {

// Used by show when no zone is set; it is also an entry of the timezones list, so the drop-down
// offers it.
constexpr const char* kFallbackZone = "Europe/Istanbul";

// An integer drag field clamped to [lo, hi], one unit per point of mouse movement.
template <typename T>
void number_field(const char* id, T& value, T lo, T hi) {
    // ImGui reads the value through an untyped pointer, so this tag must match T: a four-byte
    // signed type gives S32 and everything else is treated as U32. Use only four-byte integers
    // here, or ImGui would touch the wrong number of bytes.
    constexpr ImGuiDataType type = sizeof(T) == 4 && T(-1) < T(0) ? ImGuiDataType_S32 : ImGuiDataType_U32;
    ImGui::SetNextItemWidth(64.0f);
    // AlwaysClamp applies the bounds to typed numbers too; without it they would limit only
    // dragging.
    ImGui::DragScalar(id, type, &value, 1.0f, &lo, &hi, type == ImGuiDataType_S32 ? "%d" : "%u",
                      ImGuiSliderFlags_AlwaysClamp);
}

void text_label(const std::string& text) { theme::label(text, 14.0f, false, theme::TEXT, true); }

}  // namespace

LocationStep::LocationStep()
    : timezones{"Africa/Cairo",    "America/Argentina/Buenos_Aires",
                "America/New_York", "America/Sao_Paulo",
                "Asia/Baku",       "Asia/Dubai",
                "Asia/Istanbul",   "Asia/Tokyo",
                "Australia/Sydney", "Europe/Berlin",
                "Europe/Istanbul", "Europe/London",
                "Europe/Moscow",   "Europe/Paris",
                "Europe/Rome",     "Pacific/Auckland"} {}

std::string LocationStep::name() const {
    return translate("location") + " / " + translate("datetime");
}

void LocationStep::on_enter(GlobalState& state) {
    if (!geo_checked) {
        geoip_lookup(state);
        // Set whatever the look-up gave: a failed one is not repeated in this run.
        geo_checked = true;
    }
    if (!clock_read) {
        // A clock that gives no reading changes nothing in the state, and the flag is set all the
        // same, so there is no second try.
        if (auto reading = location::read_clock()) location::apply_clock(state, *reading);
        clock_read = true;
    }
}

void LocationStep::geoip_lookup(GlobalState& state) { location::lookup(state); }

// show fills in the fallback zone, so this holds from the first drawn frame on, even when the
// look-up found nothing.
bool LocationStep::is_complete(const GlobalState& state) const { return !state.timezone.empty(); }

void LocationStep::show(GlobalState& state) {
    section_heading(translate("location_title"));
    theme::label(translate("location_description"), 13.0f, false, theme::TEXT_DIM, true);
    theme::space(8);

    // ---- time zone ------------------------------------------------------------------------
    if (state.timezone.empty()) state.timezone = kFallbackZone;
    ImGui::AlignTextToFramePadding();
    text_label(translate("location_title"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(280.0f);
    // The preview comes from the state, not from the list, so a preset zone that is missing from
    // timezones is still shown. EndCombo may be called only when BeginCombo returned true.
    if (ImGui::BeginCombo("##timezone_select", glyphs::display(state.timezone).c_str())) {
        string_choice_items(state.timezone, timezones);
        ImGui::EndCombo();
    }

    theme::space(16);
    ImGui::Separator();
    theme::space(16);

    // ---- date and time --------------------------------------------------------------------
    section_heading(translate("datetime_title"));
    theme::label(translate("datetime_description"), 13.0f, false, theme::TEXT_DIM, true);
    theme::space(8);

    constexpr float kPadding = 12.0f, kColumnGap = 12.0f, kRowGap = 10.0f;
    theme::FrameLook frame;
    frame.fill = theme::color_u32(theme::BG_WIDGET);
    frame.stroke = theme::color_u32(theme::BORDER);
    frame.stroke_width = 1.0f;
    frame.rounding = 6.0f;
    frame.margin_left = frame.margin_right = frame.margin_top = frame.margin_bottom = kPadding;
    // The margins lie outside the content, so both are taken off the free width: 600 available
    // leaves 576.
    frame.content_width = ImGui::GetContentRegionAvail().x - 2 * kPadding;
    theme::begin_frame(frame);
    // Only the vertical gap changes; the horizontal one is passed back in as it was.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, kRowGap));
    {
        const std::string ntp_label = translate("datetime_ntp_label");
        const std::string date_label = translate("datetime_date_label");
        const std::string time_label = translate("datetime_time_label");
        // Two columns: the labels as wide as the widest of them, then the fields.
        ImGui::PushFont(theme::font(14.0f));
        // Measured in the 14-point font that text_label draws with, or the column would not fit
        // its labels. The date and time labels count only while their rows are shown.
        float first_column = ImGui::CalcTextSize(ntp_label.c_str()).x;
        if (!state.use_ntp) {
            first_column = std::max(first_column, ImGui::CalcTextSize(date_label.c_str()).x);
            first_column = std::max(first_column, ImGui::CalcTextSize(time_label.c_str()).x);
        }
        ImGui::PopFont();
        const float second_column = ImGui::GetCursorPosX() + first_column + kColumnGap;
        auto row_label = [&](const std::string& text) {
            ImGui::AlignTextToFramePadding();
            text_label(text);
            ImGui::SameLine(second_column);
        };

        row_label(ntp_label);
        // The checkbox changes use_ntp at once, so the text beside it, the manual rows and the
        // closing note already follow the new value in this frame.
        ImGui::Checkbox("##use_ntp", &state.use_ntp);
        ImGui::SameLine();
        if (state.use_ntp)
            theme::label(translate("datetime_ntp_on"), 14.0f, false, theme::SUCCESS, true);
        else
            theme::label(translate("datetime_ntp_off"), 14.0f, false, theme::ERROR, true);

        // With network time on, these fields are not drawn but their values stay in the state, and
        // they reappear when it is switched off.
        if (!state.use_ntp) {
            row_label(date_label);
            ImGui::TextUnformatted(ui::tr("datetime_year").c_str());
            ImGui::SameLine();
            number_field<std::int32_t>("##year", state.year, 2000, 2100);
            ImGui::SameLine();
            ImGui::TextUnformatted(ui::tr("datetime_month").c_str());
            ImGui::SameLine();
            // The type is spelled out because the bounds are int literals, which would conflict
            // with the unsigned value if the compiler had to deduce T.
            number_field<std::uint32_t>("##month", state.month, 1, 12);
            ImGui::SameLine();
            ImGui::TextUnformatted(ui::tr("datetime_day").c_str());
            ImGui::SameLine();
            number_field<std::uint32_t>("##day", state.day, 1, 31);

            row_label(time_label);
            number_field<std::uint32_t>("##hour", state.hour, 0, 23);
            ImGui::SameLine();
            ImGui::TextUnformatted(":");
            ImGui::SameLine();
            number_field<std::uint32_t>("##minute", state.minute, 0, 59);
        }
    }
    ImGui::PopStyleVar();
    theme::end_frame();

    theme::space(8);
    theme::label(translate(state.use_ntp ? "datetime_ntp_info" : "datetime_manual_info"), 11.0f, false,
                 theme::TEXT_DIM, true);
}
