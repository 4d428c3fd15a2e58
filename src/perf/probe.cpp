/*
 * Measures frame times, CPU and memory use and appends them as JSON lines to a file named by the
 * environment. Samples go into two sets at once: a running tick, which flush_tick writes and
 * replaces, and an optional named segment lasting from mark to end. A frame is reported as start,
 * painted, end; an end without a start is ignored. Without a file nothing is recorded or written.
 */
#include "perf/probe.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

namespace perf {

namespace {

double ms_between(Clock::time_point from, Clock::time_point to) {
  // Reversed times count as zero rather than as a negative duration.
  if (to < from) return 0;
  return std::chrono::duration<double, std::milli>(to - from).count();
}

std::int64_t epoch_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void truncate_file(const std::string& path) {
  std::ofstream(path, std::ios::trunc);
}

}  // namespace

// Takes a copy because it sorts. A percentile is the element at floor(q * n), without
// interpolation: for 1, 2, 3, 4 the p50 is index 2, so 3.00, and the p90 is index floor(3.6) = 3,
// so 4.00.
std::string stats_json(std::vector<double> values) {
  if (values.empty()) return R"({"n":0,"p50":0.00,"p90":0.00,"p99":0.00,"max":0.00})";
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  auto at = [&](double q) {
    return values[std::min(static_cast<std::size_t>(std::floor(q * static_cast<double>(n))),
                           n - 1)];
  };
  return fmt::format(R"({{"n":{},"p50":{:.2f},"p90":{:.2f},"p99":{:.2f},"max":{:.2f}}})", n,
                     at(0.5), at(0.9), at(0.99), values.back());
}

// User plus kernel time of the whole process, summed over its threads.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// This is the peak since the process began, so it does not fall from one record to the next.
double rss_max_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0 / 1048576.0;  // ru_maxrss is in KiB
}

bool log_rounds() {
  static const bool on = [] {
    const char* value = std::getenv("QLM_LOG_ROUNDS");
    return value && std::string_view(value) == "1";
  }();
  return on;
}

Probe Probe::from_env(Clock::time_point program_start) {
  const char* value = std::getenv("QLM_PERF_FILE");
  std::optional<std::string> file;
  // An empty variable counts as unset and leaves the probe off.
  if (value && *value) file = value;
  return Probe(program_start, std::move(file));
}

Probe::Probe(Clock::time_point program_start, std::optional<std::string> file)
    : file_(std::move(file)), program_start_(program_start) {
  if (!file_) return;
  // Both files start empty, so neither results nor commands of an earlier run carry over.
  truncate_file(*file_);
  truncate_file(control_file());
  tick_ = fresh();
}

Samples Probe::fresh() const {
  Samples samples;
  samples.start = Clock::now();
  samples.cpu_start = cpu_seconds();
  return samples;
}

void Probe::frame_start() {
  if (!file_) return;
  const auto now = Clock::now();
  // Intervals run from start to start, so the very first frame gives none. The last start survives
  // a flush or a mark, so the first interval of a new set can reach back to before that set began.
  if (last_frame_start_) {
    const double interval = ms_between(*last_frame_start_, now);
    tick_.intervals.push_back(interval);
    if (segment_) segment_->second.intervals.push_back(interval);
  }
  last_frame_start_ = now;
  frame_start_ = now;
}

void Probe::frame_painted() {
  // Only kept until the frame ends; a second paint in the same frame replaces the first.
  if (frame_start_) pending_draw_ = ms_between(*frame_start_, Clock::now());
}

void Probe::frame_end() {
  if (!file_ || !frame_start_) return;
  const auto start = *frame_start_;
  frame_start_.reset();
  const double frame = ms_between(start, Clock::now());
  // A frame that reported no paint counts its full time as draw time, which keeps draws and frames
  // equal in number.
  const double draw = pending_draw_.value_or(frame);
  pending_draw_.reset();
  tick_.frames.push_back(frame);
  tick_.draws.push_back(draw);
  if (segment_) {
    segment_->second.frames.push_back(frame);
    segment_->second.draws.push_back(draw);
  }
  if (!first_frame_written_) {
    first_frame_written_ = true;
    const std::int64_t epoch = epoch_ms();
    const double since = ms_between(program_start_, Clock::now());
    write_line(
        fmt::format(R"({{"type":"firstFrame","sinceMainMs":{:.1f},"epochMs":{},"frameMs":{:.2f}}})",
                    since, epoch, frame));
  }
}

void Probe::flush_tick() {
  if (!file_) return;
  // The new set starts before the old one is written, so the cost of writing falls into the new
  // tick.
  Samples old = std::exchange(tick_, fresh());
  write_line(record("tick", std::nullopt, old));
}

void Probe::mark(std::string name) {
  if (!file_) return;
  // A segment still open is written out before the new one takes its place.
  end();
  segment_.emplace(std::move(name), fresh());
}

void Probe::end() {
  if (!file_ || !segment_) return;
  auto segment = std::move(*segment_);
  segment_.reset();
  write_line(record("segment", segment.first, segment.second));
}

std::string Probe::record(std::string_view type, const std::optional<std::string>& name,
                          const Samples& s) const {
  // The floor of one millisecond keeps the divisions below away from zero.
  const double seconds =
      std::max(0.001, std::chrono::duration<double>(Clock::now() - s.start).count());
  // Relative to one core: 0.5 CPU seconds within 0.25 seconds give 200.
  const double cpu = (cpu_seconds() - s.cpu_start) / seconds * 100.0;
  std::uint64_t over = 0;
  std::uint64_t missed = 0;
  for (double f : s.frames) {
    if (f > kFrameBudgetMs) ++over;
    // Counts the budgets a frame used beyond its first: 2.5 budgets round up to 3 and give 2,
    // exactly one gives 0. The clamp stops a zero-length frame from turning -1 into an unsigned
    // value.
    missed += static_cast<std::uint64_t>(std::max(0.0, std::ceil(f / kFrameBudgetMs) - 1.0));
  }
  const std::int64_t t = epoch_ms();
  const std::string interval = stats_json(s.intervals);
  const std::string frame = stats_json(s.frames);
  const std::string draw = stats_json(s.draws);
  const double rss = rss_max_mb();
  std::string out = fmt::format(R"({{"type":"{}")", type);
  // dump() adds the quotes and escapes the name, which is free text.
  if (name) out += fmt::format(R"(,"name":{})", nlohmann::json(*name).dump());
  out += fmt::format(
      R"(,"t":{},"ms":{:.0f},"frames":{},"fps":{:.1f},"interval":{},"frameMs":{},"drawMs":{},"overBudget":{},"missedVsyncs":{},"cpu":{:.1f},"rssMaxMb":{:.1f}}})",
      t, seconds * 1000.0, s.frames.size(), static_cast<double>(s.frames.size()) / seconds,
      interval, frame, draw, over, missed, cpu, rss);
  return out;
}

void Probe::write_line(std::string_view text) const {
  if (!file_) return;
  // The file is opened anew for each line, and a failed open drops that line without disturbing
  // the caller.
  const int fd = ::open(file_->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  std::string line(text);
  line += '\n';
  [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace perf
