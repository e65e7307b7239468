#pragma once
// One frame of the whole application in an ImGui context without a backend.
#include <imgui.h>

#include "app.h"
#include "platform/host.h"

namespace apptest {

inline void frame(MolvarApp& app, platform::RecordingHost& host) {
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

}  // namespace apptest
