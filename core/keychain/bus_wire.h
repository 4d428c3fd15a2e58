#pragma once

// The session bus's wire format, without I/O: address lists, the login's lines and messages.
// Everything here reads outside input, so every length is checked against what is there and
// against a limit before anything is allocated.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace qlm_core::keychain::bus {

// One element of an address list that can be dialled.
struct Address {
  enum class Kind { UnixPath, UnixAbstract, Tcp };
  Kind kind = Kind::UnixPath;
  std::string path;  // UnixPath and UnixAbstract, unescaped
  std::string host;  // Tcp
  std::string port;  // Tcp
  enum class Family { Any, V4, V6 } family = Family::Any;
  std::string text;  // the element as written
};

// What an address list holds: the elements to dial in order, and whether it held elements
// that are never dialled ("autolaunch:" starts a bus daemon that outlives the program).
struct AddressList {
  std::vector<Address> dial;
  bool autolaunch = false;
  bool invalid = false;  // an element that is not an address this client can dial
};

// Parses a list of addresses ("unix:path=/run/user/1000/bus;autolaunch:"). Values may be
// %-escaped. `runtime_dir` resolves "unix:runtime=yes"; empty: such an element is invalid.
AddressList parse_addresses(std::string_view list, std::string_view runtime_dir = {});

// Whether a list names no bus at all: each of its elements is "autolaunch:" or `disabled`.
bool names_no_bus(std::string_view list, std::string_view disabled);

enum class Endian : std::uint8_t { Little = 'l', Big = 'B' };

enum class Type : std::uint8_t { Call = 1, Return = 2, Error = 3, Signal = 4 };

inline constexpr std::uint8_t kNoReplyExpected = 0x1;

// A message with its body still marshalled; the body's byte order is the message's.
struct Message {
  Endian endian = Endian::Little;
  std::uint8_t type = 0;  // unknown types are kept so the caller can skip them
  std::uint8_t flags = 0;
  std::uint32_t serial = 0;
  std::uint32_t reply_serial = 0;  // 0: none
  std::string path, interface, member, error_name, destination, sender, signature;
  std::string body;
};

// The fixed part that tells a message's length.
inline constexpr std::size_t kHeadBytes = 16;

// The length of the whole message that starts with these kHeadBytes bytes; an error when they
// are not a message's start or it would be longer than `limit`.
Result<std::size_t> message_size(std::string_view head, std::size_t limit);

// One whole message, exactly message_size bytes.
Result<Message> decode(std::string_view whole);

// The message's bytes; its body must already be marshalled in its byte order.
std::string encode(const Message& message);

// Builds a body in one byte order; alignment is from the body's start.
class Writer {
 public:
  explicit Writer(Endian endian = Endian::Little) : endian_(endian) {}
  Writer& boolean(bool value);
  Writer& u32(std::uint32_t value);
  Writer& string(std::string_view value);
  Writer& signature(std::string_view value);
  // An array of strings ("as").
  Writer& strings(const std::vector<std::string>& values);
  std::string take() { return std::move(out_); }

  void align(std::size_t n);
  void byte(std::uint8_t value) { out_.push_back(static_cast<char>(value)); }
  std::string& out() { return out_; }

 private:
  Endian endian_;
  std::string out_;
};

// Reads a body of a known signature; each call fails rather than read past the end.
class Reader {
 public:
  Reader(std::string_view data, Endian endian, std::size_t pos = 0)
      : data_(data), endian_(endian), pos_(pos < data.size() ? pos : data.size()) {}
  std::optional<bool> boolean();
  std::optional<std::uint32_t> u32();
  std::optional<std::string_view> string();
  std::optional<std::string_view> signature();
  // Calls `each` for every string of an array of strings, until it returns false.
  template <typename F>
  bool strings(F each);
  // Skips one value of the complete type at the start of `sig`; false when it is malformed.
  bool skip(std::string_view sig, int depth = 0);
  bool at_end() const { return pos_ == data_.size(); }
  std::size_t pos() const { return pos_; }
  bool align(std::size_t n);
  std::optional<std::uint8_t> byte();

 private:
  std::string_view data_;
  Endian endian_;
  std::size_t pos_ = 0;
};

template <typename F>
bool Reader::strings(F each) {
  const auto length = u32();
  if (!length || !align(4) || *length > data_.size() - pos_) return false;
  const std::size_t end = pos_ + *length;
  while (pos_ < end) {
    const auto value = string();
    if (!value || pos_ > end) return false;
    if (!each(*value)) return true;
  }
  return pos_ == end;
}

// The login's lines: "\0AUTH EXTERNAL <hex uid>\r\n" and what the bus answers.
std::string auth_external(unsigned uid);

}  // namespace qlm_core::keychain::bus
