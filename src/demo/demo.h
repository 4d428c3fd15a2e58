#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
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

// The bases of a demo round by address; none for a row that times out. A round holds one
// for each of up to 100,000 rows while it runs, so the texts every row repeats (map, name,
// and the game, folder, version, environment, app id and engine together) are kept once, a
// dotted IPv4 address is kept as its number and port, and a base costs 32 bytes. Where an
// address is added twice, the first base counts.
class Bases {
 public:
  Bases() = default;
  Bases(std::initializer_list<std::pair<std::string, std::optional<Base>>> bases);
  // Moves keep the interned texts in place; a copy would not.
  Bases(Bases&&) = default;
  Bases& operator=(Bases&&) = default;
  Bases(const Bases&) = delete;
  Bases& operator=(const Bases&) = delete;

  void reserve(std::size_t n);
  void add(std::string_view address, const std::optional<Base>& base);
  void add(std::string_view address, const qlm_core::a2s::ServerInfo& info, double ping_ms,
           qlm_core::a2s::Engine engine);
  // Whether the address was added, and its base when it has one.
  bool contains(std::string_view address) const { return find_slot(address).has_value(); }
  std::optional<Base> find(std::string_view address) const;
  std::size_t size() const { return packed_.size(); }

 private:
  struct Packed {
    double ping_ms = 0;
    std::uint32_t name = 0, map = 0, kind = 0;
    // The address as number and port when it is a plain dotted IPv4 one (see ipv4_key).
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    std::uint8_t players = 0, max_players = 0, bots = 0;
    bool password : 1 = false;
    bool vac : 1 = false;
    bool has_base : 1 = false;
    bool by_text : 1 = false;  // found through others_, not by number and port
  };
  static_assert(sizeof(Packed) == 32);
  // What rows of one game share.
  struct Kind {
    std::uint32_t game = 0, folder = 0, version = 0, app_id = 0;
    const char* environment = nullptr;
    qlm_core::a2s::Engine engine = qlm_core::a2s::Engine::GoldSrc;
  };

  std::uint32_t intern(const std::string& text);
  std::uint32_t kind_of(const Kind& kind);
  std::optional<std::size_t> find_slot(std::string_view address) const;
  // Appends a record for the address unless the address is known; gives the record.
  Packed* insert(std::string_view address);
  void place(std::size_t record);

  std::vector<Packed> packed_;
  // Open addressing over the IPv4 records: record index + 1, 0 for an empty slot.
  std::vector<std::uint32_t> slots_;
  // The records of other addresses, by their text.
  std::unordered_map<std::string, std::uint32_t> others_;
  std::deque<std::string> texts_;                                 // stable: text_ids_ views them
  std::unordered_map<std::string_view, std::uint32_t> text_ids_;  // views into texts_
  std::vector<Kind> kinds_;
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uintptr_t,
                      qlm_core::a2s::Engine>,
           std::uint32_t>
      kind_ids_;
};

// Answers demo rows with a plausible next answer after a delay equal to its ping. It sends
// nothing: demo addresses never reach a socket.
class DemoQuerier final : public services::query::Querier {
 public:
  using Bases = demo::Bases;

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
