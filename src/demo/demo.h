#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/server/entry.h"
#include "model/server/live.h"
#include "services/query/querier.h"

// Synthetic servers for showing, measuring and testing large lists without any network.
// Demo rows carry the entry's demo flag; nothing ever sends a datagram to their addresses.
namespace demo {

inline constexpr std::uint32_t kMaxRows = 100000;

// The number of demo rows from QLM_DEMO_ROWS (0 = off, at most 100000).
std::uint32_t row_count();
// The same rule applied to a text, for tests.
std::uint32_t parse_row_count(const char* value);

struct Row {
  model::server::Entry entry;
  model::server::Live live;
  std::string country;
};

// Rows 0 … n − 1, deterministic: the same n always gives the same rows.
std::vector<Row> make_servers(std::uint32_t n);
// Row i alone, as make_servers builds it: lists fill their own storage without a copy.
Row make_row(std::uint32_t i);
// Appends rows 0 … n − 1 to three parallel lists, straight into their storage. Large counts
// are built on several threads; the result is the same as make_row in order.
void append_rows(std::uint32_t n, std::vector<model::server::Entry>& entries,
                 std::vector<model::server::Live>& live,
                 std::vector<std::optional<std::string>>& countries);

// What a demo query starts from: the row's last answer and a base ping.
struct Base {
  qlm_core::a2s::ServerInfo info;
  double ping_ms = 0;
  qlm_core::a2s::Engine engine = qlm_core::a2s::Engine::GoldSrc;
};

// Answers demo rows with a plausible next answer after a delay equal to its ping. It sends
// nothing: demo addresses never reach a socket.
class DemoQuerier final : public services::query::Querier {
 public:
  using Bases = std::unordered_map<std::string, std::optional<Base>>;

  // Seeded from the wall clock; each round gets a new querier.
  static std::shared_ptr<DemoQuerier> make(Bases bases);
  DemoQuerier(Bases bases, std::uint64_t seed);

  asio::awaitable<services::query::QueryResult> query(std::string address,
                                                      qlm_core::a2s::Engine engine) override;

  // The answer and ping the next query of this base would give (draws from the generator).
  qlm_core::a2s::InfoAnswer next_answer(const Base& base);

  // Tests shorten the delays; 1.0 waits real time.
  void set_time_scale(double scale) { time_scale_ = scale; }

 private:
  double step();

  const Bases bases_;
  std::mutex mutex_;
  std::uint64_t state_;
  double time_scale_ = 1.0;
};

}  // namespace demo
