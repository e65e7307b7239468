// The partitioning page driven headless: a real ImGui context without a backend, the mouse and
// keyboard fed through ImGuiIO, discovery answered by a fake lsblk.
#include <gtest/gtest.h>

#include <imgui.h>

#include <functional>

#include "i18n/i18n.h"
#include "pages/partition/partition_step.h"
#include "ui/glyphs.h"

namespace {

constexpr std::uint64_t kGiB = 1ull << 30;
constexpr float kWidth = 905.0f, kHeight = 804.0f;  // the central area of the 1100 x 860 window

struct Lsblk {
    std::string out;
    int calls = 0;
    CommandRunner runner() {
        return [this](const std::string& program, const std::vector<std::string>&, const sys::ProcessOptions&) {
            sys::ProcessResult r;
            if (program != "lsblk") return r;  // the machine has no LVM tools
            ++calls;
            r.started = true;
            r.exit_code = 0;
            r.out = out;
            return r;
        };
    }
};

const char* const kTwoDisks =
    "sda 500107862016 Samsung SSD 860 EVO 500GB\n"
    "nvme0n1 256060514304\n";

class PartitionPage : public ::testing::Test {
protected:
    void SetUp() override {
        set_current_locale("en");
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(kWidth, kHeight);
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        io.Fonts->Build();
        lsblk.out = kTwoDisks;
        DiskSources sources;
        sources.run = lsblk.runner();
        sources.machine.sys = "/nonexistent-molvar-sys";
        sources.total_memory = [] { return 16 * kGiB; };
        step = std::make_unique<PartitionStep>(std::move(sources), true);
    }
    void TearDown() override { ImGui::DestroyContext(); }

    void frame() {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        step->show(state);
        ImGui::End();
        ImGui::Render();
    }

    // Hover, press, release at one spot.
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

    // Clicks from the bottom of the page upwards at column x until `done` holds: the first
    // widget met is the lowest one on the page in that column. Returns whether it got there.
    bool click_lowest_until(float x, const std::function<bool()>& done) {
        for (float y = kHeight - 4.0f; y > 0.0f; y -= 3.0f) {
            click(ImVec2(x, y));
            if (done()) return true;
        }
        return false;
    }

    void type(const char* text) {
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frame();
        frame();
    }

    Lsblk lsblk;
    GlobalState state;
    std::unique_ptr<PartitionStep> step;
};

TEST_F(PartitionPage, FreshEntryListsTheDisksAndKeepsNextOff) {
    step->on_enter(state);
    frame();
    ASSERT_EQ(state.disks.size(), 2u);
    EXPECT_EQ(state.disks[0].path, "/dev/sda");
    EXPECT_TRUE(state.auto_partition);
    EXPECT_FALSE(state.disk_choice.path());
    EXPECT_FALSE(state.disk_choice.plan());
    EXPECT_FALSE(step->is_complete(state));
    // Entering again does not discover again.
    step->on_enter(state);
    EXPECT_EQ(lsblk.calls, 1);
}

TEST_F(PartitionPage, ChoosingADiskEnablesNextAndLuksWithoutPassphraseDisablesIt) {
    step->on_enter(state);
    frame();
    // The lowest widget of the fresh page is the last disk of the list.
    ASSERT_TRUE(click_lowest_until(40.0f, [&] { return state.disk_choice.path().has_value(); }));
    EXPECT_EQ(state.disk_choice.path(), "/dev/nvme0n1");
    ASSERT_TRUE(state.disk_choice.plan());
    EXPECT_EQ(state.disk_choice.plan()->disk, "/dev/nvme0n1");
    EXPECT_EQ(state.disk_choice.plan()->efi_mb, 512u);
    EXPECT_EQ(state.disk_choice.plan()->swap_mb, 4096u);
    EXPECT_TRUE(step->is_complete(state));

    // With a plan the lowest widget in the left column is the encryption check box.
    ASSERT_TRUE(click_lowest_until(30.0f, [&] { return state.disk_choice.plan() && state.disk_choice.plan()->encrypt; }));
    EXPECT_TRUE(state.disk_choice.plan()->luks_password.empty());
    EXPECT_FALSE(step->is_complete(state));

    // The passphrase field sits right of its label on the row above the warning.
    ASSERT_TRUE(click_lowest_until(300.0f, [&] { return ImGui::GetIO().WantTextInput; }));
    type("abc");
    EXPECT_EQ(state.disk_choice.plan()->luks_password, "abc");
    EXPECT_TRUE(step->is_complete(state));  // a short passphrase only earns a note
    EXPECT_TRUE(state.disk_choice.plan()->encrypt);
    EXPECT_EQ(state.disk_choice.path(), "/dev/nvme0n1");
}

TEST_F(PartitionPage, APlanDoesNotOutliveItsDisk) {
    step->on_enter(state);
    frame();
    ASSERT_TRUE(click_lowest_until(40.0f, [&] { return state.disk_choice.plan().has_value(); }));
    // Another view chooses /dev/sda: the plan goes with the choice, and Next with it.
    state.disk_choice.choose("/dev/sda");
    EXPECT_FALSE(step->is_complete(state));
    frame();
    EXPECT_FALSE(state.disk_choice.plan());
    // Switching modes alone keeps target and plan.
    state.disk_choice = DiskChoice{};
    ASSERT_TRUE(click_lowest_until(40.0f, [&] { return state.disk_choice.plan().has_value(); }));
    state.auto_partition = false;
    frame();
    state.auto_partition = true;
    frame();
    EXPECT_TRUE(state.disk_choice.plan());
    EXPECT_TRUE(step->is_complete(state));
}

// A disk the automatic layout cannot go onto is listed but cannot be chosen: one too small for
// it, and on a BIOS machine, which gets an MBR table ending at 2 TiB, one larger than that. On
// UEFI the large one is chosen as any other.
TEST_F(PartitionPage, DisksTheAutomaticLayoutCannotTakeCannotBeChosen) {
    struct Case {
        const char* disk;
        bool uefi;
        bool chosen;
    };
    const Case cases[] = {
        {"sda 5368709120 Small Stick\n", true, false},
        {"sda 3298534883328 Three TiB\n", false, false},
        {"sda 3298534883328 Three TiB\n", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.disk) + (c.uefi ? "UEFI" : "BIOS"));
        lsblk.out = c.disk;
        DiskSources sources;
        sources.run = lsblk.runner();
        sources.machine.sys = "/nonexistent-molvar-sys";
        sources.total_memory = [] { return 16 * kGiB; };
        step = std::make_unique<PartitionStep>(std::move(sources), c.uefi);
        state = GlobalState{};
        step->on_enter(state);
        frame();
        ASSERT_EQ(state.disks.size(), 1u);
        for (float y = kHeight - 4.0f; y > 0.0f && !state.disk_choice.path(); y -= 3.0f) {
            click(ImVec2(40.0f, y));
            if (!state.auto_partition) break;  // reached the mode switch above the list
        }
        EXPECT_EQ(state.disk_choice.path().has_value(), c.chosen);
        EXPECT_EQ(step->is_complete(state), c.chosen);
    }
}

TEST_F(PartitionPage, RescanFindsADiskAttachedLater) {
    lsblk.out = "";
    step->on_enter(state);
    frame();
    EXPECT_TRUE(state.disks.empty());
    EXPECT_FALSE(step->is_complete(state));
    lsblk.out = kTwoDisks;
    // Without disks the only widget is Rescan.
    ASSERT_TRUE(click_lowest_until(40.0f, [&] { return !state.disks.empty(); }));
    EXPECT_EQ(lsblk.calls, 2);
    EXPECT_EQ(state.disks.size(), 2u);
    frame();
}

// A model is outside text: the automatic list hands it to the glyph layer like every other
// text, so a symbol the atlas lacks is learnt instead of drawn as a fallback box.
TEST_F(PartitionPage, DiskModelsReachTheGlyphLayer) {
    const std::u32string abacus(1, U'\U0001F9EE');
    auto known = [&] {
        for (const glyphs::Entry& e : glyphs::entries())
            if (e.sequence == abacus) return true;
        return false;
    };
    ASSERT_FALSE(known());
    lsblk.out = "sda 500107862016 Abacus \U0001F9EE Disk\n";
    step->on_enter(state);
    frame();
    EXPECT_TRUE(known());
}

TEST_F(PartitionPage, ManualModeIsNotCompleteYet) {
    step->on_enter(state);
    frame();
    state.auto_partition = false;
    frame();
    EXPECT_FALSE(step->is_complete(state));
}

}  // namespace
