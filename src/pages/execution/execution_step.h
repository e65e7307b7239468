#pragma once
// The execution page: entering it prepares an attempt, its first frame starts the attempt's
// installation thread, and every frame collects what the thread reports into the log, the
// progress, the finished mark or the error screen.
#include <functional>
#include <optional>
#include <string>

#include "installer/step.h"
#include "jobs/channel.h"
#include "jobs/job.h"
#include "pages/execution/error_screen.h"
#include "pages/execution/execution_model.h"
#include "ui/slideshow.h"

class ExecutionStep : public InstallerStep {
public:
    std::string name() const override;
    void on_enter(GlobalState& state) override;
    void show(GlobalState& state) override;
    bool is_complete(const GlobalState& state) const override;

    std::optional<Receiver<InstallMessage>> receiver;
    // Present from on_enter until the next show hands it to the installation thread.
    std::optional<Sender<InstallMessage>> sender;
    std::optional<ErrorScreen> error;
    std::optional<Slideshow> slideshow;
    bool finished = false;

    // What each attempt's thread runs; empty means run_attempt with the window's options. Tests
    // put their own here.
    std::function<void(WindowAttempt)> runner;
    // Where a demo attempt creates its target root (empty: $TMPDIR, else /tmp).
    std::string demo_scratch_parent;
    // How the machine booted, read once when the page is made.
    sys::Firmware firmware = sys::firmware();

private:
    void start_attempt(GlobalState& state, Sender<InstallMessage> s);
    void draw_page(GlobalState& state, float width, float height);
};
