// The rescue page drawn headless: a real ImGui context without a backend, widgets pressed by
// id as the keyboard's activate key would, and every command answered by a fake runner, so no
// program runs and nothing is mounted.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <string>
#include <vector>

#include "fake_machine.h"
#include "fixtures/support/page_harness.h"
#include "fixtures/support/standins.h"
#include "pages/rescue/rescue_step.h"

namespace {

using Args = std::vector<std::string>;

// The fake machine's mounts and listings; chroot answered here. Every call is recorded.
struct FakeSystem {
    testsupport::TempDir tmp;
    rescue_test::FakeMachine machine{tmp.path() / "mountinfo"};
    std::vector<rescue_test::FakeMachine::Call>& calls = machine.calls;
    std::string history_out;

    FakeSystem() { machine.listing = "/dev/sda1 vfat /boot/efi\n/dev/sda2 ext4 /run/media/disk\n/dev/nvme0n1p3 btrfs\n"; }

    rescue::System system() {
        return machine.system("/nonexistent-molvar-test-root", [this](const std::string& program, const Args& args,
                                                                       const sys::ProcessOptions&) {
            sys::ProcessResult r;
            r.started = true;
            r.exit_code = 0;
            if (program == "chroot" && args.size() >= 3 && args[2] == "history") r.out = history_out;
            if (program == "chroot" && args.size() >= 2 && args[1] == "/bin/bash") r.out = "chroot OK\n";
            return r;
        });
    }
};

class RescuePage : public pages_test::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        page = std::make_unique<RescueStep>(fake.system());
        state.rescue_mode = true;
        draw();
    }

    void draw(int n = 1) { frames(*page, n); }
    void press(const char* label) { PageTest::press(*page, page_id(label)); }

    static ImGuiWindow* child(const char* id) {
        ImGuiWindow* w = window_named_like(id);
        return w && w->Active ? w : nullptr;
    }
    // A selectable drawn under PushID(index) in a child area.
    void press_row(const char* area, int index, const char* label) {
        ImGuiWindow* w = child(area);
        ASSERT_NE(w, nullptr) << area;
        PageTest::press(*page, ImHashStr(label, 0, w->GetID(index)));
    }
    // A history number: the grid pushes its own id inside its scroll area.
    void press_history_row(int index) {
        ImGuiWindow* w = child("##rescue_history_scroll");
        ASSERT_NE(w, nullptr);
        const ImGuiID table = w->GetID("##vorna_history_grid");
        const ImGuiID row = ImHashData(&index, sizeof(index), table);
        PageTest::press(*page, ImHashStr("##history_number", 0, row));
    }

    int count(const std::string& program) const {
        int n = 0;
        for (const auto& c : fake.calls) n += c.program == program;
        return n;
    }

    FakeSystem fake;
    std::unique_ptr<RescueStep> page;
};

TEST_F(RescuePage, StartsWithTheWarningAndScanOnlyThenShowsTheList) {
    draw(2);
    EXPECT_EQ(fake.calls.size(), 0u) << "nothing is scanned before the user asks";
    EXPECT_EQ(child("##rescue_installations"), nullptr);
    EXPECT_EQ(page->name(), translate("rescue"));
    EXPECT_FALSE(page->is_complete(state));

    // A scan that finds nothing keeps the first state.
    fake.machine.listing = "/dev/sda1 vfat\n";
    press("###rescue_scan");
    EXPECT_TRUE(page->installations.empty());
    EXPECT_EQ(child("##rescue_installations"), nullptr);

    fake.machine.listing = "/dev/sda1 vfat /boot/efi\n/dev/sda2 ext4 /run/media/disk\n/dev/nvme0n1p3 btrfs\n";
    press("###rescue_scan");
    EXPECT_EQ(page->installations, (Args{"/dev/sda2  (ext4)  [/run/media/disk]", "/dev/nvme0n1p3  (btrfs)  [-]"}));
    draw();
    ImGuiWindow* list = child("##rescue_installations");
    ASSERT_NE(list, nullptr);
    // Two rows: the area shrinks to them rather than standing 130 high.
    EXPECT_LT(list->Size.y, 60.0f);
    EXPECT_GT(list->Size.y, 20.0f);
    EXPECT_EQ(list->ScrollMax.y, 0.0f);
    EXPECT_EQ(count("lsblk"), 2);
}

TEST_F(RescuePage, MountEnablesTheRepairsAndTheirLinesAppearInTheLog) {
    press("###rescue_scan");
    draw();
    // Without a selection Mount does nothing; chroot and GRUB are off until a mount.
    press("###rescue_mount");
    press("###rescue_chroot");
    press("###rescue_grub");
    EXPECT_EQ(count("mount") + count("chroot"), 0);

    press_row("##rescue_installations", 1, "##installation");
    EXPECT_EQ(page->selected, 1u);
    // A mount that fails keeps the repairs off.
    fake.machine.mount_status = 32;
    press("###rescue_mount");
    press("###rescue_chroot");
    press("###rescue_grub");
    EXPECT_FALSE(page->mounted);
    EXPECT_EQ(count("mount"), 1);
    EXPECT_EQ(count("chroot"), 0);

    fake.machine.mount_status = 0;
    press("###rescue_mount");
    ASSERT_EQ(count("mount"), 2);
    EXPECT_EQ(fake.calls.back().args, (Args{"/dev/nvme0n1p3", "/nonexistent-molvar-test-root"}));
    EXPECT_TRUE(page->mounted);
    // Mount is off again until a row is clicked.
    press("###rescue_mount");
    EXPECT_EQ(count("mount"), 2);

    press("###rescue_chroot");
    EXPECT_EQ(page->log.back(), "✓ chroot OK");
    // The bootloader page's choice belongs to the new installation, not this one.
    state.boot_device = "/dev/sdz";
    press("###rescue_grub");
    EXPECT_EQ(fake.calls[fake.calls.size() - 2].args,
              (Args{"/nonexistent-molvar-test-root", "grub2-install", "/dev/nvme0n1"}));
    draw();
    ASSERT_NE(child("##rescue_log"), nullptr);
}

TEST_F(RescuePage, LogAreaStaysSmallAndFollowsItsNewestLine) {
    press("###rescue_scan");
    press_row("##rescue_installations", 0, "##installation");
    press("###rescue_mount");
    for (int i = 0; i < 12; ++i) press("###rescue_chroot");
    draw(2);
    ImGuiWindow* log = child("##rescue_log");
    ASSERT_NE(log, nullptr);
    EXPECT_LE(log->Size.y, 160.0f);
    EXPECT_GT(log->ScrollMax.y, 0.0f);
    EXPECT_EQ(log->Scroll.y, log->ScrollMax.y);
    press("###rescue_chroot");
    draw(2);
    EXPECT_EQ(log->Scroll.y, log->ScrollMax.y) << "a new line keeps the newest one in view";

    // Scrolled up by the user, the log stays where it is until a line is added.
    ImGui::SetScrollY(log, 0.0f);
    draw(2);
    EXPECT_EQ(log->Scroll.y, 0.0f);
    press("###rescue_chroot");
    draw(2);
    EXPECT_GT(log->Scroll.y, 0.0f);
    EXPECT_EQ(log->Scroll.y, log->ScrollMax.y) << "appended lines come into view even after scrolling up";
}

TEST_F(RescuePage, HistoryTabNeedsAMountThenListsAndRollsBack) {
    press("###rescue_scan");
    press("###rescue_tab_history");
    EXPECT_EQ(page->tab, 1u);
    // Not mounted: only the warning; the list button is not there.
    press("###rescue_history_scan");
    EXPECT_FALSE(page->history.loaded);

    press("###rescue_tab_chroot");
    EXPECT_EQ(page->tab, 0u);
    press_row("##rescue_installations", 0, "##installation");
    press("###rescue_mount");
    press("###rescue_tab_history");

    fake.history_out =
        "Operation 3 [2024-01-02]: install vim\n"
        "Operation 12 [2024-02-03]: upgrade base %s %n ##x\n";
    press("###rescue_history_scan");
    ASSERT_TRUE(page->history.loaded);
    ASSERT_EQ(page->history.entries.size(), 2u);
    draw();
    ASSERT_NE(child("##rescue_history_scroll"), nullptr);

    // Rollback stays off until a number is clicked.
    press("###rescue_rollback");
    EXPECT_EQ(count("chroot"), 1);
    press_history_row(1);
    EXPECT_EQ(page->history.selected, 1u);
    press("###rescue_rollback");
    ASSERT_EQ(count("chroot"), 2);
    EXPECT_EQ(fake.calls.back().args, (Args{"/nonexistent-molvar-test-root", "vorna", "takeback", "3"}));
    EXPECT_EQ(page->history.success, true);
    EXPECT_EQ(page->log.back(), "✓ vorna takeback 3 başarılı.");
    draw(2);
}

TEST_F(RescuePage, DemoScansTheMachineAndOnlyPretendsEverythingElse) {
    state.demo_mode = true;
    fake.history_out = "Operation 3 [d]: install vim\n";  // what a vorna that ran would list
    press("###rescue_scan");
    press_row("##rescue_installations", 0, "##installation");
    press("###rescue_mount");
    EXPECT_TRUE(page->mounted);
    press("###rescue_chroot");
    press("###rescue_grub");
    press("###rescue_grub");
    press("###rescue_tab_history");
    press("###rescue_history_scan");
    EXPECT_TRUE(page->history.loaded);
    EXPECT_TRUE(page->history.entries.empty());
    EXPECT_EQ(page->history.status, translate("rescue_vorna_history_empty"));

    // A list that is there all the same rolls back in pretence too.
    page->history.entries = {VornaHistoryEntry{3, "d", "install", "vim", true}};
    draw();
    press_history_row(0);
    press("###rescue_rollback");
    EXPECT_EQ(page->history.success, true);

    ASSERT_EQ(fake.calls.size(), 1u) << "only the scan reads the machine";
    EXPECT_EQ(fake.calls[0].program, "lsblk");
    EXPECT_EQ(fake.calls[0].args, (Args{"-o", "PATH,FSTYPE,MOUNTPOINT", "-l", "-n"}));
    const std::string grub_lines[] = {translate("rescue_grub_start"), "✓ grub2-install: ", "✓ grub2-mkconfig: "};
    EXPECT_EQ(page->log, (Args{"✓ /dev/sda2 → /nonexistent-molvar-test-root bağlandı.", translate("rescue_chroot_start"),
                               "✓ chroot OK", grub_lines[0], grub_lines[1], grub_lines[2], grub_lines[0],
                               grub_lines[1], grub_lines[2], "✓ vorna takeback 3 başarılı."}));
    draw(2);
}

TEST_F(RescuePage, ReturnButtonLeavesRescueModeAndTheStateIsKept) {
    press("###rescue_scan");
    press_row("##rescue_installations", 0, "##installation");
    press("###rescue_page_return");
    EXPECT_FALSE(state.rescue_mode);
    EXPECT_EQ(page->selected, 0u);
    EXPECT_EQ(page->installations.size(), 2u);
}

TEST_F(RescuePage, OutsideTextIsDrawnAsItIs) {
    // Names that would be format directives or id markers if they reached ImGui as such.
    fake.machine.listing = "/dev/sd%s%n##a ext4 /media/%d%%###x\n";
    press("###rescue_scan");
    ASSERT_EQ(page->installations.size(), 1u);
    press_row("##rescue_installations", 0, "##installation");
    press("###rescue_mount");
    EXPECT_EQ(fake.calls.back().args[0], "/dev/sd%s%n##a");
    draw(2);
    // The row's text reached the draw list whole.
    ImGuiWindow* list = child("##rescue_installations");
    ASSERT_NE(list, nullptr);
    EXPECT_GT(list->DrawList->VtxBuffer.Size, 4 * 20);
}

TEST_F(RescuePage, DrawsInTurkishAndTheLightTheme) {
    set_current_locale("tr");
    theme::set_palette(false);
    press("###rescue_scan");
    press_row("##rescue_installations", 0, "##installation");
    press("###rescue_mount");
    press("###rescue_chroot");
    press("###rescue_tab_history");
    fake.history_out = "Operation 1 [d]: remove " + std::string(80, 'p') + "\n";
    press("###rescue_history_scan");
    press_history_row(0);
    press("###rescue_rollback");
    EXPECT_EQ(page->history.status, "Geri alma başarıyla tamamlandı.");
    EXPECT_EQ(page->log.at(1), "Chroot kabuğu başlatılıyor…");
    draw(2);
    theme::set_palette(true);
}

}  // namespace
