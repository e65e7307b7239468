// The manual layout drawn headless: a real ImGui context without a backend, clicks fed through
// ImGuiIO, the disk and partition listings answered by a fake lsblk. Widgets are found by
// walking a line of clicks over a grid or dialog until the state changes.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <set>

#include "i18n/i18n.h"
#include "pages/partition/manual_layout.h"
#include "pages/partition/partition_step.h"

namespace {

constexpr float kWidth = 905.0f, kHeight = 804.0f;

const char* const kDisks =
    "sda 500107862016 Samsung SSD 860 EVO 500GB\n"
    "nvme0n1 256060514304\n";
const char* const kSdaParts =
    "sda 500107862016\n"
    "sda1 536870912 vfat /boot/efi\n"
    "sda2 107374182400 ext4\n";

std::set<std::string>& missed_keys() {
    static std::set<std::string> keys;
    return keys;
}

class ManualPage : public ::testing::Test {
protected:
    void SetUp() override {
        set_current_locale("en");
        missed_keys().clear();
        i18n::set_miss_observer([](std::string_view key) { missed_keys().insert(std::string(key)); });
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(kWidth, kHeight);
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        io.Fonts->Build();
        DiskSources sources;
        sources.run = [this](const std::string&, const std::vector<std::string>& args, const sys::ProcessOptions&) {
            calls.push_back(args);
            sys::ProcessResult r;
            r.started = true;
            r.exit_code = 0;
            r.out = args.front() == "-d" ? kDisks : (args.back() == "/dev/sda" ? kSdaParts : "");
            return r;
        };
        sources.machine.sys = "/nonexistent-molvar-sys";
        sources.total_memory = [] { return 16ull << 30; };
        step = std::make_unique<PartitionStep>(std::move(sources), true);
        step->on_enter(state);
        state.auto_partition = false;
        frame();
    }
    void TearDown() override {
        ImGui::DestroyContext();
        i18n::set_miss_observer(nullptr);
    }

    // The shell's central area does not come to the front, so dialogs stay above it.
    void frame() {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("page", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus);
        step->show(state);
        ImGui::End();
        ImGui::Render();
    }

    void click(ImVec2 at) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseDown[0] = false;
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
    }

    // Clicks along the line from `from` to `to`, 3 units apart, until `done` holds.
    bool click_along(ImVec2 from, ImVec2 to, const std::function<bool()>& done) {
        const float dx = to.x - from.x, dy = to.y - from.y;
        const int steps = static_cast<int>(std::max(std::abs(dx), std::abs(dy)) / 3.0f) + 1;
        for (int i = 0; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            click(ImVec2(from.x + dx * t, from.y + dy * t));
            if (done()) return true;
        }
        return false;
    }

    // Auto-sized windows and grids take their size a frame after they first appear.
    void settle() {
        frame();
        frame();
    }

    // A dialog window drawn in the last frame, found by the id after its "###" (settled first).
    ImGuiWindow* dialog(const char* id) {
        settle();
        const std::string tail = std::string("###") + id;
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::strstr(w->Name, tail.c_str())) return w;
        return nullptr;
    }

    // A grid of the page drawn in the last frame (settled first).
    ImGuiTable* grid(const char* id) {
        settle();
        ImGuiWindow* page = ImGui::FindWindowByName("page");
        ImGuiTable* t = ImGui::TableFindByID(page->GetID(id));
        return t && t->LastFrameActive == ImGui::GetFrameCount() ? t : nullptr;
    }

    // Just inside the left edge of a grid column's cells, for walking down or up its rows.
    float column_x(ImGuiTable* t, int column) { return t->Columns[column].WorkMinX + 3.0f; }

    std::vector<std::vector<std::string>> calls;
    GlobalState state;
    std::unique_ptr<PartitionStep> step;
};

TEST_F(ManualPage, WithoutADiskOnlyTheListShows) {
    EXPECT_FALSE(grid("##mp_rows"));
    EXPECT_FALSE(step->is_complete(state));
    // The first radio button met going down the left of the list is the first disk.
    ASSERT_TRUE(click_along(ImVec2(14, 90), ImVec2(14, 300), [&] { return state.disk_choice.path().has_value(); }));
    EXPECT_EQ(state.disk_choice.path(), "/dev/sda");
    EXPECT_FALSE(state.auto_partition);
    EXPECT_EQ(calls.back(),
              (std::vector<std::string>{"-o", "NAME,SIZE,FSTYPE,MOUNTPOINT", "-b", "--noheadings", "-l", "/dev/sda"}));
    ASSERT_EQ(state.custom_partitions.size(), 2u);
    EXPECT_EQ(state.custom_partitions[0], (CustomPartition{"/dev/sda1", "/boot/efi", "", "", 512, false, FsType::Fat32}));
    EXPECT_EQ(state.custom_partitions[1].size_mb, 102400u);
    frame();
    EXPECT_TRUE(grid("##mp_rows"));
    EXPECT_FALSE(step->is_complete(state));  // no root yet
    EXPECT_TRUE(missed_keys().empty());
}

TEST_F(ManualPage, ChoosingADiskAgainReadsItAgainAndKeepsTheLvmLists) {
    step->choose_manual_disk(state, "/dev/sda");
    state.custom_partitions.push_back(CustomPartition{"/dev/sda3", "/", "", "", 0, false, FsType::Ext4});
    state.volume_groups = {VolumeGroup{"vg0", {"/dev/sda9"}, 1}};
    state.logical_volumes = {LogicalVolume{"lv", "vg0", "/x", 0, FsType::Ext4}};
    step->manual_error = "old";
    step->pending_delete = 7;
    step->choose_manual_disk(state, "/dev/sda");
    EXPECT_EQ(state.custom_partitions.size(), 2u);
    EXPECT_FALSE(step->manual_error);
    EXPECT_EQ(step->pending_delete, 7u);
    EXPECT_EQ(state.volume_groups.size(), 1u);
    EXPECT_EQ(state.logical_volumes.size(), 1u);
    // A disk without partitions (or without a listing) shows no rows.
    step->choose_manual_disk(state, "/dev/nvme0n1");
    EXPECT_TRUE(state.custom_partitions.empty());
    frame();
    EXPECT_TRUE(grid("##mp_rows"));
}

// A plan speaks for the disk it was made for: choosing another disk in the manual list ends it.
TEST_F(ManualPage, ManualDiskChoiceEndsAPlanForAnotherDisk) {
    state.auto_partition = true;
    frame();
    choose_auto_disk(state, state.disks[1], true, 16ull << 30);
    ASSERT_TRUE(state.disk_choice.plan());
    state.auto_partition = false;
    frame();
    step->choose_manual_disk(state, "/dev/nvme0n1");  // the same disk keeps it
    EXPECT_TRUE(state.disk_choice.plan());
    step->choose_manual_disk(state, "/dev/sda");
    EXPECT_FALSE(state.disk_choice.plan());
    state.auto_partition = true;
    frame();
    EXPECT_FALSE(step->is_complete(state));
}

TEST_F(ManualPage, AddDialogPresetsAndAddsARowForTheNextPlace) {
    step->choose_manual_disk(state, "/dev/sda");
    frame();
    step->new_mount_point = "leftover";
    step->new_encrypt = true;
    step->new_luks_password = "kept";
    // The lowest widget in the left column is the add button (the lines below it are labels).
    ASSERT_TRUE(click_along(ImVec2(30, kHeight - 4), ImVec2(30, 0), [&] { return step->show_add_dialog; }));
    EXPECT_EQ(step->new_mount_point, "/");  // two rows
    EXPECT_EQ(step->new_fs_index, 0u);
    EXPECT_TRUE(step->new_size.empty());
    EXPECT_TRUE(step->new_encrypt);  // left as it was
    EXPECT_EQ(step->new_luks_password, "kept");
    ImGuiWindow* win = dialog("mp_add_dialog");
    ASSERT_TRUE(win);
    // Anchored at the centre of the screen.
    EXPECT_NEAR(win->Pos.x + win->Size.x / 2.0f, kWidth / 2.0f, 1.0f);
    EXPECT_NEAR(win->Pos.y + win->Size.y / 2.0f, kHeight / 2.0f, 1.0f);

    step->new_size = "+4096";
    step->new_fs_index = 3;
    const float x = win->Pos.x + 16.0f;
    // The lowest widget at the dialog's left is "✓ Add".
    ASSERT_TRUE(click_along(ImVec2(x, win->Pos.y + win->Size.y - 2), ImVec2(x, win->Pos.y),
                            [&] { return state.custom_partitions.size() == 3; }));
    EXPECT_EQ(state.custom_partitions[2],
              (CustomPartition{"/dev/sda3", "/", "kept", "", 4096, true, FsType::Xfs}));
    EXPECT_FALSE(step->show_add_dialog);
    EXPECT_FALSE(step->new_encrypt);
    EXPECT_TRUE(step->new_luks_password.empty());
    EXPECT_EQ(step->new_size, "+4096");  // kept until the add button presets it
    frame();
    EXPECT_FALSE(dialog("mp_add_dialog"));
    EXPECT_TRUE(step->is_complete(state));
    EXPECT_TRUE(missed_keys().empty());

    // On this UEFI machine the first row is proposed as the firmware's FAT32 partition, the
    // second as swap with the swap file system.
    state.custom_partitions.clear();
    step->open_add_dialog(state);
    EXPECT_EQ(step->new_mount_point, "/boot/efi");
    EXPECT_EQ(fs_choice_type(step->new_fs_index), FsType::Fat32);
    state.custom_partitions.push_back(CustomPartition{"/dev/sda1", "/boot/efi", "", "", 512, false, FsType::Fat32});
    step->open_add_dialog(state);
    EXPECT_EQ(step->new_mount_point, "swap");
    EXPECT_EQ(fs_choice_type(step->new_fs_index), FsType::Swap);
}

TEST_F(ManualPage, EmptyMountPointKeepsTheDialogOpen) {
    step->choose_manual_disk(state, "/dev/sda");
    step->open_add_dialog(state);
    step->new_mount_point = "   ";
    frame();
    ImGuiWindow* win = dialog("mp_add_dialog");
    ASSERT_TRUE(win);
    const float plain_height = win->Size.y;
    const float x = win->Pos.x + 16.0f;
    ASSERT_TRUE(click_along(ImVec2(x, win->Pos.y + win->Size.y - 2), ImVec2(x, win->Pos.y),
                            [&] { return step->manual_error.has_value(); }));
    EXPECT_EQ(*step->manual_error, "Mount point cannot be empty.");
    EXPECT_TRUE(step->show_add_dialog);
    EXPECT_EQ(state.custom_partitions.size(), 2u);
    // The dialog covers the line under the layout, so it says why itself: one line more.
    win = dialog("mp_add_dialog");
    ASSERT_TRUE(win);
    EXPECT_NEAR(win->Size.y, plain_height + 8.0f + ImGui::GetTextLineHeightWithSpacing(), 1.0f);
    EXPECT_EQ(step->dialog_error(PartitionStep::ErrorSource::AddDialog), &*step->manual_error);
    EXPECT_FALSE(step->dialog_error(PartitionStep::ErrorSource::VolumeDialog));
    // Cancel closes without touching the message.
    step->show_add_dialog = false;
    frame();
    EXPECT_EQ(*step->manual_error, "Mount point cannot be empty.");
}

TEST_F(ManualPage, EncryptionIsOnlyForLinuxFileSystems) {
    step->choose_manual_disk(state, "/dev/sda");
    step->open_add_dialog(state);
    step->new_encrypt = true;
    frame();
    EXPECT_TRUE(step->new_encrypt);
    step->new_fs_index = 6;  // swap: cleared in the very frame that draws the choice
    frame();
    EXPECT_FALSE(step->new_encrypt);
    for (std::size_t fs : {4u, 5u, 7u}) {
        step->new_encrypt = true;
        step->new_fs_index = fs;
        frame();
        EXPECT_FALSE(step->new_encrypt) << fs;
    }
    step->new_fs_index = 2;
    step->new_encrypt = true;
    frame();
    EXPECT_TRUE(step->new_encrypt);
}

TEST_F(ManualPage, TrashAsksFirstThenDeletes) {
    step->choose_manual_disk(state, "/dev/sda");
    state.custom_partitions.push_back(CustomPartition{"/dev/sda3", "/", "", "", 0, false, FsType::Ext4});
    frame();
    ImGuiTable* rows = grid("##mp_rows");
    ASSERT_TRUE(rows);
    const float x = column_x(rows, 4);
    // Walking down the action column, the first button met is the first row's.
    ASSERT_TRUE(click_along(ImVec2(x, rows->OuterRect.Min.y), ImVec2(x, rows->OuterRect.Max.y),
                            [&] { return step->pending_delete.has_value(); }));
    EXPECT_EQ(step->pending_delete, 0u);
    EXPECT_EQ(state.custom_partitions.size(), 3u);  // nothing removed before the answer
    ImGuiWindow* win = dialog("mp_delete_confirm");
    ASSERT_TRUE(win);
    // The confirming button is the lowest widget at the window's left.
    const float bx = win->Pos.x + 16.0f;
    ASSERT_TRUE(click_along(ImVec2(bx, win->Pos.y + win->Size.y - 2), ImVec2(bx, win->Pos.y),
                            [&] { return !step->pending_delete.has_value(); }));
    ASSERT_EQ(state.custom_partitions.size(), 2u);
    EXPECT_EQ(state.custom_partitions[0].device, "/dev/sda1");  // was /dev/sda2
    EXPECT_EQ(state.custom_partitions[0].fs, FsType::Ext4);
    EXPECT_EQ(state.custom_partitions[1].device, "/dev/sda2");
    EXPECT_EQ(state.custom_partitions[1].mount_point, "/");
    frame();
    EXPECT_FALSE(dialog("mp_delete_confirm"));
}

TEST_F(ManualPage, ConfirmingAVanishedRowRemovesNothing) {
    step->choose_manual_disk(state, "/dev/sda");
    step->pending_delete = 5;
    frame();
    ASSERT_TRUE(dialog("mp_delete_confirm"));
    step->confirm_delete(state);
    EXPECT_EQ(state.custom_partitions.size(), 2u);
    EXPECT_FALSE(step->pending_delete);
    frame();
    EXPECT_FALSE(dialog("mp_delete_confirm"));
}

TEST_F(ManualPage, LvmSectionFollowsThePhysicalVolumeRows) {
    step->choose_manual_disk(state, "/dev/sda");
    frame();
    EXPECT_FALSE(grid("##vg_grid"));
    state.custom_partitions.push_back(CustomPartition{"/dev/sda3", "/pv", "", "", 10240, false, FsType::LvmPv});
    state.custom_partitions.push_back(CustomPartition{"/dev/sda4", "/pv2", "", "", 0, false, FsType::LvmPv});
    frame();
    ImGuiTable* vgs = grid("##vg_grid");
    ASSERT_TRUE(vgs);
    EXPECT_FALSE(grid("##lv_grid"));

    // "➕ VG" with an empty name does nothing; with a name it groups both physical volumes.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float plus_x = vgs->Columns[0].WorkMinX + 280.0f + style.ItemSpacing.x + 6.0f;
    const ImVec2 top(plus_x, vgs->OuterRect.Min.y), bottom(plus_x, vgs->OuterRect.Max.y - 1);
    EXPECT_FALSE(click_along(bottom, top, [&] { return !state.volume_groups.empty(); }));
    step->vg_name = "vg0";
    ASSERT_TRUE(click_along(bottom, top, [&] { return !state.volume_groups.empty(); }));
    // Its size is what LVM will give it: the second row takes the rest of the disk.
    EXPECT_EQ(state.volume_groups[0].name, "vg0");
    EXPECT_EQ(state.volume_groups[0].physical_volumes, (std::vector<std::string>{"/dev/sda3", "/dev/sda4"}));
    EXPECT_GT(state.volume_groups[0].size_mb, 10240u);
    EXPECT_TRUE(step->vg_name.empty());
    frame();
    ASSERT_TRUE(grid("##lv_grid"));

    // Without physical-volume rows the group stays in view, with its trash button, so that it
    // can still be deleted; the row that makes new groups is gone.
    state.custom_partitions.resize(2);
    frame();
    vgs = grid("##vg_grid");
    ASSERT_TRUE(vgs);
    EXPECT_TRUE(grid("##lv_grid"));
    EXPECT_EQ(state.volume_groups.size(), 1u);
    const float x = column_x(vgs, 3);
    ASSERT_TRUE(click_along(ImVec2(x, vgs->OuterRect.Min.y), ImVec2(x, vgs->OuterRect.Max.y),
                            [&] { return state.volume_groups.empty(); }));
    // With neither rows nor groups nor volumes the section is gone.
    frame();
    EXPECT_FALSE(grid("##vg_grid"));
    EXPECT_FALSE(grid("##lv_grid"));
    EXPECT_TRUE(missed_keys().empty());
}

TEST_F(ManualPage, GroupTrashRemovesAtOnce) {
    step->choose_manual_disk(state, "/dev/sda");
    state.custom_partitions.push_back(CustomPartition{"/dev/sda3", "/pv", "", "", 2048, false, FsType::LvmPv});
    state.volume_groups = {VolumeGroup{"a", {"/dev/sda3"}, 2048}, VolumeGroup{"b", {"/dev/sda3"}, 2048}};
    state.logical_volumes = {LogicalVolume{"lv", "a", "/x", 0, FsType::Ext4}};
    frame();
    ImGuiTable* vgs = grid("##vg_grid");
    ASSERT_TRUE(vgs);
    const float x = column_x(vgs, 3);
    ASSERT_TRUE(click_along(ImVec2(x, vgs->OuterRect.Min.y), ImVec2(x, vgs->OuterRect.Max.y),
                            [&] { return state.volume_groups.size() == 1; }));
    EXPECT_EQ(state.volume_groups[0].name, "b");
    EXPECT_EQ(state.logical_volumes.size(), 1u);  // still naming the removed group
    frame();
    ImGuiTable* lvs = grid("##lv_grid");
    ASSERT_TRUE(lvs);
    const float lx = column_x(lvs, 4);
    ASSERT_TRUE(click_along(ImVec2(lx, lvs->OuterRect.Min.y), ImVec2(lx, lvs->OuterRect.Max.y),
                            [&] { return state.logical_volumes.empty(); }));
}

TEST_F(ManualPage, LogicalVolumeDialog) {
    step->choose_manual_disk(state, "/dev/sda");
    state.custom_partitions.push_back(CustomPartition{"/dev/sda3", "/pv", "", "", 10240, false, FsType::LvmPv});
    state.volume_groups = {VolumeGroup{"vg0", {"/dev/sda3"}, 10240}};
    step->lv_name = "stale";
    step->lv_fs_index = 5;
    frame();
    // The "➕ Add Logical Volume" button is the lowest widget at the left.
    ASSERT_TRUE(click_along(ImVec2(30, kHeight - 4), ImVec2(30, 0), [&] { return step->show_lv_dialog; }));
    EXPECT_TRUE(step->lv_name.empty());
    EXPECT_EQ(step->lv_fs_index, 0u);
    ImGuiWindow* win = dialog("lv_dialog");
    ASSERT_TRUE(win);
    const float x = win->Pos.x + 16.0f;
    const ImVec2 from(x, win->Pos.y + win->Size.y - 2), to(x, win->Pos.y);

    // An empty name comes first, in Turkish whatever the language.
    ASSERT_TRUE(click_along(from, to, [&] { return step->manual_error.has_value(); }));
    EXPECT_EQ(*step->manual_error, "LV Adı boş olamaz.");
    EXPECT_TRUE(step->show_lv_dialog);
    // Said inside this dialog, which covers the line under the layout; not in the other one.
    const float plain_height = win->Size.y;
    ASSERT_TRUE(win = dialog("lv_dialog"));
    EXPECT_NEAR(win->Size.y, plain_height + 8.0f + ImGui::GetTextLineHeightWithSpacing(), 1.0f);
    EXPECT_TRUE(step->dialog_error(PartitionStep::ErrorSource::VolumeDialog));
    EXPECT_FALSE(step->dialog_error(PartitionStep::ErrorSource::AddDialog));

    step->lv_name = " root ";
    step->lv_mount_point = "/";
    step->lv_size = "12000";
    step->manual_error.reset();
    ASSERT_TRUE(click_along(from, to, [&] { return step->manual_error.has_value(); }));
    EXPECT_EQ(*step->manual_error, "Entered size exceeds Volume Group capacity.");

    // The row's 10240 MiB reach parted as decimal MB: LVM has 9764 MiB of extents there.
    step->lv_size = "9765";
    ASSERT_TRUE(click_along(from, to, [&] { return step->manual_error.has_value(); }));
    EXPECT_EQ(*step->manual_error, "Entered size exceeds Volume Group capacity.");
    step->lv_size = "9764";
    step->manual_error.reset();
    ASSERT_TRUE(click_along(from, to, [&] { return !state.logical_volumes.empty(); }));
    EXPECT_EQ(state.logical_volumes[0], (LogicalVolume{"root", "vg0", "/", 9764, FsType::Ext4}));
    EXPECT_FALSE(step->show_lv_dialog);
    EXPECT_FALSE(step->manual_error);
    EXPECT_EQ(step->lv_name, " root ");  // kept until the dialog is opened again

    // Every group removed while the dialog is open: the choice shows "?" and adding says why.
    step->show_lv_dialog = true;
    state.volume_groups.clear();
    frame();
    ASSERT_TRUE(dialog("lv_dialog"));
    step->confirm_lv(state);
    EXPECT_EQ(*step->manual_error, "At least one Volume Group must be defined.");
    EXPECT_EQ(state.logical_volumes.size(), 1u);
    EXPECT_TRUE(missed_keys().empty());
}

// Outside text (lsblk's names and mount points, typed group names) is drawn as it is and
// never taken as a format or an id.
TEST_F(ManualPage, OutsideTextIsDrawnAsIs) {
    state.disk_choice.choose("/dev/sda");
    state.custom_partitions = {
        CustomPartition{"/dev/sda1", "/%s%s%n##x", "", "", 1, false, FsType::Ext4},
        CustomPartition{"/dev/sda2", "%s##", "", "", 2, true, FsType::LvmPv},
    };
    state.volume_groups = {VolumeGroup{"%n%s##", {"/dev/%s"}, 3}, VolumeGroup{"%n%s##", {"/dev/%s"}, 3}};
    state.logical_volumes = {LogicalVolume{"%s", "%n%s##", "%d", 0, FsType::Swap}};
    step->pending_delete = 0;
    step->show_lv_dialog = true;
    step->show_add_dialog = true;
    step->new_encrypt = true;
    step->manual_error = "%s%n";
    frame();
    frame();
    EXPECT_TRUE(dialog("lv_dialog"));
    EXPECT_TRUE(dialog("mp_add_dialog"));
    EXPECT_TRUE(dialog("mp_delete_confirm"));
    EXPECT_TRUE(missed_keys().empty());
    set_current_locale("tr");
    frame();
    EXPECT_TRUE(missed_keys().empty());
}

}  // namespace
