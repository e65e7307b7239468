/*
 * Supplies the boot-loader page: it draws a placeholder and counts as complete once the shared
 * state holds a non-empty boot device.
 */
#include "steps/bootloader_step.h"

#include "i18n/i18n.h"

std::string BootloaderStep::name() const {
    return translate("bootloader");
}
void BootloaderStep::on_enter(GlobalState&) {}

void BootloaderStep::show(GlobalState&) { draw_page_placeholder("bootloader_title"); }

bool BootloaderStep::is_complete(const GlobalState& state) const {
    (void)state;
    return !state.boot_device.empty();
}
