#pragma once
// Pieces of the unattended run that are plain functions.
#include <string>

#include "autoinstall/answer_file.h"
#include "jobs/builders.h"

namespace autoinstall {

// "\r  Progress: [====    ...] 5%" for a fraction of finished jobs.
std::string progress_line(float fraction);
// The worker's settings: the answers plus the fixed values of the unattended mode.
InstallSettings settings_from_answers(const AnswerFile& answers, bool demo);
// Why a demo run must not use this target root (an installed system, a mount point), or "".
std::string demo_target_refusal(const std::string& target);

}  // namespace autoinstall
