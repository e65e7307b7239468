#pragma once
// Sums and products of sizes that saturate at the largest value instead of wrapping round to a
// small one: sizes come from disks and from the source's files, which can claim up to 8 EiB.
#include <cstdint>
#include <limits>

namespace sys {

inline constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

constexpr std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > kSaturated - b ? kSaturated : a + b; }
constexpr std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > kSaturated / b ? kSaturated : a * b;
}

}  // namespace sys
