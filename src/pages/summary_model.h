#pragma once
// The summary page's rows as plain functions over GlobalState, translated when asked.
#include <cstdint>
#include <string>
#include <vector>

#include "installer/global_state.h"

// MiB as GiB with one decimal, ties to the even tenth: 1280 -> "1.2", 1792 -> "1.8".
std::string format_gb_tenths(std::uint64_t mb);
// "EFI 512MB  |  swap 4096MB  |  / 44.0GB  (GPT)", the EFI piece only when there is one.
std::string summary_plan_line(const PartitionPlan& plan);
// One "device  ➔  mount  (fs, size)" line per row, joined by line feeds.
std::string summary_partition_lines(const std::vector<CustomPartition>& rows);
// "2026-05-26 12:00 (NTP off)".
std::string summary_date_line(const GlobalState& state);

struct SummaryRow {
    std::string label;
    std::string value;
    bool operator==(const SummaryRow&) const = default;
};
// The table rows, translated now; 10 or 11 rows.
std::vector<SummaryRow> summary_rows(const GlobalState& state);
