#pragma once
// The bootloader page: where GRUB goes, its menu time-out, password and kernel parameters.
#include <string>

#include "installer/step.h"
#include "pages/bootloader_model.h"

class BootloaderStep : public InstallerStep {
public:
    std::string name() const override;
    void on_enter(GlobalState& state) override;
    void show(GlobalState& state) override;
    bool is_complete(const GlobalState& state) const override;

    bool show_password = false;
    // A boot device this page filled in from the chosen disk, which then follows that disk.
    BootDeviceMemory boot_memory;
};
