#pragma once
// One frame of the whole application in an ImGui context without a backend.
#include <imgui.h>

#include "app.h"
#include "ui/host.h"

namespace apptest {

inline void frame(MolvarApp& app, ui::RecordingHost& host) {
    host.run_pending();  // what the window runs between frames (font rebuilds)
    ImGuiIO& io = ImGui::GetIO();
    if (!io.Fonts->IsBuilt()) {
        unsigned char* px;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    }
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    app.update();
    ImGui::Render();
}

// An ImGui context the size of the window, with a recording host installed, for one test.
class HeadlessWindow {
public:
    HeadlessWindow() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1100, 860);
        io.IniFilename = nullptr;
        ui::set_host(&host);
    }
    ~HeadlessWindow() {
        ui::set_host(nullptr);
        ImGui::DestroyContext();
    }
    HeadlessWindow(const HeadlessWindow&) = delete;
    HeadlessWindow& operator=(const HeadlessWindow&) = delete;

    void frame(MolvarApp& app) { apptest::frame(app, host); }
    ui::RecordingHost host;
};

}  // namespace apptest
