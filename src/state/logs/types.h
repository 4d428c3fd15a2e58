#pragma once

#include <asio/ip/address.hpp>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

// The log state's values: kept lines, prepared lines, events and the start report.
namespace state::logs {

enum class ListenerState : std::uint8_t { Off = 0, Starting, Listening, Stopping };

enum class LineKind : std::uint8_t {
  Other = 0,
  Say,
  SayTeam,
  Kill,
  Connected,
  Entered,
  Disconnected,
  Map
};

enum class ChatOrigin : std::uint8_t { Server = 0, Sent, Failed };

// One kept log line: the line's own time of day ("hh:mm:ss", empty without a stamp), the
// text after the stamp, cleaned for display, and its event kind.
struct LogRow {
  std::string time;
  std::string text;
  LineKind kind = LineKind::Other;
  bool operator==(const LogRow&) const = default;
};

// One kept chat line; `time` is local wall-clock time of receipt or of the own line's answer.
struct ChatLine {
  std::string time;
  std::string name;  // the player's, or "Console" / "Not sent" for own lines
  std::string text;
  ChatOrigin origin = ChatOrigin::Server;
  bool team = false;
  bool operator==(const ChatLine&) const = default;
};

// One received line prepared on the runtime for the state.
struct Ingest {
  std::string server;  // the address text the listener attributed the line to
  std::optional<ChatLine> chat;
  std::string time;
  std::string text;
  LineKind kind = LineKind::Other;
  bool operator==(const Ingest&) const = default;
};

// The capped lines of one server. The line at index i has the stable id dropped + i.
template <typename T>
struct Kept {
  std::deque<T> lines;
  std::uint64_t dropped = 0;  // lines removed from the front since the store was made
  std::size_t cap = 0;
  std::uint64_t last_fed = 0;  // the feed tick of the newest line
  // Sums of the step being applied, announced and reset at its end.
  std::uint64_t pending_added = 0;
  std::uint64_t pending_dropped = 0;

  std::uint64_t first_id() const { return dropped; }
  // Appends and trims to cap; gives how many lines left the front.
  std::uint64_t push(T line) {
    lines.push_back(std::move(line));
    std::uint64_t excess = 0;
    while (lines.size() > cap) {
      lines.pop_front();
      ++excess;
    }
    dropped += excess;
    return excess;
  }
};

// Lines added to one server's store by one step, and lines that step pushed off the front.
struct LinesAdded {
  std::string server;
  std::uint64_t added = 0;
  std::uint64_t dropped = 0;
  bool operator==(const LinesAdded&) const = default;
};

// The state's event to the Log and Chat tabs, one per server and kind per applied step.
struct LogsEvent {
  enum class Kind : std::uint8_t { Lines, Chat };
  Kind kind = Kind::Lines;
  LinesAdded lines;
  bool operator==(const LogsEvent&) const = default;
};

// What a successful start reported.
struct StartInfo {
  // The UPnP outcome when it was asked for and did not fully succeed; absent otherwise.
  std::optional<std::string> message;
  bool mapped = false;
  std::uint16_t external_port = 0;  // meaningful when mapped
  std::uint16_t local_port = 0;
  std::optional<asio::ip::address> lan;        // this machine's address towards the gateway
  std::optional<asio::ip::address> public_ip;  // the gateway's external address
  bool operator==(const StartInfo&) const = default;
};

// The listener's nine counters as last copied.
struct ListenerCounters {
  std::uint64_t received = 0;
  std::uint64_t lines = 0;
  std::uint64_t dropped = 0;
  std::uint64_t rejected = 0;
  std::uint64_t rate_limited = 0;
  std::uint64_t malformed = 0;
  std::uint64_t oversized = 0;
  std::uint64_t keepalives_sent = 0;
  std::uint64_t keepalive_replies = 0;
  bool operator==(const ListenerCounters&) const = default;
};

}  // namespace state::logs
