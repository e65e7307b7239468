#pragma once
#include <cstdint>

namespace sys {
// The machine's total memory in bytes (the kernel's MemTotal), read afresh; 0 when unknown.
std::uint64_t total_memory_bytes();
}  // namespace sys
