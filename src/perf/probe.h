#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace perf {

using Clock = std::chrono::steady_clock;

inline constexpr double kFrameBudgetMs = 1000.0 / 240.0;

// One measuring period: frame intervals, frame times and draw times in milliseconds.
struct Samples {
  std::vector<double> intervals;
  std::vector<double> frames;
  std::vector<double> draws;
  Clock::time_point start;
  double cpu_start = 0;
};

// {"n":…,"p50":…,"p90":…,"p99":…,"max":…} of a list of milliseconds.
std::string stats_json(std::vector<double> values);
// User plus system CPU seconds of the process.
double cpu_seconds();
// Peak resident set size in MiB.
double rss_max_mb();
// On when QLM_LOG_ROUNDS is exactly "1"; read once.
bool log_rounds();

// The frame-timing probe of the main window. Off (every call returns at once) unless it has
// a perf file; records go to that file as JSON lines the moment they are made.
class Probe {
 public:
  // Reads QLM_PERF_FILE: unset or empty leaves the probe off.
  static Probe from_env(Clock::time_point program_start);
  // With a file the perf file and its control file are created empty.
  Probe(Clock::time_point program_start, std::optional<std::string> file);

  bool on() const { return file_.has_value(); }
  const std::optional<std::string>& file() const { return file_; }
  std::string control_file() const { return file_ ? *file_ + ".ctl" : std::string(); }

  void frame_start();
  // The paint step: the time from the frame start to the end of painting.
  void frame_painted();
  void frame_end();
  bool has_frame_start() const { return frame_start_.has_value(); }

  void flush_tick();
  void mark(std::string name);
  void end();
  std::string record(std::string_view type, const std::optional<std::string>& name,
                     const Samples& samples) const;
  void write_line(std::string_view text) const;

  // Bytes of the control file already consumed.
  std::uint64_t& control_offset() { return control_offset_; }
  bool first_frame_written() const { return first_frame_written_; }

 private:
  Samples fresh() const;

  std::optional<std::string> file_;
  Clock::time_point program_start_;
  Samples tick_;
  std::optional<std::pair<std::string, Samples>> segment_;
  std::optional<Clock::time_point> frame_start_;
  std::optional<Clock::time_point> last_frame_start_;
  std::optional<double> pending_draw_;
  std::uint64_t control_offset_ = 0;
  bool first_frame_written_ = false;
};

}  // namespace perf
