#pragma once
// The execution page's logic without drawing: the request an attempt makes of the state, and
// how the page turns the run's messages into log, progress, the finished mark and the error
// screen. The attempt itself, checks and queue, is the installation's own (jobs/attempt.h).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/global_state.h"
#include "jobs/attempt.h"
#include "jobs/channel.h"
#include "jobs/job.h"
#include "pages/execution/error_screen.h"

// =======================================================================================
// The attempt: the request the state makes, handed to the attempt's thread alone
// =======================================================================================

// One attempt as the window starts it: the request made of the state (on the window thread,
// a copy of what the installation needs and nothing else: no disk list, confirmations,
// Wi-Fi password, proxies, log, page index or branding) and the sending end of its channel.
struct WindowAttempt {
    InstallRequest request;
    UiSender ui;
};

// "tr_TR.UTF-8" for the interface language "tr", "en_US.UTF-8" for every other.
std::string install_locale(std::string_view language);

// The request of the state: the window's target root (/mnt), the source found for it, the
// answers of every page, the firmware, and the automatic plan or the manual layout of the
// chosen disk; without one, the reason the attempt ends with before any job.
InstallRequest window_request(const GlobalState& state, sys::Firmware firmware);

// How the window has its attempts made: a demo installs into a scratch directory below
// `demo_scratch_parent`, removed when the program ends.
AttemptOptions window_attempt_options(std::string demo_scratch_parent, sys::MachineRoots machine = {});

// =======================================================================================
// Collecting the run's messages on the window thread
// =======================================================================================

// An error screen for a failed attempt, with its own copy of the log as it is now.
ErrorScreen make_error_screen(std::string message, const std::vector<std::string>& log);

// Takes every message waiting on `receiver` without blocking and applies it: Log appends to
// the state's log, Progress sets the progress, Done sets progress 1 and `finished`, Error makes
// a new error screen; a channel found closed before Done or an error makes the screen for a
// thread that ended unexpectedly. Messages after Done or Error in the same call still apply.
// Returns true when the channel was found closed.
bool drain_messages(Receiver<InstallMessage>& receiver, GlobalState& state, bool& finished,
                    std::optional<ErrorScreen>& error);

// =======================================================================================
// Numbers and colours the page draws with
// =======================================================================================

// The progress as a whole percentage, to the nearest, ties to even (0.125 -> 12, 0.375 -> 38).
long progress_percent(float progress);

// Height the upper region (heading and slideshow) is offered: max(0.45 H, 280).
float upper_region_height(float page_height);
// The log's greatest height: max(H - S - 50 - 80, 100), with 60 in place of 80 once finished.
float log_max_height(float page_height, float upper_height, bool finished);

// The execution log's colour of a line, 0xRRGGBB, by its first three bytes.
std::uint32_t execution_log_colour(std::string_view line);
