/*
 * Produces made-up game servers and answers queries about them without a network. make_row derives
 * a whole row from its index alone, and make_servers and append_rows fill vectors with such rows
 * in chunks. Bases stores the starting state of many servers compactly: records sit in packed_,
 * plain IPv4 addresses are found through the hash table slots_, other addresses through the map
 * others_, and repeated texts and game kinds are stored once. DemoQuerier looks an address up in
 * its Bases, varies the stored state with a random generator guarded by mutex_, and waits as long
 * as the ping it reports.
 */
#include "demo/demo.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "model/list/chunks.h"
#include "model/list/ipv4.h"

namespace demo {

namespace {

constexpr const char* kGroups[] = {"lim1", "lim3", "lim4", "otp1", "clients"};
constexpr const char* kFirst[] = {"vantro", "DaridaRI",  "Carpathia", "VAVI",
                                  "Wild",   "Northside", "ProGaming", "Legends"};
constexpr const char* kMiddle[] = {"Public", "Deathmatch", "Zombie",     "Classic", "Pro",
                                   "Fun",    "Retro",      "Only Dust2", "AWP",     "Jailbreak"};
constexpr const char* kLast[] = {"#1",         "#2",         "[RO]",   "[EU]",        "| FastDL",
                                 "| 1000 FPS", "| VIP free", "| Rank", "| Since 2009"};
// Repeated values act as weights: 32 slots comes up in three of seven picks.
constexpr std::uint8_t kSlots[] = {12, 16, 20, 24, 32, 32, 32};
constexpr const char* kGoldSrcMaps[] = {"de_dust2", "de_inferno", "de_nuke",   "cs_assault",
                                        "de_train", "aim_map",    "awp_india", "zm_snow_volta",
                                        "fy_snow",  "de_aztec"};
constexpr const char* kSourceMaps[] = {"de_dust2", "de_mirage", "cs_office",   "de_overpass",
                                       "de_cache", "ctf_2fort", "pl_badwater", "koth_harvest"};
constexpr const char* kSourceGames[] = {"Counter-Strike: Source", "Team Fortress"};
constexpr const char* kSourceFolders[] = {"cstrike", "tf"};
constexpr const char* kCountries[] = {"de", "ro", "nl", "fr", "us", "ro", "ro", "de"};

// Needs u in [0, 1): with 5 entries, 0.99 gives index 4, while 1.0 would read past the end. Both
// generators in this file keep to that range.
template <typename T, std::size_t N>
const T& pick(const T (&table)[N], double u) {
  return table[static_cast<std::size_t>(std::floor(static_cast<double>(N) * u))];
}

// Mulberry32 seeded with i + 1; draw k uses state (i + 1) + k · 0x6D2B79F5.
class RowStream {
 public:
  explicit RowStream(std::uint32_t index) : seed_(index + 1) {}
  double next() {
    ++k_;
    std::uint32_t t = seed_ + k_ * 0x6D2B79F5u;
    t = (t ^ (t >> 15)) * (t | 1u);
    t = t ^ (t + (t ^ (t >> 7)) * (t | 61u));
    // Dividing a 32-bit value by 2^32 keeps the result below 1, as pick requires.
    return static_cast<double>(t ^ (t >> 14)) / 4294967296.0;
  }

 private:
  std::uint32_t seed_;
  std::uint32_t k_ = 0;
};

}  // namespace

// The same index gives the same row. The values depend on the order of the draws, so adding,
// removing or moving one changes everything drawn after it in the row.
Row make_row(std::uint32_t i) {
  RowStream draw(i);
  const auto engine =
      draw.next() < 0.8 ? qlm_core::a2s::Engine::GoldSrc : qlm_core::a2s::Engine::Source;
  const bool goldsrc = engine == qlm_core::a2s::Engine::GoldSrc;
  Row row;
  row.entry = model::server::Entry::make(
      fmt::format("10.{}.{}.{}:{}", (i >> 16) & 255, (i >> 8) & 255, i & 255, 27015 + (i & 3)),
      engine);
  row.entry.demo = true;
  if (draw.next() < 0.6) row.entry.group = pick(kGroups, draw.next());
  row.country = kCountries[i % 8];

  qlm_core::a2s::ServerInfo info;
  const std::uint8_t slots = pick(kSlots, draw.next());
  // Multiplying by slots + 1 makes a full server possible: with 32 slots, 33 * 0.99 rounds down to
  // 32.
  const auto players = static_cast<std::uint32_t>(std::floor((slots + 1) * draw.next()));
  // The three draws are separate statements because C++ leaves the order of function arguments
  // open, which would make the name depend on the compiler.
  const char* first = pick(kFirst, draw.next());
  const char* middle = pick(kMiddle, draw.next());
  const char* last = pick(kLast, draw.next());
  info.name = fmt::format("{} {} {}", first, middle, last);
  info.map = goldsrc ? pick(kGoldSrcMaps, draw.next()) : pick(kSourceMaps, draw.next());
  if (goldsrc) {
    info.game = "Counter-Strike";
    info.folder = "cstrike";
  } else {
    info.game = pick(kSourceGames, draw.next());
    info.folder = pick(kSourceFolders, draw.next());
  }
  std::uint8_t bots = 0;
  if (draw.next() < 0.2) bots = static_cast<std::uint8_t>(std::floor(4 * draw.next()));
  info.password = draw.next() < 0.08;
  info.vac = draw.next() < 0.7;
  info.environment = draw.next() >= 0.85 ? "windows" : "linux";
  const bool failed = draw.next() < 0.07;
  const double base = 8 + 120 * draw.next();
  model::server::Histories histories;
  histories.reserve(model::server::Live::kHistory);
  double last_ping = 0;
  for (int j = 0; j < 30; ++j) {
    // Each sample lies between about 5 below and 13 above base, rounded to a whole number. As base
    // is at least 8, the ping cannot fall below 3.
    last_ping = std::floor(base + 18 * (draw.next() - 0.3) + 0.5);
    histories.push_ping(last_ping);
  }
  for (int k = 0; k < 29; ++k) {
    // The count swings around the current players by a sine wave of up to 3 and noise of up to 1,
    // and is clamped to 0..slots before the narrowing cast.
    double v = std::floor(2 * (draw.next() - 0.5) + 3 * std::sin((i + k) / 4.0) + players + 0.5);
    v = std::clamp(v, 0.0, static_cast<double>(slots));
    histories.push_player_count(static_cast<std::uint8_t>(v));
  }
  // The current count comes last, making 30 samples like the pings, so the history ends at the
  // value the row shows.
  histories.push_player_count(static_cast<std::uint8_t>(players));

  // A failed row keeps its entry and country but drops the info and histories made above.
  if (failed) {
    row.live.status = model::server::Failed{"timeout", {}, 0};
    return row;
  }
  info.version = goldsrc ? "1.1.2.7/Stdio" : "7882296";
  info.app_id = goldsrc ? 10 : 240;
  info.players = static_cast<std::uint8_t>(players);
  info.max_players = slots;
  info.bots = bots;
  row.live.status = model::server::Answered{std::move(info), last_ping, 0};
  row.live.histories = std::move(histories);
  return row;
}

// Turns text into a row count, with 0 for null, blank, non-numeric, negative or non-finite input.
// " 250 " gives 250, "1e3" gives 1000, "2.9" gives 2 and "12x" gives 0.
std::uint32_t parse_row_count(const char* value) {
  if (!value) return 0;
  std::string_view text(value);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  if (text.empty()) return 0;
  // strtod needs a terminated string, and the trimmed view may end before the original does.
  std::string copy(text);
  char* end = nullptr;
  const double v = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return 0;
  if (!std::isfinite(v) || !(v > 0)) return 0;
  // The limit is applied while the value is still a double, since converting one too large for 32
  // bits is undefined.
  return static_cast<std::uint32_t>(std::min<double>(std::floor(v), kMaxRows));
}

std::uint32_t row_count() {
  return parse_row_count(std::getenv("QLM_DEMO_ROWS"));
}

std::vector<Row> make_servers(std::uint32_t n) {
  std::vector<Row> rows(n);
  model::list::for_each_chunk(n, [&rows](std::size_t begin, std::size_t end) {
    // The vector has its full size beforehand and an index writes only its own row, so the result
    // does not depend on the order of the chunks.
    for (std::size_t i = begin; i < end; ++i) rows[i] = make_row(static_cast<std::uint32_t>(i));
  });
  return rows;
}

void append_rows(std::uint32_t n, std::vector<model::server::Entry>& entries,
                 std::vector<model::server::Live>& live,
                 std::vector<std::optional<std::string>>& countries) {
  // The three vectors must have equal lengths on entry, because base comes from entries alone and
  // one index stands for the same server in all three. Row numbers start at 0 whatever base is.
  const std::size_t base = entries.size();
  entries.resize(base + n);
  live.resize(base + n);
  countries.resize(base + n);
  model::list::for_each_chunk(n, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      Row row = make_row(static_cast<std::uint32_t>(i));
      entries[base + i] = std::move(row.entry);
      live[base + i] = std::move(row.live);
      countries[base + i] = std::move(row.country);
    }
  });
}

namespace {

// The number and port of a plain dotted IPv4 address ("192.0.2.1:27015": no leading zeros, no
// sign), which has exactly one text; none for any other address.
std::optional<std::pair<std::uint32_t, std::uint16_t>> ipv4_key(std::string_view address) {
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto ip = model::list::parse_ipv4(address.substr(0, colon));
  const std::string_view port_text = address.substr(colon + 1);
  // A port such as "027015" is refused here because it would share a key with "27015"; such
  // addresses are kept by their text instead.
  if (!ip || port_text.empty() || (port_text.size() > 1 && port_text.front() == '0') ||
      port_text.front() == '+') {
    return std::nullopt;
  }
  const auto port = model::list::parse_unsigned(port_text, 65535);
  if (!port) return std::nullopt;
  return std::pair{*ip, static_cast<std::uint16_t>(*port)};
}

std::size_t key_hash(std::uint32_t ip, std::uint16_t port) {
  // A 64-bit mix: demo addresses differ in their low bits only.
  std::uint64_t x = (static_cast<std::uint64_t>(ip) << 16) | port;
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  // Callers use only the low bits, so the high bits, where the multiplication spreads differences,
  // are folded down into them.
  x ^= x >> 33;
  return static_cast<std::size_t>(x);
}

}  // namespace

Bases::Bases(std::initializer_list<std::pair<std::string, std::optional<Base>>> bases) {
  reserve(bases.size());
  // If an address is listed twice, the first entry wins, since add ignores known addresses.
  for (const auto& [address, base] : bases) add(address, base);
}

void Bases::reserve(std::size_t n) {
  packed_.reserve(n);
  // The table size is a power of two, so a mask can replace the modulo, and at least twice n, so
  // probing stays short: n = 100 gives 256 slots.
  const std::size_t want = std::bit_ceil(std::max<std::size_t>(16, n * 2));
  if (want <= slots_.size()) return;
  slots_.assign(want, 0);
  // A record's position depends on the table size, so after growing, the records are placed again
  // from packed_.
  for (std::size_t i = 0; i < packed_.size(); ++i) place(i);
}

// Enters a record into the first free slot from its hash position onward, wrapping at the end.
// slots_ must already have a free slot, or the search would not stop.
void Bases::place(std::size_t record) {
  const Packed& p = packed_[record];
  if (p.by_text) return;
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = key_hash(p.ip, p.port) & mask;
  while (slots_[at] != 0) at = (at + 1) & mask;
  // Slots hold the record index plus one, leaving 0 to mean empty.
  slots_[at] = static_cast<std::uint32_t>(record + 1);
}

// Returns an index into packed_, not a position in slots_, for both kinds of address.
std::optional<std::size_t> Bases::find_slot(std::string_view address) const {
  const auto key = ipv4_key(address);
  if (!key) {
    auto it = others_.find(std::string(address));
    if (it == others_.end()) return std::nullopt;
    return it->second;
  }
  if (slots_.empty()) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  // The loop ends because insert keeps at least half of the slots empty, so a missing address soon
  // meets a 0.
  for (std::size_t at = key_hash(key->first, key->second) & mask;; at = (at + 1) & mask) {
    const std::uint32_t slot = slots_[at];
    if (slot == 0) return std::nullopt;
    const Packed& p = packed_[slot - 1];
    if (p.ip == key->first && p.port == key->second) return slot - 1;
  }
}

// Adds a blank record, or returns null if the address is already known, even without a base. The
// pointer holds only until packed_ next grows, so the caller must fill the record before inserting
// another.
Bases::Packed* Bases::insert(std::string_view address) {
  if (find_slot(address)) return nullptr;
  const auto key = ipv4_key(address);
  // Growing comes before the new record is appended: reserve places everything in packed_ again,
  // so the record would otherwise get two slots.
  if (key && (packed_.size() + 1) * 2 > slots_.size()) {
    reserve(std::max<std::size_t>(16, packed_.size() * 2));
  }
  Packed& p = packed_.emplace_back();
  const std::size_t record = packed_.size() - 1;
  if (key) {
    p.ip = key->first;
    p.port = key->second;
    place(record);
  } else {
    p.by_text = true;
    others_.emplace(std::string(address), static_cast<std::uint32_t>(record));
  }
  return &p;
}

// Ids are indexes into texts_: the first text gets 0, the next new one 1, and a repeat of the
// first gets 0 again.
std::uint32_t Bases::intern(const std::string& text) {
  if (auto it = text_ids_.find(text); it != text_ids_.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(texts_.size());
  texts_.push_back(text);
  text_ids_.emplace(texts_.back(), id);
  return id;
}

std::uint32_t Bases::kind_of(const Kind& kind) {
  const auto key = std::tuple{kind.game,
                              kind.folder,
                              kind.version,
                              kind.app_id,
                              reinterpret_cast<std::uintptr_t>(kind.environment),
                              kind.engine};
  // The size of kinds_ is the id a new kind will have; for a known kind emplace leaves the old id
  // in place and nothing is pushed.
  const auto [it, added] = kind_ids_.emplace(key, static_cast<std::uint32_t>(kinds_.size()));
  if (added) kinds_.push_back(kind);
  return it->second;
}

void Bases::add(std::string_view address, const std::optional<Base>& base) {
  if (base) {
    add(address, base->info, base->ping_ms, base->engine);
  } else {
    // The address is remembered without a base, so find returns nothing for it and a query times
    // out.
    insert(address);
  }
}

void Bases::add(std::string_view address, const qlm_core::a2s::ServerInfo& info, double ping_ms,
                qlm_core::a2s::Engine engine) {
  Packed* p = insert(address);
  if (!p) return;
  p->has_base = true;
  p->ping_ms = ping_ms;
  p->name = intern(info.name);
  p->map = intern(info.map);
  p->kind = kind_of({intern(info.game), intern(info.folder), intern(info.version), info.app_id,
                     info.environment, engine});
  p->players = info.players;
  p->max_players = info.max_players;
  p->bots = info.bots;
  p->password = info.password;
  p->vac = info.vac;
}

std::optional<Base> Bases::find(std::string_view address) const {
  auto i = find_slot(address);
  // An unknown address and one without a base look the same to the caller.
  if (!i || !packed_[*i].has_base) return std::nullopt;
  const Packed& p = packed_[*i];
  const Kind& kind = kinds_[p.kind];
  Base base;
  base.info.name = texts_[p.name];
  base.info.map = texts_[p.map];
  base.info.game = texts_[kind.game];
  base.info.folder = texts_[kind.folder];
  base.info.version = texts_[kind.version];
  base.info.environment = kind.environment;
  base.info.app_id = kind.app_id;
  base.info.password = p.password;
  base.info.vac = p.vac;
  base.info.players = p.players;
  base.info.max_players = p.max_players;
  base.info.bots = p.bots;
  base.ping_ms = p.ping_ms;
  base.engine = kind.engine;
  return base;
}

std::shared_ptr<DemoQuerier> DemoQuerier::make(Bases bases) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  // Setting the lowest bit keeps the seed from being zero, a state this generator could not leave.
  const std::uint64_t seed = nanos < 0 ? 1 : (static_cast<std::uint64_t>(nanos) | 1u);
  return std::make_shared<DemoQuerier>(std::move(bases), seed);
}

DemoQuerier::DemoQuerier(Bases bases, std::uint64_t seed)
    : bases_(std::move(bases)), state_(seed) {}

// xorshift64*: one step of the generator, as a number in [0, 1).
double DemoQuerier::step() {
  // Reads and writes state_, so the caller must hold mutex_. The top 53 bits of the product,
  // divided by 2^53, fit a double exactly and stay below 1.
  std::uint64_t x = state_;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  state_ = x;
  return static_cast<double>((x * 0x2545F4914F6CDD1DULL) >> 11) / 9007199254740992.0;
}

qlm_core::a2s::InfoAnswer DemoQuerier::next_answer(const Base& base) {
  double a = 0;
  int d = 0;
  std::optional<const char*> new_map;
  {
    // One lock covers the whole group of draws, so concurrent queries do not interleave theirs;
    // the work on the copied info needs no lock.
    std::lock_guard lock(mutex_);
    a = step();
    // In three of ten answers the player count moves by -2 to 2: a draw of 0 gives floor(-1.5) =
    // -2, and one of 0.99 gives 2.
    if (step() < 0.3) d = static_cast<int>(std::floor((step() - 0.5) * 4 + 0.5));
    if (step() < 0.03) {
      const double u = step();
      new_map = base.engine == qlm_core::a2s::Engine::GoldSrc ? pick(kGoldSrcMaps, u)
                                                              : pick(kSourceMaps, u);
    }
  }
  // Changes start from the stored base each time and are not written back, so a new map or player
  // change lasts for one answer.
  qlm_core::a2s::ServerInfo info = base.info;
  const int limit = std::min<int>(info.max_players, 255);
  info.players =
      static_cast<std::uint8_t>(std::clamp(static_cast<int>(info.players) + d, 0, limit));
  if (new_map) info.map = *new_map;
  // The ping varies by up to 6 ms around the base and is at least 1: a base of 40 with a = 0.75
  // gives 43.
  const double ping = std::max(1.0, std::floor(base.ping_ms + (a - 0.5) * 12 + 0.5));
  return {std::move(info), ping};
}

// The address is taken by value so that the coroutine owns it across its waits. The engine
// argument is ignored; the stored base decides.
asio::awaitable<services::query::QueryResult> DemoQuerier::query(std::string address,
                                                                 qlm_core::a2s::Engine) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const std::optional<Base> base = bases_.find(address);
  if (!base) {
    timer.expires_after(std::chrono::milliseconds(static_cast<long>(1000 * time_scale_)));
    co_await timer.async_wait(asio::use_awaitable);
    co_return std::string("timeout");
  }
  auto answer = next_answer(*base);
  // The wait matches the reported ping, scaled by time_scale_: 43 ms at a scale of 0.5 waits 21
  // ms, as the fraction is cut off.
  timer.expires_after(
      std::chrono::milliseconds(static_cast<long>(std::floor(answer.ping_ms) * time_scale_)));
  co_await timer.async_wait(asio::use_awaitable);
  co_return std::move(answer);
}

}  // namespace demo
