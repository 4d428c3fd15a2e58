/*
 * Words the counts of a history import for the dialog: what a scan found, how far a running import
 * is, and how it ended. The functions keep no state between calls, and local_date alone also
 * depends on the process's time zone. scan_summary takes its date formatter as an argument, so its
 * wording can be produced without that dependency.
 */
#include "dialogs/qt_history/texts.h"

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dialogs/form.h"

namespace dialogs::qt_history {

namespace qt = qlm_core::history::qt;

namespace {

// Only exactly 1 takes the singular, so zero reads "0 rows".
std::string phrase(std::uint64_t n, const char* one, const char* many) {
  return fmt::format("{} {}", thousands(n), n == 1 ? one : many);
}

const char* kind_plural(qt::Kind kind) {
  switch (kind) {
    case qt::Kind::Latency:
      return "ping samples";
    case qt::Kind::Players:
      return "player counts";
    // A kind without a case of its own is also worded as map changes.
    default:
      return "map changes";
  }
}

}  // namespace

std::string local_date(std::int64_t t) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  // localtime_r fills the struct on this stack, where localtime would share one static buffer
  // between threads.
  localtime_r(&tt, &tm);
  return fmt::format("{} {} {}", tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900);
}

std::string scan_summary(const qt::Scan& scan,
                         const std::function<std::string(std::int64_t)>& date) {
  std::string range;
  // The range needs both ends; with either missing the sentence goes straight from the servers to
  // the size.
  if (scan.first && scan.last)
    range = fmt::format(", {} \u2013 {}", date(*scan.first), date(*scan.last));
  std::string size;
  // Units are decimal: 312,400,000 bytes give "312 MB" and 1,300,000,000 give "1.3 GB". A file of
  // 40,000 bytes would round to 0 and is raised to 1 MB.
  if (scan.bytes < 1000000000ull) {
    const auto mb =
        std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::round(scan.bytes / 1e6)));
    size = fmt::format("{} MB", mb);
  } else {
    size = fmt::format("{:.1f} GB", scan.bytes / 1e9);
  }
  return fmt::format("Found about {}, {} and {} for about {}{} ({}).",
                     phrase(scan.latency_rows, "ping sample", "ping samples"),
                     phrase(scan.player_rows, "player count", "player counts"),
                     phrase(scan.map_rows, "map change", "map changes"),
                     phrase(scan.servers, "server", "servers"), range, size);
}

std::pair<std::string, float> progress_text(const std::optional<qt::ImportProgress>& progress,
                                            bool stopping) {
  double fraction = 0;
  if (progress) {
    // The total is an estimate. It can be 0, which max turns into 1 to avoid dividing by zero, or
    // too low, which min caps so the bar never passes its end.
    fraction = std::min(1.0, static_cast<double>(progress->done) /
                                 static_cast<double>(std::max<std::uint64_t>(progress->total, 1)));
  }
  const auto f = static_cast<float>(fraction);
  // Stopping replaces the text but keeps the fraction, so the bar stays where it was.
  if (stopping) return {"Stopping after the current chunk\u2026", f};
  if (!progress) return {"Starting\u2026", f};
  // The percentage comes from the capped fraction while the counts stay raw: 1,050 of about 1,000
  // rows shows 100%.
  const auto percent = static_cast<long>(std::round(f * 100.0f));
  return {fmt::format("Reading {}\u2026 {} of about {} rows ({}%)", kind_plural(progress->kind),
                      thousands(progress->done), thousands(progress->total), percent),
          f};
}

std::string result_summary(const qt::ImportStats& s) {
  if (s.stopped) {
    return fmt::format(
        "Stopped after {}: {} and {} imported. Import again to continue where it stopped.",
        phrase(s.read, "row", "rows"), phrase(s.samples, "sample", "samples"),
        phrase(s.map_changes, "map change", "map changes"));
  }
  // "Nothing new" needs rows that were imported earlier; a file that yields nothing at all still
  // reports 0 samples and 0 map changes.
  if (s.samples != 0 || s.map_changes != 0 || s.already == 0) {
    return fmt::format("Imported {} and {} for {} in {:.1f} s.",
                       phrase(s.samples, "sample", "samples"),
                       phrase(s.map_changes, "map change", "map changes"),
                       phrase(s.servers, "server", "servers"), s.seconds);
  }
  return "Nothing new: everything in this file was imported before.";
}

std::string result_detail(const qt::ImportStats& s) {
  std::vector<std::string> parts;
  if (s.timeouts) {
    parts.push_back(phrase(s.timeouts, "timed-out ping", "timed-out pings") +
                    " (2000 ms in the old app) not counted as latency");
  }
  if (s.repeated_maps)
    parts.push_back(phrase(s.repeated_maps, "repeated map", "repeated maps") + " dropped");
  if (s.already) parts.push_back(phrase(s.already, "row", "rows") + " already imported earlier");
  if (s.skipped) {
    parts.push_back(phrase(s.skipped, "row", "rows") + " skipped (invalid or older than 400 days)");
  }
  if (parts.empty()) return {};
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? "; " : "") + parts[i];
  return text + ".";
}

}  // namespace dialogs::qt_history
