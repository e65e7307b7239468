/*
 * Widens the kernel's RAM count to 64 bits before scaling by mem_unit.
 */
#include "sys/meminfo.h"

#include <sys/sysinfo.h>

namespace sys {
std::uint64_t total_memory_bytes() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return 0;
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}
}  // namespace sys
