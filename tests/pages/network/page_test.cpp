// The network page drawn headless: a real ImGui context without a backend, widgets pressed by
// id and text typed through ImGuiIO, nmcli answered by a fake runner (and once by a stand-in
// program on PATH).
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "fixtures/support/page_harness.h"
#include "fixtures/support/process_results.h"
#include "fixtures/support/standins.h"
#include "pages/network/network_step.h"

using pages_test::PageTest;

namespace {

// Other collects any command line that matches none of the three the page is expected to send.
enum class Kind { Status, Scan, Connect, Other };

// The first matching word from the front decides. In "dev wifi connect NAME" the verb comes before
// the name and the password, so a network called "status" or "list" is still classed as Connect.
Kind kind_of(const std::vector<std::string>& args) {
    for (const auto& a : args) {
        if (a == "status") return Kind::Status;
        if (a == "list") return Kind::Scan;
        if (a == "connect") return Kind::Connect;
    }
    return Kind::Other;
}

using testsupport::exited;

// One answer per kind of command; every call is kept.
struct FakeNmcli {
    sys::ProcessResult status = exited(0, "wlan0:wifi:connected:HomeNet\n");
    // The tests address these rows by index: 0 is secured and active, 1 is open, 2 is secured and
    // not active because its fourth field is missing. None has an address, so they are connected
    // to by name.
    sys::ProcessResult scan = exited(0,
                                     "Kestrel:70:WPA2:yes\n"
                                     "Cafe:55::no\n"
                                     "Lab:45:WPA1 WPA2\n");
    sys::ProcessResult connect = exited(0, "Device activated.\n");
    std::vector<std::vector<std::string>> calls;

    // The lambda reads the members through this at call time, so a test can change status, scan or
    // connect while a page is alive and the next command sees it.
    NmcliRunner runner() {
        return [this](const std::vector<std::string>& args) {
            calls.push_back(args);
            switch (kind_of(args)) {
                case Kind::Status: return status;
                case Kind::Scan: return scan;
                case Kind::Connect: return connect;
                // A failing exit code, so a command line nobody planned for cannot pass as a
                // success.
                default: return exited(2, "", "unexpected");
            }
        };
    }
    int count(Kind k) const {
        int n = 0;
        for (const auto& c : calls) n += kind_of(c) == k;
        return n;
    }
    // Searches from the newest call back. With no match it returns an empty list, so a comparison
    // with the expected arguments fails instead of reading a missing element.
    std::vector<std::string> last(Kind k) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (kind_of(*it) == k) return *it;
        return {};
    }
};

class NetworkPage : public PageTest {
protected:
    // The Wi-Fi list's scroll area, when it was drawn in the last frame.
    static ImGuiWindow* drawn_list() {
        // ImGui keeps a window's record after the window stops being drawn, so finding it by name
        // is not enough. It counts as drawn when its last active frame is the current one.
        ImGuiWindow* w = window_named_like("##wifi_list");
        return w && w->LastFrameActive == ImGui::GetFrameCount() ? w : nullptr;
    }
    // A widget of row i of the list.
    static ImGuiID row_id(int i, const char* label) {
        // Rebuilds the id ImGui computes inside the list: the row index hashed with the window's
        // id as seed, then the label hashed with that result as seed. A label starting with "###"
        // restarts at the seed, so the visible button text does not matter. Another id level
        // pushed around the rows would have to be added here as well.
        ImGuiWindow* w = window_named_like("##wifi_list");
        EXPECT_NE(w, nullptr) << "no Wi-Fi list";
        // EXPECT_NE records the failure but does not leave the function, so the null window still
        // has to be caught. 0 is the id ImGui uses for "no item".
        if (!w) return 0;
        return ImHashStr(label, 0, ImHashData(&i, sizeof(i), w->ID));
    }
    // Draws the page once before the press, since ImGui creates a window when it is first begun
    // and the button has to exist to be pressed.
    void scan(NetworkStep& page) {
        frame(page);
        press(page, page_id("###network_scan"));
    }

    // A fixture member, so it outlives the pages that the test bodies create and that call it
    // through their runner.
    FakeNmcli nmcli;
};

}  // namespace

TEST_F(NetworkPage, BeforeAnyScanOnlyTheScanButtonIsThere) {
    NetworkStep page(nmcli.runner());
    EXPECT_EQ(page.name(), "Network");
    EXPECT_TRUE(page.networks.empty() && page.show_password.empty());
    EXPECT_FALSE(page.scanned || page.show_proxy);
    frames(page, 3);
    EXPECT_EQ(drawn_list(), nullptr);
    // Drawing alone starts no scan; that takes a press of the button.
    EXPECT_EQ(nmcli.count(Kind::Scan), 0);
    // The Rescan button is not drawn: pressing its id does nothing.
    press(page, page_id("###network_rescan"));
    EXPECT_FALSE(page.scanned);
    EXPECT_EQ(nmcli.count(Kind::Scan), 0);
    // The step counts as complete with nothing scanned, so Wi-Fi is optional for the user.
    EXPECT_TRUE(page.is_complete(state));
}

TEST_F(NetworkPage, ScanFillsTheListAndRescanOnlyBringsTheScanButtonBack) {
    NetworkStep page(nmcli.runner());
    scan(page);
    EXPECT_EQ(nmcli.count(Kind::Scan), 1);
    EXPECT_EQ(nmcli.last(Kind::Scan),
              (std::vector<std::string>{"-t", "-f", "SSID,SIGNAL,SECURITY,ACTIVE,BSSID", "dev", "wifi", "list"}));
    ASSERT_EQ(page.networks.size(), 3u);
    EXPECT_TRUE(page.scanned);
    // One flag per row: entry i belongs to networks[i], so the two lists must be refilled
    // together.
    EXPECT_EQ(page.show_password, std::vector<bool>(3, false));
    EXPECT_NE(drawn_list(), nullptr);
    EXPECT_TRUE(page.is_complete(state));

    const std::size_t calls = nmcli.calls.size();
    press(page, page_id("###network_rescan"));
    // scanned decides which of the two buttons is offered, not whether the list is drawn. That is
    // why the rows survive this press.
    EXPECT_FALSE(page.scanned);
    EXPECT_EQ(page.networks.size(), 3u);
    EXPECT_NE(drawn_list(), nullptr);  // the list stays until the next scan
    EXPECT_EQ(nmcli.count(Kind::Scan), 1);
    // A status refresh depends on real time and may fall into these frames, so the test checks the
    // kind of each new call and not their number.
    for (std::size_t i = calls; i < nmcli.calls.size(); ++i) EXPECT_EQ(kind_of(nmcli.calls[i]), Kind::Status);

    // A failed scan empties the list and shows the count 0.
    nmcli.scan = exited(1, "Kestrel:70:WPA2:yes\n");
    // The answer still contains a readable row, but the exit code 1 voids it. scanned becomes true
    // all the same, because it records that a scan was made and not that it found something.
    press(page, page_id("###network_scan"));
    EXPECT_TRUE(page.scanned);
    EXPECT_TRUE(page.networks.empty());
    EXPECT_EQ(drawn_list(), nullptr);
    EXPECT_TRUE(page.is_complete(state));
}

TEST_F(NetworkPage, ConnectPerRowAndItsResultLines) {
    NetworkStep page(nmcli.runner());
    state.wifi_password = "hunter22";
    scan(page);
    ASSERT_EQ(page.networks.size(), 3u);

    // Kestrel is the active row: it has no Connect button.
    press(page, row_id(0, "###connect"));
    // The id can be computed for a button that is not drawn; pressing it must start no command.
    EXPECT_EQ(nmcli.count(Kind::Connect), 0);

    // The open row never sends the password text.
    press(page, row_id(1, "###connect"));
    EXPECT_EQ(nmcli.last(Kind::Connect), (std::vector<std::string>{"dev", "wifi", "connect", "Cafe"}));
    ASSERT_EQ(state.log_lines.size(), 1u);
    EXPECT_EQ(state.log_lines[0], "Wi-Fi: Cafe \u2014 Device activated.");
    EXPECT_FALSE(page.scanned);             // the Scan button is back
    EXPECT_NE(drawn_list(), nullptr);       // and the list still shown
    ASSERT_TRUE(page.last_result);
    EXPECT_TRUE(page.last_result->success);

    // A failed connect keeps the state.
    press(page, page_id("###network_scan"));
    // The successful connect had set scanned to false. It has to be true again before the failing
    // connect, or the check that a failure keeps it would prove nothing.
    ASSERT_TRUE(page.scanned);
    nmcli.connect = exited(4, "", "Error: Connection activation failed: Secrets were required.\n");
    press(page, row_id(2, "###connect"));
    EXPECT_EQ(nmcli.last(Kind::Connect),
              (std::vector<std::string>{"dev", "wifi", "connect", "Lab", "password", "hunter22"}));
    ASSERT_EQ(state.log_lines.size(), 2u);
    EXPECT_EQ(state.log_lines[1], "Wi-Fi error: Error: Connection activation failed: Secrets were required.");
    EXPECT_TRUE(page.scanned);
    EXPECT_NE(drawn_list(), nullptr);
    ASSERT_TRUE(page.last_result);
    EXPECT_FALSE(page.last_result->success);

    // A secured row with an empty password sends none.
    state.wifi_password.clear();
    // This works without another scan because the failed connect left the rows in place.
    press(page, row_id(2, "###connect"));
    EXPECT_EQ(nmcli.last(Kind::Connect), (std::vector<std::string>{"dev", "wifi", "connect", "Lab"}));
}

TEST_F(NetworkPage, OnePasswordTextForAllRowsAndOneEyePerRow) {
    nmcli.scan = exited(0, "Lab:45:WPA2:no\nAttic:30:WPA2:no\nOpen:80::no\n");
    NetworkStep page(nmcli.runner());
    scan(page);
    ASSERT_EQ(page.networks.size(), 3u);

    type(page, row_id(0, "##wifi_password"), "ab");
    // Ends the edit, so the next field starts without the text or focus of this one.
    release_focus(page);
    EXPECT_EQ(state.wifi_password, "ab");
    // The second row's field opens on the same text.
    ImGui::ActivateItem(row_id(1, "##wifi_password"));
    // ActivateItem takes effect in the next frame, and a text field opens for editing on such a
    // request when the source is the keyboard. Without this line the field might not become the
    // active edit.
    ImGui::GetCurrentContext()->NavInputSource = ImGuiInputSource_Keyboard;
    frame(page);
    const ImGuiInputTextState& edit = ImGui::GetCurrentContext()->InputTextState;
    // ImGui has one edit state for the whole context, so the id is checked first: otherwise the
    // text below could belong to the field edited before.
    ASSERT_EQ(edit.ID, row_id(1, "##wifi_password"));
    EXPECT_EQ(std::string(edit.TextA.Data, static_cast<std::size_t>(edit.CurLenA)), "ab");
    release_focus(page);
    type(page, row_id(1, "##wifi_password"), "c");  // keyboard focus selects the text: replaced
    release_focus(page);
    EXPECT_EQ(state.wifi_password, "c");

    press(page, row_id(1, "###show_password"));
    // The eye of row 1 must leave its neighbours alone, although all the rows share one password
    // text.
    EXPECT_EQ(page.show_password, (std::vector<bool>{false, true, false}));
    press(page, row_id(1, "###show_password"));
    EXPECT_EQ(page.show_password, (std::vector<bool>{false, false, false}));

    // A new scan masks every row again.
    press(page, row_id(0, "###show_password"));
    press(page, page_id("###network_rescan"));
    press(page, page_id("###network_scan"));
    // Row 0 was unmasked before the new scan. A flag carried over would reveal the password on
    // whichever network now stands in that row.
    EXPECT_EQ(page.show_password, std::vector<bool>(3, false));
}

TEST_F(NetworkPage, ProxyBoxShowsTheThreeFieldsAndKeepsTheirTexts) {
    NetworkStep page(nmcli.runner());
    frame(page);
    // Unlike "###", a "##" label is hashed whole, so these ids need the exact text that the page
    // uses.
    press(page, page_id("##show_proxy"));
    ASSERT_TRUE(page.show_proxy);
    type(page, page_id("##http_proxy"), "http://proxy:3128");
    release_focus(page);
    type(page, page_id("##ftp_proxy"), "ftp://x");
    release_focus(page);
    EXPECT_EQ(state.http_proxy, "http://proxy:3128");
    EXPECT_EQ(state.ftp_proxy, "ftp://x");
    // The field that was not typed into stays empty, which shows that each box writes to its own
    // text.
    EXPECT_EQ(state.https_proxy, "");
    press(page, page_id("##show_proxy"));
    EXPECT_FALSE(page.show_proxy);
    // The fields are not drawn in these frames. Their texts live in the shared state and not in
    // the widgets, so closing the box loses nothing.
    frames(page, 2);
    EXPECT_EQ(state.http_proxy, "http://proxy:3128");
    EXPECT_TRUE(page.is_complete(state));
}

TEST_F(NetworkPage, StatusIsAskedOncePerSecondAndAfreshAfterAConnect) {
    NetworkStep page(nmcli.runner());
    // Twenty headless frames take far less than a second, so the first one asks and the others
    // reuse its answer. The page reads the real clock here.
    frames(page, 20);
    EXPECT_EQ(nmcli.count(Kind::Status), 1);
    scan(page);
    press(page, row_id(1, "###connect"));  // the connect, then one more frame
    // This must stop the test when no connect was made: the search below has no end check and
    // would run past the last call.
    ASSERT_EQ(nmcli.count(Kind::Connect), 1);
    // The frame after the connect asked nmcli again.
    std::size_t connect_at = 0;
    while (kind_of(nmcli.calls[connect_at]) != Kind::Connect) ++connect_at;
    // Exactly one call follows the connect, at index connect_at + 1. It comes although the earlier
    // status answer may be less than a second old, so the connect must have discarded that answer.
    ASSERT_EQ(connect_at + 2, nmcli.calls.size());
    EXPECT_EQ(kind_of(nmcli.calls.back()), Kind::Status);

    // An nmcli that cannot be started leaves the label out and nothing else.
    sys::ProcessResult none;
    none.start_error = "No such file or directory";
    nmcli.status = none;
    NetworkStep missing(nmcli.runner());
    frames(missing, 3);
    EXPECT_TRUE(missing.is_complete(state));
}

TEST_F(NetworkPage, NamesAreDrawnAsPlainTextAndRowsKeyedByIndex) {
    // Used as a format string, %s would read arguments that were not passed and %n would write
    // through one. As a widget label, "##" would hide the rest of the name and "###" would change
    // the id. The last name repeats the first.
    nmcli.scan = exited(0,
                        "%s%s%n%d:60:WPA2:no\n"
                        "##hidden###id:50::no\n"
                        "\xF0\x9F\x98\x80 Emoji:40::no\n"
                        "%s%s%n%d:30:WPA2:no\n");
    NetworkStep page(nmcli.runner());
    scan(page);
    frames(page, 3);
    ASSERT_EQ(page.networks.size(), 4u);
    EXPECT_EQ(page.networks[1].ssid, "##hidden###id");
    // The id comes from the index 1, so the "###" inside the name has no influence on which button
    // is pressed.
    press(page, row_id(1, "###connect"));
    EXPECT_EQ(nmcli.last(Kind::Connect), (std::vector<std::string>{"dev", "wifi", "connect", "##hidden###id"}));
    // Two rows with the same name are two rows.
    state.wifi_password = "pw";
    // The successful connect brought the Scan button back, so the list is read afresh before the
    // next row is tried.
    press(page, page_id("###network_scan"));
    // Rows 0 and 3 have the same name; ids made from names would collide, while the index keeps
    // the two buttons apart.
    press(page, row_id(3, "###connect"));
    EXPECT_EQ(nmcli.last(Kind::Connect),
              (std::vector<std::string>{"dev", "wifi", "connect", "%s%s%n%d", "password", "pw"}));
}

TEST_F(NetworkPage, ASentinelPasswordReachesOnlyNmclisArgumentList) {
    const std::string sentinel = "Sentinel-Wifi-7d21";
    testsupport::Standins standins;
    // The case arms match on all the arguments joined by blanks. In "dev wifi connect Lab password
    // PW" the password is the sixth argument, so the last arm echoes it through $6 and fails with
    // code 2, which puts the password into the error text the page receives.
    standins.add_script("nmcli",
                        "case \"$*\" in\n"
                        "  *'dev status'*) echo 'wlan0:wifi:disconnected:' ;;\n"
                        "  *'wifi list'*) printf '%s\\n' 'Lab:45:WPA2:no:AA\\:BB\\:CC\\:DD\\:EE\\:01' ;;\n"
                        "  *) echo \"Error: invalid extra argument '$6'.\" >&2; exit 2 ;;\n"
                        "esac\n");
    NetworkStep page;  // the live nmcli runner, which finds the stand-in first on PATH
    scan(page);
    ASSERT_EQ(page.networks.size(), 1u);
    type(page, row_id(0, "##wifi_password"), sentinel);
    release_focus(page);
    ASSERT_EQ(state.wifi_password, sentinel);
    press(page, row_id(0, "###connect"));

    std::vector<testsupport::Standins::Call> connects;
    // Every launch is recorded, the status and scan calls too, so the connects are picked out
    // first.
    for (auto& c : standins.calls("nmcli"))
        if (kind_of(c.args) == Kind::Connect) connects.push_back(std::move(c));
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects.back().args, (std::vector<std::string>{"dev", "wifi", "connect", "Lab", "password", sentinel}));
    ASSERT_EQ(state.log_lines.size(), 1u);
    EXPECT_EQ(state.log_lines[0], "Wi-Fi error: Error: invalid extra argument '***'.");
    // Looks for the password itself in each log line, which would also catch a copy outside the
    // quoted argument.
    for (const auto& line : state.log_lines) EXPECT_EQ(line.find(sentinel), std::string::npos) << line;
    ASSERT_TRUE(page.last_result);
    // The page keeps the result besides logging it, so that second copy of the line is checked as
    // well.
    EXPECT_EQ(page.last_result->line.find(sentinel), std::string::npos);
    // Covers all recorded calls, not just the connect: the password travels as an argument and
    // must not be written to any command's standard input.
    for (const auto& c : standins.calls()) EXPECT_EQ(c.stdin_data.find(sentinel), std::string::npos);
    EXPECT_EQ(page.show_password, std::vector<bool>{false});  // still masked
}
