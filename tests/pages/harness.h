#pragma once
// A headless ImGui context for one page: no backend, the page drawn into a window the size of
// the central area, widgets pressed by id (as the keyboard's activate key would) and text typed
// through ImGuiIO.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "i18n/i18n.h"
#include "installer/step.h"
#include "ui/host.h"
#include "ui/theme.h"

namespace pages_test {

inline constexpr const char* kPageWindow = "page";

class PageTest : public ::testing::Test {
public:
    // A window whose name holds `part` (child windows and popups are named after their parent).
    static ImGuiWindow* window_named_like(const std::string& part) {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string(w->Name).find(part) != std::string::npos) return w;
        return nullptr;
    }

protected:
    void SetUp() override {
        set_current_locale("en");
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(905, 804);  // the central area of the 1100 x 860 window
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        ui::set_host(&host);
        theme::set_palette(true);
        theme::apply(true);
        host.run_pending();
        if (!io.Fonts->IsBuilt()) io.Fonts->Build();
    }
    void TearDown() override {
        ui::set_host(nullptr);
        ImGui::DestroyContext();
        set_current_locale("en");
    }

    // One frame of the page; `before` runs first inside the frame (e.g. to queue input).
    void frame(InstallerStep& page) {
        host.run_pending();
        ImGuiIO& io = ImGui::GetIO();
        if (!io.Fonts->IsBuilt()) io.Fonts->Build();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin(kPageWindow, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        page.show(state);
        ImGui::End();
        ImGui::Render();
    }
    void frames(InstallerStep& page, int n) {
        for (int i = 0; i < n; ++i) frame(page);
    }

    // The id of a widget drawn straight into the page window, by its label.
    static ImGuiID id_in(const char* window_name, const char* label) {
        ImGuiWindow* w = ImGui::FindWindowByName(window_name);
        EXPECT_NE(w, nullptr) << window_name;
        return w ? w->GetID(label) : 0;
    }
    static ImGuiID page_id(const char* label) { return id_in(kPageWindow, label); }
    // The id of a widget drawn under PushID(scope) in the page window.
    static ImGuiID page_id(const char* scope, const char* label) {
        const ImGuiID seed = page_id(scope);
        return ImHashStr(label, 0, seed);
    }
    // Presses a widget as the keyboard's activate key would: it acts in the next frame.
    void press(InstallerStep& page, ImGuiID id) {
        ImGui::ActivateItem(id);
        frame(page);
        frame(page);
    }
    // Focuses a text field and types into it, one frame per character like a real keyboard.
    void type(InstallerStep& page, ImGuiID field, const std::string& text) {
        ImGui::ActivateItem(field);
        // Text fields take a remote activation as the keyboard's.
        ImGui::GetCurrentContext()->NavInputSource = ImGuiInputSource_Keyboard;
        frame(page);
        EXPECT_EQ(ImGui::GetActiveID(), field) << "the text field did not take the focus";
        ImGuiIO& io = ImGui::GetIO();
        for (std::size_t i = 0; i < text.size();) {
            std::size_t n = 1;
            const auto b = static_cast<unsigned char>(text[i]);
            if (b >= 0xF0) n = 4;
            else if (b >= 0xE0) n = 3;
            else if (b >= 0xC0) n = 2;
            io.AddInputCharactersUTF8(text.substr(i, n).c_str());
            frame(page);
            i += n;
        }
    }
    // Takes the focus away from any field, so its text is committed.
    void release_focus(InstallerStep& page) {
        ImGui::ClearActiveID();
        frame(page);
    }

    ui::RecordingHost host;
    GlobalState state;
};

}  // namespace pages_test
