/*
 * Draws a translated page title unformatted, so a "%" prints literally.
 */
#include "installer/step.h"

#include <imgui.h>

#include "i18n/i18n.h"
#include "ui/glyphs.h"

void draw_page_placeholder(const char* title_key) {
    ImGui::TextUnformatted(ui::tr(title_key).c_str());
}
