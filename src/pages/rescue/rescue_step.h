#pragma once
// The rescue page: mount an installed system, test a chroot into it, reinstall its bootloader
// and roll its package history back. The logic is RescueModel's; this adds the drawing.
#include <string>
#include <utility>

#include "installer/step.h"
#include "pages/rescue/rescue_model.h"

class RescueStep : public InstallerStep, public RescueModel {
public:
    // The real machine: commands through sys::run_process, the installation on "/mnt".
    RescueStep() = default;
    explicit RescueStep(rescue::System system) : RescueModel(std::move(system)) {}

    std::string name() const override;
    // Scans the block devices. The shell never enters this page, so the list stays empty
    // until the user clicks Scan.
    void on_enter(GlobalState& state) override;
    void show(GlobalState& state) override;
    bool is_complete(const GlobalState& state) const override;

    // What a scroll area held last frame, so it can shrink to its content.
    struct FitHeight {
        float content = -1.0f;  // unknown before the first frame
    };

private:
    void draw_tab_row();
    void draw_chroot_tab();
    void draw_history_tab();
    void draw_history_grid();
    void draw_log();

    FitHeight installations_fit_;
    FitHeight history_fit_;
    FitHeight log_fit_;
    // Log lines seen by the last frame: lines added since scroll the log to its newest one,
    // also when the user had scrolled it up.
    std::size_t log_lines_drawn_ = 0;
};
