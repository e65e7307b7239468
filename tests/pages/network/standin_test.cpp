// The page against a stand-in nmcli on PATH: the live runner's arguments, environment and
// standard input, the result lines, and a sentinel Wi-Fi password that may reach nmcli's
// argument list but nothing else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "fixtures/support/env_guard.h"
#include "fixtures/support/standins.h"
#include "i18n/i18n.h"
#include "pages/network/network_model.h"

namespace {

const char* const kSentinel = "Sentinel-Wifi-9f3c";

// An nmcli that answers the status query, the scan and the connect like the real one, writes
// what it saw of its environment to env.txt, and echoes a stray argument in its error as
// nmcli does.
std::string nmcli_script(const std::string& dir) {
    return "printf 'LC_ALL=%s LANGUAGE=[%s]\\n' \"$LC_ALL\" \"$LANGUAGE\" >> '" + dir + "/env.txt'\n"
           "case \"$*\" in\n"
           "  *'dev status'*) printf 'eth0:ethernet:unavailable:\\nwlan0:wifi:connected:Home\\\\:Net\\n' ;;\n"
           "  *'wifi list'*) printf 'Kestrel:70:WPA2:yes:AA\\\\:BB\\\\:CC\\\\:DD\\\\:EE\\\\:01\\n"
           "-a:64:WPA2:no:AA\\\\:BB\\\\:CC\\\\:DD\\\\:EE\\\\:02\\n"
           "Cafe:55::no:AA\\\\:BB\\\\:CC\\\\:DD\\\\:EE\\\\:03\\n' ;;\n"
           "  'dev wifi connect Kestrel'*) printf '\\033[2K\\rDevice activated.\\n' ;;\n"
           "  'dev wifi connect AA:BB:CC:DD:EE:02 password '*) printf 'Device activated.\\n' ;;\n"
           "  *) printf \"Error: invalid extra argument '%s'.\\n\" \"$6\" >&2; exit 2 ;;\n"
           "esac\n";
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class StandinNmcli : public ::testing::Test {
protected:
    void SetUp() override {
        set_current_locale("en");
        standins.add_script("nmcli", nmcli_script(standins.dir().string()));
    }

    testsupport::Standins standins;
};

}  // namespace

TEST_F(StandinNmcli, LiveRunnerPassesEachArgumentAloneWithUtf8CLocaleAndNoInput) {
    const sys::ProcessResult r = network::run_nmcli({"dev", "wifi", "connect", "Kestrel", "password", "two words; $x"});
    ASSERT_TRUE(r.started);
    const auto calls = standins.calls("nmcli");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args,
              (std::vector<std::string>{"dev", "wifi", "connect", "Kestrel", "password", "two words; $x"}));
    EXPECT_EQ(calls[0].stdin_data, "");
    EXPECT_EQ(read_file(standins.dir() / "env.txt"), "LC_ALL=C.UTF-8 LANGUAGE=[]\n");
}

TEST_F(StandinNmcli, StatusScanAndConnectThroughTheRealProcessHelper) {
    auto label = network::connection_status(network::run_nmcli);
    ASSERT_TRUE(label);
    EXPECT_EQ(network::status_text(*label), "Connected: wlan0:wifi:connected:Home:Net");

    const auto rows = network::scan_networks(network::run_nmcli);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].ssid, "-a");
    EXPECT_EQ(rows[1].bssid, "AA:BB:CC:DD:EE:02");

    // nmcli's line clearing does not reach the result line.
    const network::ConnectResult r = network::connect_wifi(network::run_nmcli, rows[0], "");
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.line, "Wi-Fi: Kestrel \u2014 Device activated.");
}

TEST_F(StandinNmcli, SentinelPasswordGoesOnlyIntoNmclisArguments) {
    const std::string password = kSentinel;
    const auto rows = network::scan_networks(network::run_nmcli);
    ASSERT_EQ(rows.size(), 3u);

    // "-a" would be read as nmcli's --ask option; the row goes by its access point instead.
    const network::ConnectResult ok = network::connect_wifi(network::run_nmcli, rows[1], password);
    EXPECT_TRUE(ok.success) << ok.line;
    EXPECT_EQ(ok.line, "Wi-Fi: -a \u2014 Device activated.");

    // An nmcli that repeats the password in its error.
    WifiNetwork lab = rows[1];
    lab.ssid = lab.raw_ssid = "Lab";
    const network::ConnectResult bad = network::connect_wifi(network::run_nmcli, lab, password);
    EXPECT_FALSE(bad.success);
    EXPECT_EQ(bad.line, "Wi-Fi error: Error: invalid extra argument '***'.");

    const auto connects = standins.calls("nmcli");
    ASSERT_EQ(connects.size(), 3u);
    EXPECT_EQ(connects[1].args,
              (std::vector<std::string>{"dev", "wifi", "connect", "AA:BB:CC:DD:EE:02", "password", kSentinel}));
    EXPECT_EQ(connects[2].args, (std::vector<std::string>{"dev", "wifi", "connect", "Lab", "password", kSentinel}));
    for (const auto& c : connects) EXPECT_EQ(c.stdin_data.find(kSentinel), std::string::npos);
    EXPECT_EQ(ok.line.find(kSentinel), std::string::npos);
    EXPECT_EQ(bad.line.find(kSentinel), std::string::npos);
    EXPECT_EQ(read_file(standins.dir() / "env.txt").find(kSentinel), std::string::npos);
}

TEST(MissingNmcli, EveryCommandFailsQuietlyButTheConnectSaysWhy) {
    set_current_locale("en");
    testsupport::TempDir empty;
    testsupport::EnvGuard path("PATH", empty.path().string());  // nmcli is nowhere
    EXPECT_FALSE(network::connection_status(network::run_nmcli));
    EXPECT_TRUE(network::scan_networks(network::run_nmcli).empty());
    WifiNetwork cafe;
    cafe.ssid = cafe.raw_ssid = "Cafe";
    const network::ConnectResult r = network::connect_wifi(network::run_nmcli, cafe, "");
    EXPECT_FALSE(r.success);
    EXPECT_TRUE(r.line.starts_with("Wi-Fi error: nmcli error: ")) << r.line;
    EXPECT_GT(r.line.size(), std::string("Wi-Fi error: nmcli error: ").size()) << r.line;
}
