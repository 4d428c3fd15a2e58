#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/history/qt.h"

// The history import's texts: the file's summary, the progress line and the result.
namespace dialogs::qt_history {

// "Found about 1,204,331 ping samples, 250,112 player counts and 1 map change for about 37
// servers, 5 Jan 2026 – 6 Jan 2026 (312 MB)."
std::string scan_summary(const qlm_core::history::qt::Scan& scan,
                         const std::function<std::string(std::int64_t)>& date);
// "5 Jan 2026" in the local time zone.
std::string local_date(std::int64_t t);
// The progress line and the bar's fraction (0 to 1).
std::pair<std::string, float> progress_text(
    const std::optional<qlm_core::history::qt::ImportProgress>& progress, bool stopping);
std::string result_summary(const qlm_core::history::qt::ImportStats& stats);
// The counts not imported, joined with "; "; empty when there are none.
std::string result_detail(const qlm_core::history::qt::ImportStats& stats);

}  // namespace dialogs::qt_history
