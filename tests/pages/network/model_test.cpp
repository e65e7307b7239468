// The network page's plain logic: nmcli's terse listings, the status label, the signal bars,
// the command lines and the connect result lines, with nmcli answered by a fake runner.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fixtures/support/process_results.h"
#include "i18n/i18n.h"
#include "pages/network/network_model.h"

using namespace network;

namespace {

using testsupport::exited;

// Answers every call with one result and remembers the arguments.
struct FakeNmcli {
    // Handed back on each call as it stands at that moment, so a test changes nmcli's next answer
    // by assigning here, even after the runner was made.
    sys::ProcessResult result;
    // Oldest call first, one entry per launch. The size tells how often nmcli was run, and back()
    // is the latest command line.
    std::vector<std::vector<std::string>> calls;

    // The lambda keeps a pointer to this object and copies nothing, so the fake has to outlive
    // every runner taken from it.
    NmcliRunner runner() {
        return [this](const std::vector<std::string>& args) {
            calls.push_back(args);
            return result;
        };
    }
    // A process that never ran: start_error holds the reason and the other fields keep their
    // defaults. The model has to tell this apart from an nmcli that ran and returned a failing
    // exit code.
    static sys::ProcessResult not_started(std::string why) {
        sys::ProcessResult r;
        r.start_error = std::move(why);
        return r;
    }
};

// Builds a listing row by hand. ssid (shown) and raw_ssid (handed to nmcli) start out equal, so a
// test about surrounding blanks sets raw_ssid afterwards. The empty default bssid stands for a row
// whose address is not known.
WifiNetwork row(std::string ssid, bool secured, bool active = false, std::string bssid = "") {
    WifiNetwork w;
    w.ssid = ssid;
    w.raw_ssid = ssid;
    w.signal = "70";
    w.secured = secured;
    w.active = active;
    w.bssid = std::move(bssid);
    return w;
}

// The locale is set for the whole process, not per object. Setting English before and after each
// test keeps a test that switches language from changing the texts the next one expects.
class EnglishTexts : public ::testing::Test {
protected:
    void SetUp() override { set_current_locale("en"); }
    void TearDown() override { set_current_locale("en"); }
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Terse fields
// ---------------------------------------------------------------------------------------

TEST(TerseFields, EscapedColonsAndBackslashesAreReadBackAsThemselves) {
    struct Case {
        const char* line;
        std::vector<std::string> fields;
    };
    // The C++ literals double each backslash, so "Home\\:Net" is Home\:Net on the wire. Three
    // separators give four empty fields and an empty line gives one empty field, not zero. A
    // backslash before any character other than a colon or a backslash, or at the end of the line,
    // stays in the value.
    const std::vector<Case> cases = {
        {"Kestrel:70:WPA2:yes", {"Kestrel", "70", "WPA2", "yes"}},
        {"Home\\:Net:40:WPA1 WPA2:no", {"Home:Net", "40", "WPA1 WPA2", "no"}},
        {"Back\\\\slash:45::no", {"Back\\slash", "45", "", "no"}},
        // "\\" then an unescaped ":": the backslash is the value's last character.
        {"ends\\\\:1:x", {"ends\\", "1", "x"}},
        {"x:00\\:11\\:22\\:33\\:44\\:55", {"x", "00:11:22:33:44:55"}},
        {"lone\\", {"lone\\"}},
        {"odd\\q:1", {"odd\\q", "1"}},
        {":::", {"", "", "", ""}},
        {"", {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_terse_fields(c.line), c.fields) << c.line;
    // Undoing the escapes on a whole line is for display: the result cannot be split again. Here
    // the four fields would come back as five, because the colon inside Home:Net now looks like a
    // separator.
    EXPECT_EQ(unescape_terse_line("wlan0:wifi:connected:Home\\:Net"), "wlan0:wifi:connected:Home:Net");
}

// ---------------------------------------------------------------------------------------
// Scan listing
// ---------------------------------------------------------------------------------------

TEST(WifiList, RowsFollowTheFieldRules) {
    // The signal is compared as text because the parser hands it on unconverted and untrimmed, as
    // the " 62" case shows.
    struct Expect {
        std::string ssid, signal;
        bool secured, active;
    };
    // An empty rows list means that the line is dropped.
    struct Case {
        const char* line;
        std::vector<Expect> rows;
    };
    // A line needs at least three fields and a name that is neither blank nor "--". A missing
    // fourth field means not active, and the active field is trimmed but must then be exactly
    // "yes" in lower case. Empty, "--" and "(none)" all mean an open network, while a single blank
    // counts as secured.
    const std::vector<Case> cases = {
        {"Kestrel:70:WPA2:yes", {{"Kestrel", "70", true, true}}},
        {"Cafe:55::no", {{"Cafe", "55", false, false}}},
        {"Cafe:55:--:no", {{"Cafe", "55", false, false}}},
        {"Cafe:55:(none):no", {{"Cafe", "55", false, false}}},
        {"Lab:45:WPA1 WPA2", {{"Lab", "45", true, false}}},
        {"Lab:45: :no", {{"Lab", "45", true, false}}},  // the security field is not trimmed
        {"Lab:45:WPA2: yes ", {{"Lab", "45", true, true}}},
        {"Lab:45:WPA2:Yes", {{"Lab", "45", true, false}}},
        {"  Spaced Out  : 62:WPA2:no", {{"Spaced Out", " 62", true, false}}},
        {"Home\\:Net:40:WPA2:no:00\\:11\\:22\\:33\\:44\\:55", {{"Home:Net", "40", true, false}}},
        {"Only:two", {}},
        {"Single", {}},
        {":80:WPA2:no", {}},
        {"   :80:WPA2:no", {}},
        {"--:80:WPA2:no", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const auto rows = parse_wifi_list(c.line);
        // The sizes must agree before the loop below indexes both lists. A mismatch ends the whole
        // test, so later cases are not tried.
        ASSERT_EQ(rows.size(), c.rows.size()) << c.line;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].ssid, c.rows[i].ssid) << c.line;
            EXPECT_EQ(rows[i].signal, c.rows[i].signal) << c.line;
            EXPECT_EQ(rows[i].secured, c.rows[i].secured) << c.line;
            EXPECT_EQ(rows[i].active, c.rows[i].active) << c.line;
        }
    }
}

TEST(WifiList, KeepsOrderAndDuplicatesAndReadsTheExactNameAndAddress) {
    // The input mixes a CR LF ending, plain LF endings, an empty line, a name with outer blanks, a
    // two-byte UTF-8 letter and a byte that is not valid UTF-8.
    const std::string out =
        "Kestrel:70:WPA2:yes:AA\\:BB\\:CC\\:DD\\:EE\\:01\r\n"
        "Kestrel:40:WPA2:no:AA\\:BB\\:CC\\:DD\\:EE\\:02\n"
        "\n"
        "  padded :30::no:AA\\:BB\\:CC\\:DD\\:EE\\:03\n"
        "Caf\xC3\xA9:20::no\n"
        "Bad\xFFName:10::no";  // no final line feed: the line still counts
    const auto rows = parse_wifi_list(out);
    // Six lines go in and five rows come out, as the empty line yields none.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].ssid, "Kestrel");
    EXPECT_EQ(rows[0].bssid, "AA:BB:CC:DD:EE:01");
    EXPECT_TRUE(rows[0].active);
    // Two access points of one network share a name and stay two rows. The address is what tells
    // them apart.
    EXPECT_EQ(rows[1].ssid, "Kestrel");
    EXPECT_EQ(rows[1].bssid, "AA:BB:CC:DD:EE:02");
    EXPECT_FALSE(rows[1].active);
    EXPECT_EQ(rows[2].ssid, "padded");
    // The shown name is trimmed, but the exact one keeps its blanks because connect_args passes it
    // to nmcli, which would look for a different network without them.
    EXPECT_EQ(rows[2].raw_ssid, "  padded ");
    EXPECT_EQ(rows[3].ssid, "Caf\xC3\xA9");
    EXPECT_EQ(rows[3].bssid, "");
    // The byte FF cannot occur in UTF-8, so the shown name carries U+FFFD (EF BF BD) in its place.
    EXPECT_EQ(rows[4].ssid, "Bad\xEF\xBF\xBDName");
}

// ---------------------------------------------------------------------------------------
// Status label
// ---------------------------------------------------------------------------------------

TEST_F(EnglishTexts, StatusKeepsConnectedAndConnectingLinesWhole) {
    FakeNmcli nmcli;
    // Just the first line counts. The state field has to be exactly "connected" or "connecting":
    // "connecting (configuring)", "connected (externally)" and "disconnected" each contain one of
    // those words and are still left out.
    nmcli.result = exited(0,
                                     "eth0:ethernet:connected:Wired\n"
                                     "wlan0:wifi:connecting (configuring):Kestrel\n"
                                     "wlan1:wifi:disconnected:\n"
                                     "lo:loopback:connected (externally):lo\n");
    auto label = connection_status(nmcli.runner());
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->connected);
    EXPECT_EQ(status_text(*label), "Connected: eth0:ethernet:connected:Wired");
    ASSERT_EQ(nmcli.calls.size(), 1u);
    // The field order matters, as matching lines are shown whole and in this layout. The program
    // name is not part of the list a runner receives.
    EXPECT_EQ(nmcli.calls[0], (std::vector<std::string>{"-t", "-f", "DEVICE,TYPE,STATE,CONNECTION", "dev", "status"}));

    // Several matches in output order; a failed exit is read all the same; escapes undone.
    nmcli.result = exited(8,
                                     "wlan0:wifi:connecting:Home\\:Net\r\n"
                                     "eth0:ethernet:connected:Wired");
    label = connection_status(nmcli.runner());
    ASSERT_TRUE(label);
    EXPECT_EQ(status_text(*label), "Connected: wlan0:wifi:connecting:Home:Net, eth0:ethernet:connected:Wired");

    // A connection name holding the state's words, escaped by nmcli, does not count.
    nmcli.result = exited(0, "wlan0:wifi:disconnected:x\\:connected\\:y\n");
    // The state has to be judged before the escapes are undone. Unescaped, this line reads
    // wlan0:wifi:disconnected:x:connected:y, and a search for ":connected:" would then find the
    // connection name.
    label = connection_status(nmcli.runner());
    ASSERT_TRUE(label);
    EXPECT_FALSE(label->connected);
    EXPECT_EQ(status_text(*label), "Not connected");

    nmcli.result = FakeNmcli::not_started("No such file or directory");
    // No label at all means that nmcli gave no answer. That differs from the case above, where a
    // label exists and says "Not connected".
    EXPECT_FALSE(connection_status(nmcli.runner()));
}

TEST_F(EnglishTexts, StatusLabelFollowsTheLanguage) {
    // The label stores nmcli's lines and the flag but no translated words. status_text adds those
    // when it is called, so one label can be shown in either language.
    StatusLabel label{true, {"wlan0:wifi:connected:HomeNet"}};
    set_current_locale("tr");
    EXPECT_EQ(status_text(label), "Bağlı: wlan0:wifi:connected:HomeNet");
    EXPECT_EQ(status_text(StatusLabel{}), "Bağlı değil");
    EXPECT_EQ(scan_count_text(3), "Bulunan ağlar: 3");
    set_current_locale("en");
    EXPECT_EQ(scan_count_text(0), "Networks found: 0");
}

TEST(CachedStatusTest, AsksNmcliAtMostOncePerSecondAndAgainAfterReset) {
    FakeNmcli nmcli;
    nmcli.result = exited(0, "wlan0:wifi:connected:HomeNet\n");
    CachedStatus cache;
    // The time is passed in with each call, so the test steps through seconds without sleeping.
    const auto t0 = CachedStatus::Clock::time_point{} + std::chrono::hours(1);
    auto run = nmcli.runner();
    ASSERT_TRUE(cache.get(run, t0));
    // An answer is kept while its age is below 1000 ms: 999 is served from the cache, 1000 asks
    // again. That second question also restarts the period at t0 + 1000 ms.
    cache.get(run, t0 + std::chrono::milliseconds(999));
    EXPECT_EQ(nmcli.calls.size(), 1u);
    cache.get(run, t0 + std::chrono::milliseconds(1000));
    EXPECT_EQ(nmcli.calls.size(), 2u);
    // The last answer dates from t0 + 1000 ms, so its age here is -1000 ms. Taken as "less than a
    // second old", it would be kept until the clock had caught up.
    cache.get(run, t0);  // a clock that went back asks again
    EXPECT_EQ(nmcli.calls.size(), 3u);
    cache.reset();
    // The previous answer was taken at t0 and is 10 ms old, so without the reset this call would
    // be served from the cache.
    cache.get(run, t0 + std::chrono::milliseconds(10));
    EXPECT_EQ(nmcli.calls.size(), 4u);

    // "Could not start" is an answer too, kept as long.
    nmcli.result = FakeNmcli::not_started("gone");
    cache.reset();
    EXPECT_FALSE(cache.get(run, t0 + std::chrono::seconds(5)));
    // Half a second after the failed start nothing is launched: the count goes from 4 to 5 for
    // both calls together. If an empty answer were not kept, a missing nmcli would be tried again
    // at each call.
    EXPECT_FALSE(cache.get(run, t0 + std::chrono::milliseconds(5500)));
    EXPECT_EQ(nmcli.calls.size(), 5u);
}

// ---------------------------------------------------------------------------------------
// Signal bars
// ---------------------------------------------------------------------------------------

TEST(SignalBars, ThresholdsAndUnparsableTexts) {
    const std::string four = "▂▄▆█", three = "▂▄▆", two = "▂▄", one = "▂";
    // Four bars from -49 up, three from -50 to -66, two from -67 to -79, one from -80 down. The
    // whole text must be a signed 32-bit number; a blank, a stray letter, a doubled sign or an
    // overflow makes it unparsable, and that shows four bars.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"-49", four},  {"-50", three}, {"-66", three}, {"-67", two},          {"-79", two},
        {"-80", one},   {"-2147483648", one},           {"+5", four},          {"0", four},
        {"abc", four},  {"", four},     {" -80", four}, {"-80 ", four},        {"-", four},
        {"+", four},    {"--80", four}, {"-8o", four},  {"-2147483649", four}, {"2147483648", four},
    };
    for (const auto& [signal, bars] : cases) EXPECT_EQ(signal_bars(signal), bars) << '"' << signal << '"';
    // The lowest value is the delicate one: its digits, 2147483648, do not fit a positive int32,
    // so a parser that reads the digits first and negates afterwards in 32 bits would overflow.
    EXPECT_EQ(parse_signal("-2147483648"), std::optional<std::int32_t>(INT32_MIN));
    EXPECT_EQ(parse_signal("+2147483647"), std::optional<std::int32_t>(INT32_MAX));
    EXPECT_FALSE(parse_signal("2147483648"));
}

TEST(SignalBars, ScanStrengthIsReadOnTheDbmScale) {
    const std::string four = "▂▄▆█", three = "▂▄▆", two = "▂▄", one = "▂";
    // nmcli's 0 to 100 strength has its own edges: 85, 56 and 35 are the lowest values for four,
    // three and two bars. Values outside that range are read as in signal_bars, so -70 gives two
    // bars and -85 one. The unparsable " 70" gets four bars although "70" gets three.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"100", four}, {"85", four}, {"84", three}, {"70", three}, {"56", three}, {"55", two},
        {"35", two},   {"34", one},  {"0", one},    {"101", four}, {"-45", four}, {"-70", two},
        {"-85", one},  {" 70", four}, {"n/a", four},
    };
    for (const auto& [signal, bars] : cases) EXPECT_EQ(scan_signal_bars(signal), bars) << '"' << signal << '"';
}

// ---------------------------------------------------------------------------------------
// Command lines
// ---------------------------------------------------------------------------------------

TEST(ConnectArgs, NamesNmcliWouldMisreadGoByTheAccessPoint) {
    struct Case {
        const char* ssid;
        bool misread;
    };
    // Two shapes are misread: one or two dashes followed by "a", "as" or "ask", and six groups of
    // one or two hex digits joined by colons or dashes. The near misses mark the edges: three
    // dashes, a capital A, extra letters, five or seven groups, a three-digit group, a non-hex
    // digit and twelve digits without separators.
    const std::vector<Case> cases = {
        {"-a", true},          {"-as", true},          {"-ask", true},         {"--a", true},
        {"--ask", true},       {"aa:bb:cc:dd:ee:ff", true}, {"0:1:2:3:4:5", true}, {"AA-BB-CC-DD-EE-FF", true},
        {"-", false},          {"--", false},          {"---a", false},        {"-A", false},
        {"-aa", false},        {"-askx", false},       {"ask", false},         {"-h", false},
        {"help", false},       {"password", false},    {"001122334455", false}, {"aa:bb:cc:dd:ee", false},
        {"aa:bb:cc:dd:ee:ff:00", false}, {"aaa:bb:cc:dd:ee:ff", false}, {"gg:bb:cc:dd:ee:ff", false},
        {"Kestrel", false},
    };
    for (const Case& c : cases) EXPECT_EQ(nmcli_misreads_ssid(c.ssid), c.misread) << c.ssid;

    using Args = std::vector<std::string>;
    EXPECT_EQ(connect_args(row("-a", false, false, "AA:BB:CC:DD:EE:01"), ""),
              (Args{"dev", "wifi", "connect", "AA:BB:CC:DD:EE:01"}));
    // Swapping the name for the address leaves the rest of the command as it was: the password of
    // a secured row still follows.
    EXPECT_EQ(connect_args(row("--ask", true, false, "AA:BB:CC:DD:EE:01"), "pw"),
              (Args{"dev", "wifi", "connect", "AA:BB:CC:DD:EE:01", "password", "pw"}));
    // Without a usable address the row cannot be named at all.
    EXPECT_FALSE(connect_args(row("-a", false), ""));
    // The address is checked too. Replacing "-a" with a bssid that is itself "-a" would hand nmcli
    // the very word it misreads.
    EXPECT_FALSE(connect_args(row("-a", false, false, "-a"), ""));
    // Ordinary names, also ones that look like keywords, go as they are.
    EXPECT_EQ(connect_args(row("password", false, false, "AA:BB:CC:DD:EE:01"), ""),
              (Args{"dev", "wifi", "connect", "password"}));
    // The untrimmed name is the one nmcli knows.
    WifiNetwork padded = row("padded", true);
    padded.raw_ssid = " padded ";
    EXPECT_EQ(connect_args(padded, "pw"), (Args{"dev", "wifi", "connect", " padded ", "password", "pw"}));
}

TEST(ScanCommand, ArgumentsAndFailures) {
    FakeNmcli nmcli;
    nmcli.result = exited(0, "Kestrel:70:WPA2:yes\nCafe:55::no\n");
    EXPECT_EQ(scan_networks(nmcli.runner()).size(), 2u);
    ASSERT_EQ(nmcli.calls.size(), 1u);
    EXPECT_EQ(nmcli.calls[0],
              (std::vector<std::string>{"-t", "-f", "SSID,SIGNAL,SECURITY,ACTIVE,BSSID", "dev", "wifi", "list"}));

    // The output holds a good row, yet the failed exit discards it. The status query does the
    // opposite and reads its lines whatever the exit code.
    nmcli.result = exited(10, "Kestrel:70:WPA2:yes\n");
    EXPECT_TRUE(scan_networks(nmcli.runner()).empty());
    nmcli.result = FakeNmcli::not_started("No such file or directory");
    EXPECT_TRUE(scan_networks(nmcli.runner()).empty());
    nmcli.result = exited(-1, "Kestrel:70:WPA2:yes\n");
    // An nmcli ended by a signal has no normal exit code; its partial listing is discarded in the
    // same way.
    nmcli.result.signal = 9;
    EXPECT_TRUE(scan_networks(nmcli.runner()).empty());
}

// ---------------------------------------------------------------------------------------
// Connect and its result lines
// ---------------------------------------------------------------------------------------

TEST(CommandText, TerminalControlIsDroppedAndTheTextTrimmed) {
    // A carriage return drops what stood before it on the line, as a terminal would overwrite it,
    // but in CR LF it is part of the line end and "Done." survives. Tabs and inner line feeds
    // stay, other control bytes go, and an unfinished sequence is dropped up to the end. The
    // literal "a\x1b" "cb" is split because \x1bcb would be read as one hex escape.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Device activated.\n", "Device activated."},
        {"\x1b[2K\rDevice 'wlan0' successfully activated with 'x'.\n", "Device 'wlan0' successfully activated with 'x'."},
        {"Connecting...\rDone.\r\n", "Done."},
        {"\x1b]0;title\x07ok", "ok"},
        {"a\x1b" "cb", "ab"},
        {"  line one\nline\ttwo\x01  \n", "line one\nline\ttwo"},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"\x1b[", ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(clean_command_text(in), out) << in;
}

TEST(ConnectWifi, ResultLinesAndPasswordRules) {
    FakeNmcli nmcli;
    using Args = std::vector<std::string>;

    // Success: the trimmed output after the name, with an em dash between.
    nmcli.result = exited(0, "Device activated.\n");
    ConnectResult r = connect_wifi(nmcli.runner(), row("Kestrel", true), "hunter22");
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.line, "Wi-Fi: Kestrel \u2014 Device activated.");
    EXPECT_EQ(nmcli.calls.back(), (Args{"dev", "wifi", "connect", "Kestrel", "password", "hunter22"}));

    // An open row never sends the password text; a secured row with an empty one sends none.
    connect_wifi(nmcli.runner(), row("Cafe", false), "hunter22");
    EXPECT_EQ(nmcli.calls.back(), (Args{"dev", "wifi", "connect", "Cafe"}));
    connect_wifi(nmcli.runner(), row("Lab", true), "");
    EXPECT_EQ(nmcli.calls.back(), (Args{"dev", "wifi", "connect", "Lab"}));

    // Failure: the trimmed error stream.
    nmcli.result = exited(10, "ignored\n", "  Error: No network with SSID 'Lab' found.\n");
    // Both streams are filled to show that a failure takes its text from standard error. The
    // second "Error:" in the line is nmcli's own wording after the page's prefix.
    r = connect_wifi(nmcli.runner(), row("Lab", true), "");
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.line, "Wi-Fi error: Error: No network with SSID 'Lab' found.");

    // nmcli could not be started.
    nmcli.result = FakeNmcli::not_started("No such file or directory");
    r = connect_wifi(nmcli.runner(), row("Lab", true), "");
    EXPECT_FALSE(r.success);
    // The extra "nmcli error: " marks a launch that failed, so it can be told from a message that
    // nmcli itself printed.
    EXPECT_EQ(r.line, "Wi-Fi error: nmcli error: No such file or directory");

    // A name that cannot be handed over safely is not run at all.
    const std::size_t before = nmcli.calls.size();
    // The row has no bssid, so connect_args finds nothing to put in place of "-a" and returns no
    // command. The unchanged call count proves that the refusal comes before the launch.
    r = connect_wifi(nmcli.runner(), row("-a", true), "pw");
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.line, "Wi-Fi error: nmcli would misread the network name \"-a\"");
    EXPECT_EQ(nmcli.calls.size(), before);
}

TEST(ConnectWifi, APasswordEchoedByNmcliNeverReachesTheLine) {
    const std::string sentinel = "S3ntinel-Wifi-Pw";
    FakeNmcli nmcli;
    // nmcli quotes an argument it cannot place, and that argument may be the password. The error
    // stream goes into the result line, so the text has to be masked on the way.
    nmcli.result = exited(2, "", "Error: invalid extra argument '" + sentinel + "'.\n");
    ConnectResult r = connect_wifi(nmcli.runner(), row("Lab", true), sentinel);
    EXPECT_EQ(r.line, "Wi-Fi error: Error: invalid extra argument '***'.");
    // A success takes its text from standard output, so the masking has to cover that path as
    // well.
    nmcli.result = exited(0, "Using " + sentinel + " for Lab\n");
    r = connect_wifi(nmcli.runner(), row("Lab", true), sentinel);
    EXPECT_EQ(r.line, "Wi-Fi: Lab \u2014 Using *** for Lab");
}
