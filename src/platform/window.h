#pragma once
#include <string>

namespace platform {

// Opens the window (SDL2 + OpenGL 3 + Dear ImGui), runs the application until it closes.
// Returns 0 on a normal close; on failure writes "Error: " + reason to stderr and returns 1.
int run_window(bool demo, const std::string& title);

}  // namespace platform
