#pragma once
// Headless drawing for the execution page's tests: an ImGui context without a backend, the
// page drawn into a window the size of the central area, buttons pressed by id (as the
// keyboard's activate key would), and a runner that stands in for the installation thread.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "i18n/i18n.h"
#include "pages/execution/execution_model.h"
#include "ui/host.h"
#include "ui/theme.h"

namespace exec_test {

inline constexpr const char* kPageWindow = "page";

class Headless : public ::testing::Test {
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

    void frame(const std::function<void()>& draw) {
        host.run_pending();
        ImGuiIO& io = ImGui::GetIO();
        if (!io.Fonts->IsBuilt()) io.Fonts->Build();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin(kPageWindow, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        draw();
        ImGui::End();
        ImGui::Render();
    }

    // The id of a button drawn straight into the page window ("###name" ids do not depend on
    // the language).
    static ImGuiID page_id(const char* label) {
        ImGuiWindow* w = ImGui::FindWindowByName(kPageWindow);
        EXPECT_NE(w, nullptr);
        return w ? w->GetID(label) : 0;
    }
    // Presses a button as the keyboard's activate key would: it acts in the next frame.
    void press(ImGuiID id, const std::function<void()>& draw) {
        ImGui::ActivateItem(id);
        frame(draw);
        frame(draw);
    }
    static ImGuiWindow* window_named_like(const std::string& part) {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string(w->Name).find(part) != std::string::npos) return w;
        return nullptr;
    }

    ui::RecordingHost host;
};

// Waits until every sending end of the attempt is gone, i.e. its thread has sent its last
// message and woken the window for the last time (so the test's host may go). What is still
// waiting is dropped.
inline bool wait_closed(Receiver<InstallMessage>& receiver) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    InstallMessage m;
    while (receiver.try_recv(m) != RecvStatus::Closed) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Stands in for the attempt's thread: keeps each attempt (its request, and with it the sending
// end) so the test decides what the "thread" reports and when the channel closes.
class CapturingRunner {
public:
    std::function<void(WindowAttempt)> fn() {
        auto s = shared_;
        return [s](WindowAttempt attempt) {
            std::lock_guard lock(s->mutex);
            s->attempts.push_back(std::make_unique<WindowAttempt>(std::move(attempt)));
            s->ready.notify_all();
        };
    }
    // Waits until `n` attempts have started; the n-th attempt (1-based).
    WindowAttempt& wait_for(std::size_t n) {
        std::unique_lock lock(shared_->mutex);
        const bool ok = shared_->ready.wait_for(lock, std::chrono::seconds(10),
                                                [&] { return shared_->attempts.size() >= n; });
        if (!ok) throw std::runtime_error("the installation thread did not start");
        return *shared_->attempts[n - 1];
    }
    std::size_t started() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->attempts.size();
    }
    // The attempt's thread ends without another word: its sending end goes.
    void end(std::size_t n) { wait_for(n).ui = UiSender{}; }

private:
    struct Shared {
        mutable std::mutex mutex;
        std::condition_variable ready;
        std::vector<std::unique_ptr<WindowAttempt>> attempts;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace exec_test
