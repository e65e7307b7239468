// Each page drawn headless: show() with real widgets, input through ImGuiIO, and is_complete().
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixtures/support/env_guard.h"
#include "fixtures/support/page_harness.h"
#include "pages/bootloader_step.h"
#include "pages/display_manager_step.h"
#include "pages/finish_step.h"
#include "pages/keyboard_step.h"
#include "pages/license_step.h"
#include "pages/summary_step.h"
#include "pages/users_step.h"
#include "ui/glyphs.h"
#include "ui/widgets.h"

namespace fs = std::filesystem;
using pages_test::PageTest;

namespace {

// ---------------------------------------------------------------------------------------
// Users page
// ---------------------------------------------------------------------------------------

using UsersPage = PageTest;

// Covers the untouched form. The host name is only ever built from a user name, so drawing frames
// with an empty one must leave it empty rather than "-pc".
TEST_F(UsersPage, EmptyFormIsIncomplete) {
    UsersStep page;
    EXPECT_FALSE(page.show_password || page.show_password_confirm || page.show_root_password ||
                 page.show_root_password_confirm);
    EXPECT_TRUE(page.use_same_for_admin);
    EXPECT_EQ(page.name(), "Users");
    frames(page, 2);
    EXPECT_FALSE(page.is_complete(state));
    EXPECT_EQ(state.hostname, "");
}

TEST_F(UsersPage, TypingTheFirstLetterFillsTheHostName) {
    UsersStep page;
    frames(page, 2);
    type(page, page_id("##username"), "a");
    EXPECT_EQ(state.username, "a");
    // The host name is filled from the user name only while it is empty: "a" gives "a-pc", and the
    // letters typed next no longer change it.
    EXPECT_EQ(state.hostname, "a-pc");
    type(page, page_id("##username"), "lice");
    EXPECT_EQ(state.username, "alice");
    EXPECT_EQ(state.hostname, "a-pc");

    // Cleared by the user while a user name is set: refilled on the next frame.
    release_focus(page);
    // The host name is emptied directly in the state, after the text box has given up focus,
    // because an active ImGui text box works from its own edit buffer.
    state.hostname.clear();
    frame(page);
    // The refill uses the whole user name as it now stands, so "alice" gives "alice-pc" where the
    // first fill had seen only "a".
    EXPECT_EQ(state.hostname, "alice-pc");
}

TEST_F(UsersPage, CompletesWithValidEntriesAndCopiesTheAdminPassword) {
    UsersStep page;
    frames(page, 2);
    // The letters reach the page one after another, not as one string; the host name is therefore
    // built from "a" alone and stays "a-pc" below.
    type(page, page_id("##username"), "ali");
    type(page, page_id("##user_password"), "Gizli123!");
    EXPECT_FALSE(page.is_complete(state));  // not confirmed yet
    type(page, page_id("##user_password_confirm"), "Gizli123!");
    release_focus(page);
    EXPECT_EQ(state.user_password, "Gizli123!");
    EXPECT_EQ(state.hostname, "a-pc");  // filled in by the first letter
    EXPECT_TRUE(page.is_complete(state));
    // The box is ticked: the administrator pair follows the user's in every frame.
    EXPECT_EQ(state.root_password, "Gizli123!");
    EXPECT_EQ(state.root_password_confirm, "Gizli123!");

    // Unticked: the copies stay; an empty administrator password is allowed.
    press(page, page_id("###use_same_for_admin"));
    EXPECT_FALSE(page.use_same_for_admin);
    EXPECT_EQ(state.root_password, "Gizli123!");
    EXPECT_TRUE(page.is_complete(state));
    // Both administrator fields get the same text, so the refusal comes from the rule on the
    // password itself and not from a mismatch.
    state.root_password = "abc";
    state.root_password_confirm = "abc";
    frame(page);
    EXPECT_FALSE(page.is_complete(state));
    // Now the password would do, but the confirmation still reads "abc", so this case isolates the
    // mismatch.
    state.root_password = "root-secret";
    frame(page);
    EXPECT_FALSE(page.is_complete(state));
    state.root_password_confirm = "root-secret";
    frame(page);
    EXPECT_TRUE(page.is_complete(state));
    // Only the password is emptied while the confirmation keeps "root-secret": with an empty
    // administrator password the confirmation is not compared.
    state.root_password.clear();
    frame(page);
    EXPECT_TRUE(page.is_complete(state));

    // Ticked again: whatever was typed there is overwritten.
    state.root_password = "other";
    // ImGui builds an id only from "###" onwards, so the box is found whatever visible label
    // stands before it.
    press(page, page_id("###use_same_for_admin"));
    EXPECT_TRUE(page.use_same_for_admin);
    EXPECT_EQ(state.root_password, "Gizli123!");
}

TEST_F(UsersPage, InvalidEntriesKeepNextDisabled) {
    UsersStep page;
    // The name is what blocks here, not the password: the same "1234" pair is accepted further
    // down once the user and host names are valid.
    state.username = "Ali";
    state.user_password = "1234";
    state.user_password_confirm = "1234";
    // Entering the page fills the host name before any frame is drawn, and does so without
    // checking the user name it starts from.
    page.on_enter(state);
    EXPECT_EQ(state.hostname, "Ali-pc");
    frame(page);
    EXPECT_FALSE(page.is_complete(state));

    // A user name with "_" gives a host name that the host-name rule rejects.
    state.username = "my_user";
    // Without this the old "Ali-pc" would stay, since a host name that is set is not rebuilt from
    // a new user name.
    state.hostname.clear();
    frame(page);
    EXPECT_EQ(state.hostname, "my_user-pc");
    EXPECT_FALSE(page.is_complete(state));
    // Only the host name changes here and the page becomes complete, which shows that "my_user"
    // itself is a valid user name.
    state.hostname = "my-user-pc";
    frame(page);
    EXPECT_TRUE(page.is_complete(state));

    // A password with a line break would add a line to chpasswd's input: refused.
    state.user_password = "pw\nroot:owned";
    // The confirmation is made equal, so that the line break is the only thing left to refuse.
    state.user_password_confirm = state.user_password;
    frame(page);
    EXPECT_FALSE(page.is_complete(state));
}

TEST_F(UsersPage, ShowHideButtonsFlipOnlyTheirOwnFlag) {
    UsersStep page;
    page.use_same_for_admin = false;
    frames(page, 2);
    // The toggles share the label "###toggle" and differ only by the id scope they are drawn in,
    // so both parts are needed to reach the right one.
    press(page, page_id("show_password_confirm", "###toggle"));
    EXPECT_TRUE(page.show_password_confirm);
    EXPECT_FALSE(page.show_password || page.show_root_password || page.show_root_password_confirm);
    press(page, page_id("show_root_password", "###toggle"));
    EXPECT_TRUE(page.show_root_password);
    press(page, page_id("show_password_confirm", "###toggle"));
    EXPECT_FALSE(page.show_password_confirm);
    EXPECT_FALSE(page.show_password);
}

TEST_F(UsersPage, OnEnterKeepsAHostNameThatIsSet) {
    UsersStep page;
    state.username = "ali";
    state.hostname = "server";
    page.on_enter(state);
    EXPECT_EQ(state.hostname, "server");
    // With both names empty, entering the page must not produce a bare "-pc".
    state.username.clear();
    state.hostname.clear();
    page.on_enter(state);
    EXPECT_EQ(state.hostname, "");
}

// ---------------------------------------------------------------------------------------
// Bootloader page
// ---------------------------------------------------------------------------------------

using BootloaderPage = PageTest;

// Fills in the path only; the other fields keep the defaults of DiskInfo, which is enough for the
// boot device list.
DiskInfo disk(const char* path) {
    DiskInfo d;
    d.path = path;
    return d;
}

TEST_F(BootloaderPage, ChosenDiskBecomesTheBootDeviceAndFollowsIt) {
    BootloaderStep page;
    EXPECT_FALSE(page.show_password);
    EXPECT_EQ(page.name(), "Bootloader");
    state.disks = {disk("/dev/sda"), disk("/dev/sdb")};
    state.disk_choice.choose("/dev/sdb");
    page.on_enter(state);
    frame(page);
    EXPECT_EQ(state.boot_device, "/dev/sdb");
    EXPECT_TRUE(page.is_complete(state));

    // No frame is drawn after this change: entering the page is enough to move the boot device, as
    // long as nobody has picked one by hand.
    state.disk_choice.choose("/dev/sda");
    page.on_enter(state);
    EXPECT_EQ(state.boot_device, "/dev/sda");
}

TEST_F(BootloaderPage, PickedEntryStaysAcrossADiskChange) {
    BootloaderStep page;
    state.disks = {disk("/dev/sda"), disk("/dev/sdb")};
    state.disk_choice.choose("/dev/sda");
    page.on_enter(state);
    frames(page, 2);
    press(page, page_id("##boot_device_select"));  // opens the list
    // ImGui names combo popups "##Combo_" plus a number for their depth, so the popup is looked up
    // by the start of its name.
    ImGuiWindow* popup = window_named_like("##Combo_");
    ASSERT_NE(popup, nullptr);
    // Entries are identified by their index and the fixed label "##choice", not by their path;
    // index 1 is /dev/sdb. ActivateItem only queues the press for the next frame, so frames must
    // be drawn before the result can be read.
    ImGui::ActivateItem(ImHashStr("##choice", 0, popup->GetID(1)));
    frames(page, 2);
    EXPECT_EQ(state.boot_device, "/dev/sdb");

    // Entering with /dev/sda as the chosen disk would normally set the boot device to it; the
    // entry picked by hand must win over that.
    state.disk_choice.choose("/dev/sda");
    page.on_enter(state);
    EXPECT_EQ(state.boot_device, "/dev/sdb");
}

TEST_F(BootloaderPage, NoDiskChosenLeavesNextDisabled) {
    BootloaderStep page;
    // A disk exists but none is chosen. The page must not fall back to the first in the list, even
    // when it is the only one.
    state.disks = {disk("/dev/vda")};
    page.on_enter(state);
    frames(page, 2);
    EXPECT_EQ(state.boot_device, "");
    EXPECT_FALSE(page.is_complete(state));

    // No disks at all: the one entry is the empty boot device; choosing it changes nothing.
    state.disks.clear();
    frames(page, 2);
    press(page, page_id("##boot_device_select"));
    ImGuiWindow* popup = window_named_like("##Combo_");
    ASSERT_NE(popup, nullptr);
    ImGui::ActivateItem(ImHashStr("##choice", 0, popup->GetID(0)));
    frames(page, 2);
    EXPECT_EQ(state.boot_device, "");
    EXPECT_FALSE(page.is_complete(state));
}

TEST_F(BootloaderPage, TimeoutPasswordAndKernelParameters) {
    BootloaderStep page;
    // Set directly, without a disk choice, so that the final is_complete() has the boot device it
    // needs.
    state.boot_device = "/dev/sda";
    frames(page, 2);
    EXPECT_EQ(state.grub_timeout, 5u);

    // The number box: 90 is brought back to 60.
    type(page, page_id("##grub_timeout_value"), "");
    ImGuiIO& io = ImGui::GetIO();
    // Held for one frame and released in the next, which ImGui reads as a single key press; KeyMap
    // gives the index into KeysDown for its own key name.
    io.KeysDown[io.KeyMap[ImGuiKey_Backspace]] = true;
    frame(page);
    io.KeysDown[io.KeyMap[ImGuiKey_Backspace]] = false;
    frame(page);
    // The digits go in over separate frames. 9 is within the limit on its own, so it is the second
    // digit, making 90, that has to be brought back to 60.
    io.AddInputCharactersUTF8("9");
    frame(page);
    io.AddInputCharactersUTF8("0");
    frame(page);
    release_focus(page);
    EXPECT_EQ(state.grub_timeout, 60u);

    // The double space and the trailing space are deliberate: the text must reach the state
    // untrimmed and with its inner spacing unchanged.
    type(page, page_id("##kernel_params"), "quiet  splash ");
    release_focus(page);
    EXPECT_EQ(state.kernel_params, "quiet  splash ");

    type(page, page_id("##grub_password"), "grub-secret");
    release_focus(page);
    EXPECT_EQ(state.grub_password, "grub-secret");
    press(page, page_id("show_grub_password", "###toggle"));
    EXPECT_TRUE(page.show_password);
    EXPECT_TRUE(page.is_complete(state));
}

// ---------------------------------------------------------------------------------------
// Keyboard page
// ---------------------------------------------------------------------------------------

using KeyboardPage = PageTest;

// The part before the colon is the layout and the part after it the variant, so "tr:f" is stored
// as "tr" and "f". The tests address rows by their index here, so reordering this list breaks
// them.
const std::vector<std::pair<std::string, std::string>> kLayouts = {
    {"tr", "Türkçe (Q)"}, {"tr:f", "Türkçe (F)"}, {"us", "İngilizce (US)"}, {"de", "Almanca"},
    {"fr", "Fransızca"},  {"es", "İspanyolca"},   {"ru", "Rusça"},          {"ar", "Arapça"},
};

// Builds a row's id as the list does: the row index first, then the shown name. EXPECT_NE is used
// because gtest's ASSERT macros cannot return from a function with a result; a missing list marks
// the test failed and gives id 0 instead of a null access.
ImGuiID layout_row(const char* display, int index) {
    ImGuiWindow* list = PageTest::window_named_like("##layout_list");
    EXPECT_NE(list, nullptr);
    return list ? ImHashStr(display, 0, list->GetID(index)) : 0;
}

TEST_F(KeyboardPage, ClickingARowStoresLayoutAndVariant) {
    KeyboardStep page(kLayouts);
    EXPECT_EQ(page.name(), "Keyboard");
    page.on_enter(state);
    frames(page, 2);
    // Complete before any click, because the state starts with a layout already set.
    EXPECT_TRUE(page.is_complete(state));
    press(page, layout_row("Türkçe (F)", 1));
    EXPECT_EQ(state.keyboard_layout, "tr");
    EXPECT_EQ(state.keyboard_variant, "f");
    // A layout without a variant must also clear the previous one, or "de" would be stored
    // together with the "f" of the row clicked before.
    press(page, layout_row("Almanca", 3));
    EXPECT_EQ(state.keyboard_layout, "de");
    EXPECT_EQ(state.keyboard_variant, "");
}

TEST_F(KeyboardPage, EmptyLayoutTakesTheLanguageDefault) {
    KeyboardStep page(kLayouts);
    state.keyboard_layout.clear();
    EXPECT_FALSE(page.is_complete(state));
    state.language = "en";
    page.on_enter(state);
    EXPECT_EQ(state.keyboard_layout, "us");
    // Emptied again so that the "us" from the first case cannot stand in the way of the default
    // for Turkish.
    state.keyboard_layout.clear();
    state.language = "tr";
    page.on_enter(state);
    EXPECT_EQ(state.keyboard_layout, "tr");
    EXPECT_TRUE(page.is_complete(state));
}

TEST_F(KeyboardPage, TestTextStaysOnThePageOnly) {
    KeyboardStep page(kLayouts);
    frames(page, 2);
    ImGuiWindow* w = ImGui::FindWindowByName(pages_test::kPageWindow);
    ASSERT_NE(w, nullptr);
    // Five of these six letters take two bytes in UTF-8, so the check also shows that multi-byte
    // input arrives whole.
    type(page, w->GetID("##keyboard_test"), "ğüşiöç");
    release_focus(page);
    EXPECT_EQ(page.test_text, "ğüşiöç");
    // Leaving and coming back keeps it; no state field holds it.
    page.on_enter(state);
    frame(page);
    EXPECT_EQ(page.test_text, "ğüşiöç");
    EXPECT_EQ(state.keyboard_layout, "tr");
}

// ---------------------------------------------------------------------------------------
// Licence page
// ---------------------------------------------------------------------------------------

using LicensePage = PageTest;

TEST_F(LicensePage, TheBoxEnablesNext) {
    LicenseStep page;
    EXPECT_EQ(page.name(), "License");
    frames(page, 2);
    EXPECT_FALSE(page.is_complete(state));
    press(page, page_id("##license_accept"));
    EXPECT_TRUE(state.license_accepted);
    EXPECT_TRUE(page.is_complete(state));
    // Pressing again unticks the box, and Next must be disabled with it: acceptance is read from
    // the current state, not remembered.
    press(page, page_id("##license_accept"));
    EXPECT_FALSE(page.is_complete(state));
}

TEST_F(LicensePage, TextAreaFollowsTheWindowHeight) {
    LicenseStep page;
    frames(page, 2);
    ImGuiWindow* area = window_named_like("##license_scroll");
    ASSERT_NE(area, nullptr);
    // Copied before the resize, because ImGui keeps the same window object and updates its size in
    // place.
    const float short_height = area->Size.y;
    ImGui::GetIO().DisplaySize = ImVec2(905, 1004);
    // ImGui lays out scrolling areas with the content size measured in the previous frame, so one
    // frame after a resize is not enough to settle.
    frames(page, 2);
    EXPECT_FLOAT_EQ(area->Size.y, short_height + 200.0f);
    // The whole text is in the area, which scrolls.
    EXPECT_GT(area->ScrollMax.y, 1000.0f);
}

TEST_F(LicensePage, TextIsSize14AndWrapsAtTheFrame) {
    LicenseStep page;
    frames(page, 2);
    ImGuiWindow* area = window_named_like("##license_scroll");
    ASSERT_NE(area, nullptr);
    // 674 lines of 14-point text at least (a smaller face gives a shorter area).
    EXPECT_GE(area->ContentSize.y, 674.0f * 14.0f);
    // The size applies to the licence only: the area leaves no scale behind.
    EXPECT_FLOAT_EQ(area->FontWindowScale, 1.0f);

    // A narrow area wraps the lines instead of running past the frame.
    ImGui::GetIO().DisplaySize = ImVec2(420, 804);
    frames(page, 2);
    EXPECT_LE(area->ContentSize.x, area->Size.x);
    EXPECT_GT(area->ContentSize.y, 674.0f * 14.0f + 100.0f);
}

TEST(LicenseText, IsTheCompleteGpl3) {
    const std::string_view text = license_text();
    EXPECT_TRUE(text.starts_with("                    GNU GENERAL PUBLIC LICENSE\n"
                                 "                       Version 3, 29 June 2007\n"));
    EXPECT_TRUE(text.ends_with("<https://www.gnu.org/licenses/why-not-lgpl.html>.\n"));
    EXPECT_NE(text.find("END OF TERMS AND CONDITIONS"), std::string_view::npos);
    EXPECT_NE(text.find("How to Apply These Terms to Your New Programs"), std::string_view::npos);
    std::size_t lines = 0, longest = 0, current = 0;
    for (char c : text) {
        // The cast matters where plain char is signed: a byte above 0x7F would be negative there
        // and pass the comparison.
        EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80);
        // A line counts, and its length enters the maximum, only at its line break. That covers
        // the last line too, since the text was checked to end with one. The break itself is not
        // part of the length.
        if (c == '\n') {
            ++lines;
            longest = std::max(longest, current);
            current = 0;
        } else {
            ++current;
        }
    }
    EXPECT_EQ(lines, 674u);
    EXPECT_LE(longest, 78u);
}

// ---------------------------------------------------------------------------------------
// Display-manager page
// ---------------------------------------------------------------------------------------

using DisplayManagerPage = PageTest;

using testsupport::EnvGuard;

TEST_F(DisplayManagerPage, DetectsTheDesktopOnEveryEntry) {
    EnvGuard guard("XDG_CURRENT_DESKTOP");
    DisplayManagerStep page;
    EXPECT_EQ(page.name(), "Display Manager");
    state.desktop = "plasma";
    // Surrounding spaces are dropped and capitals lowered, so "  GNOME " becomes "gnome" and
    // replaces the "plasma" set before.
    setenv("XDG_CURRENT_DESKTOP", "  GNOME ", 1);
    page.on_enter(state);
    EXPECT_EQ(state.desktop, "gnome");
    // With the variable gone there is nothing to detect, and the earlier result has to stay
    // instead of being emptied.
    unsetenv("XDG_CURRENT_DESKTOP");
    page.on_enter(state);
    EXPECT_EQ(state.desktop, "gnome");
    setenv("XDG_CURRENT_DESKTOP", "Default", 1);
    page.on_enter(state);
    EXPECT_EQ(state.desktop, "default");
    frame(page);
    EXPECT_TRUE(page.is_complete(state));
}

TEST_F(DisplayManagerPage, ComboAndAutologin) {
    DisplayManagerStep page;
    frames(page, 2);
    press(page, page_id("##dm_combo"));
    ImGuiWindow* popup = window_named_like("##Combo_");
    ASSERT_NE(popup, nullptr);
    // These entries take their id straight from their text, with no index in between, unlike the
    // boot device list.
    ImGui::ActivateItem(popup->GetID("gdm"));
    frames(page, 2);
    EXPECT_EQ(state.display_manager, "gdm");

    EXPECT_TRUE(state.autologin);
    press(page, page_id("##autologin"));
    EXPECT_FALSE(state.autologin);
    EXPECT_TRUE(page.is_complete(state));
}

// ---------------------------------------------------------------------------------------
// Summary page
// ---------------------------------------------------------------------------------------

using SummaryPage = PageTest;

TEST_F(SummaryPage, DrawsEveryRowAndEditsNothing) {
    SummaryStep page;
    EXPECT_EQ(page.name(), "Summary");
    state.desktop = "plasma";
    state.disk_choice.choose("/dev/sda");
    PartitionPlan plan;
    plan.swap_mb = 2048;
    plan.root_mb = 20480;
    state.disk_choice.choose("/dev/sda", plan);
    state.username = "ali";
    frames(page, 2);
    ImGuiTable* table = ImGui::TableFindByID(page_id("##summary_table"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->ColumnsCount, 2);
    // CurrentRow is the zero-based index of the last row, so adding one gives the number of rows.
    EXPECT_EQ(table->CurrentRow + 1, 11);  // rows drawn in the last frame
    EXPECT_TRUE(page.is_complete(state));
    EXPECT_EQ(state.username, "ali");
    EXPECT_EQ(state.boot_device, "");

    state.auto_partition = false;
    frame(page);
    // Manual partitioning shows one row fewer than automatic, 10 instead of 11.
    EXPECT_EQ(table->CurrentRow + 1, 10);
}

// Whether the page window drew any vertex in exactly this colour.
bool page_drew_colour(ImU32 colour) {
    ImGuiWindow* w = ImGui::FindWindowByName(pages_test::kPageWindow);
    if (!w) return false;
    // Looks only at this window's own draw list from the last frame; child windows draw into lists
    // of their own. The match is exact, so a colour one step off in a single channel is not found.
    for (const ImDrawVert& v : w->DrawList->VtxBuffer)
        if (v.col == colour) return true;
    return false;
}

TEST_F(SummaryPage, WarningFillIsTheFaintRedOverThePage) {
    SummaryStep page;
    state.desktop = "plasma";
    frames(page, 2);
    // rgb(200,60,40) at 30/255 in linear light over BG_DARK #121214.
    EXPECT_TRUE(page_drew_colour(IM_COL32(90, 32, 26, 255)));
    // The same red over the light page #F0F0F5.
    theme::set_palette(false);
    frames(page, 2);
    // The fill is expected with alpha 255: it reaches the vertices already mixed with the page
    // colour, so each palette has its own value to compare.
    EXPECT_TRUE(page_drew_colour(IM_COL32(255, 228, 224, 255)));
    // The palette is not part of the page and outlives this test, so the dark one is put back. The
    // checks above are EXPECTs, which carry on after a failure, so this line is still reached.
    theme::set_palette(true);
}

// ---------------------------------------------------------------------------------------
// Finish page
// ---------------------------------------------------------------------------------------

using FinishPage = PageTest;

TEST_F(FinishPage, RestartButtonAsksEveryClickReturnButtonCloses) {
    FinishStep page;
    int restarts = 0;
    // Takes the place of the real restart, so pressing the button counts calls instead of
    // rebooting the machine.
    page.restart = [&restarts] {
        ++restarts;
        return false;  // could not be started: nothing is shown, the next click tries again
    };
    EXPECT_EQ(page.name(), "Finished");
    frames(page, 2);
    // The button's id includes its shown text, so the test has to build the label through the same
    // translation and glyph steps or the press would miss.
    const std::string restart_label = glyphs::display(translate("finish_restart"));
    press(page, page_id("restart", restart_label.c_str()));
    press(page, page_id("restart", restart_label.c_str()));
    EXPECT_EQ(restarts, 2);
    EXPECT_FALSE(host.closed);
    const std::string live_label = glyphs::display(translate("finish_live"));
    press(page, page_id("live", live_label.c_str()));
    EXPECT_TRUE(host.closed);
    // Leaving through the other button must not ask for a restart as well.
    EXPECT_EQ(restarts, 2);
    EXPECT_TRUE(page.is_complete(state));
}

// The real restart request, against a stand-in "systemctl" first on PATH.
TEST(FinishRestart, StartsSystemctlRebootWithoutWaiting) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/molvar-pages-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const fs::path log = dir / "calls";
    const fs::path script = dir / "systemctl";
    {
        // The stream lives in its own block so that the script is written out and closed before it
        // is run; Linux refuses to execute a file that is still open for writing.
        std::ofstream out(script);
        // Slow on purpose: the request must come back before the program ends.
        out << "#!/bin/sh\nsleep 1\necho \"$#:$*\" >> '" << log.string() << "'\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    const char* old_path = std::getenv("PATH");
    // Copied at once, since the pointer from getenv may no longer be valid after the setenv calls
    // below.
    const std::string saved = old_path ? old_path : "";
    // The temporary directory goes first so its systemctl is found before the system's; the rest
    // of PATH stays, as the script needs sleep.
    setenv("PATH", (dir.string() + ":" + saved).c_str(), 1);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(request_restart());
    EXPECT_TRUE(request_restart());
    // Each script sleeps for a second, so waiting for even one of the two would exceed 800 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
    setenv("PATH", saved.c_str(), 1);

    std::string calls;
    // Polls for about five seconds at most, 100 rounds of 50 ms, against scripts that need one
    // second. Until the log exists the read gives an empty string and the loop simply goes on.
    for (int i = 0; i < 100; ++i) {
        std::ifstream in(log);
        std::stringstream ss;
        ss << in.rdbuf();
        calls = ss.str();
        // The script writes its argument count and then the arguments, so "1:reboot" means exactly
        // one argument was passed. Two such lines mean neither request was lost.
        if (calls == "1:reboot\n1:reboot\n") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(calls, "1:reboot\n1:reboot\n");

    // Nothing to start: reported to the caller only.
    setenv("PATH", (dir / "empty").c_str(), 1);
    EXPECT_FALSE(request_restart());
    setenv("PATH", saved.c_str(), 1);
    fs::remove_all(dir);
}

// ---------------------------------------------------------------------------------------
// The shared choice list
// ---------------------------------------------------------------------------------------

using ChoiceList = PageTest;

// The smallest step that can host string_choice_items: value is both the combo's preview text and
// the string the list writes the chosen entry to.
struct ChoicePage : InstallerStep {
    std::string value;
    std::vector<std::string> items;
    bool open = true;
    std::string name() const override { return "choice"; }
    void show(GlobalState&) override {
        // BeginCombo returns true only while the list is open, and EndCombo may be called only in
        // that case.
        if (ImGui::BeginCombo("##choice_combo", value.c_str())) {
            string_choice_items(value, items);
            ImGui::EndCombo();
        }
    }
    bool is_complete(const GlobalState&) const override { return true; }
};

TEST_F(ChoiceList, ChoosingAnEntryCopiesItsText) {
    ChoicePage page;
    // Chosen to break ids or labels made from the texts: a duplicate would clash, an empty text
    // would give no id of its own, and ImGui hides what follows "##" in a label.
    page.items = {"Europe/Istanbul", "50%##odd", "", "Europe/Istanbul"};
    page.value = "none";
    frames(page, 2);
    press(page, page_id("##choice_combo"));
    ImGuiWindow* popup = window_named_like("##Combo_");
    ASSERT_NE(popup, nullptr);
    ImGui::ActivateItem(ImHashStr("##choice", 0, popup->GetID(1)));
    frames(page, 2);
    EXPECT_EQ(page.value, "50%##odd");  // texts are data: "%" and "##" are kept

    press(page, page_id("##choice_combo"));
    // Looked up afresh, because the first popup closed when its entry was chosen and this is a new
    // opening.
    popup = window_named_like("##Combo_");
    ASSERT_NE(popup, nullptr);
    // Index 2 is the empty text: it can be chosen like the others and replaces the previous value.
    ImGui::ActivateItem(ImHashStr("##choice", 0, popup->GetID(2)));
    frames(page, 2);
    EXPECT_EQ(page.value, "");
}

}  // namespace
