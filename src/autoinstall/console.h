#pragma once
// Pieces of the unattended run that are plain functions.
#include <string>

namespace autoinstall {

// "\r  Progress: [====    ...] 5%" for a fraction of finished jobs.
std::string progress_line(float fraction);

}  // namespace autoinstall
