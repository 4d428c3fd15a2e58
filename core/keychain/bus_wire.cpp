/*
 * Turns session bus address lists into elements that can be dialled, and converts D-Bus messages
 * between structs and bytes. Outgoing calls pass through encode, which lays out header and fields
 * with a Writer and appends a body built beforehand. Incoming bytes go first to message_size,
 * which tells from the fixed header how much to read, and then to decode, which walks the header
 * fields with a Reader. Both Writer and Reader keep a running offset and align against it, so
 * their buffers must begin where the message or body begins. Malformed input comes back as an
 * error, an empty optional or false.
 */
#include "core/keychain/bus_wire.h"

#include <cstring>

namespace qlm_core::keychain::bus {

namespace {

// Deeper nesting than any message of the bus protocol allows.
constexpr int kMaxDepth = 64;

// Yields at least one part, and empty parts are kept: "a;;b" gives "a", "" and "b", and an empty
// text gives one empty part. Callers skip or refuse the empty ones themselves. The parts are views
// into `text`, so its storage must outlive them.
std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(by);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Replaces each "%" and its two hex digits by one byte, so "a%20b" becomes "a b". Other characters
// pass through unchanged.
std::optional<std::string> unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    // The "%" and two digits need three characters from here on; checking this first keeps both
    // reads below inside the value.
    if (value.size() - i < 3) return std::nullopt;
    const int high = hex_digit(value[i + 1]), low = hex_digit(value[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::optional<Address> parse_element(std::string_view element, std::string_view runtime_dir) {
  const auto colon = element.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto transport = element.substr(0, colon);
  Address address;
  // The element is kept as it was written, escapes included, because ask_session_bus reports this
  // text as the address that answered.
  address.text = std::string(element);
  std::optional<std::string> path, abstract, runtime, host, port, family;
  const auto pairs = element.substr(colon + 1);
  if (!pairs.empty()) {
    // A key given twice keeps its later value, and keys not listed below are ignored once their
    // value unescapes. An empty pair, as after a trailing comma, has no "=" and refuses the whole
    // element.
    for (const auto pair : split(pairs, ',')) {
      const auto eq = pair.find('=');
      if (eq == std::string_view::npos || eq == 0) return std::nullopt;
      auto value = unescape(pair.substr(eq + 1));
      if (!value) return std::nullopt;
      const auto key = pair.substr(0, eq);
      if (key == "path") path = std::move(value);
      if (key == "abstract") abstract = std::move(value);
      if (key == "runtime") runtime = std::move(value);
      if (key == "host") host = std::move(value);
      if (key == "port") port = std::move(value);
      if (key == "family") family = std::move(value);
    }
  }
  if (transport == "unix") {
    const int given = !!path + !!abstract + !!runtime;
    if (given != 1) return std::nullopt;  // tmpdir= and dir= are for listening only
    if (path && !path->empty()) {
      address.kind = Address::Kind::UnixPath;
      address.path = std::move(*path);
    } else if (abstract) {
      address.kind = Address::Kind::UnixAbstract;
      address.path = std::move(*abstract);
    } else if (runtime && *runtime == "yes" && !runtime_dir.empty()) {
      address.kind = Address::Kind::UnixPath;
      address.path = std::string(runtime_dir) + "/bus";
    } else {
      return std::nullopt;
    }
    return address;
  }
  if (transport == "tcp") {
    if (!host || host->empty() || !port || port->empty()) return std::nullopt;
    // The order matters: digits and length are checked before std::stoul runs, so it sees at most
    // 99999 and cannot throw. dial_tcp converts the port again without checks and depends on this.
    if (port->find_first_not_of("0123456789") != std::string::npos || port->size() > 5 ||
        std::stoul(*port) == 0 || std::stoul(*port) > 65535) {
      return std::nullopt;
    }
    address.kind = Address::Kind::Tcp;
    address.host = std::move(*host);
    address.port = std::move(*port);
    if (family) {
      if (*family == "ipv4") {
        address.family = Address::Family::V4;
      } else if (*family == "ipv6") {
        address.family = Address::Family::V6;
      } else {
        return std::nullopt;
      }
    }
    return address;
  }
  return std::nullopt;
}

bool is_autolaunch(std::string_view element) {
  return element.substr(0, 11) == "autolaunch:";
}

// Goes through unsigned char so that bytes of 0x80 and above are not sign-extended before the
// shifts. The bytes 01 00 00 00 read as 1 in little endian and as 16777216 in big endian.
std::uint32_t load_u32(const char* p, Endian endian) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  if (endian == Endian::Little) {
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
  }
  return std::uint32_t(b[3]) | std::uint32_t(b[2]) << 8 | std::uint32_t(b[1]) << 16 |
         std::uint32_t(b[0]) << 24;
}

// Alignment of a value by the first character of its type. Strings and arrays take 4 because they
// start with a 32-bit length; bytes, signatures and variants start anywhere and fall to the
// default.
std::size_t alignment(char code) {
  switch (code) {
    case 'n':
    case 'q':
      return 2;
    case 'b':
    case 'i':
    case 'u':
    case 'h':
    case 's':
    case 'o':
    case 'a':
      return 4;
    case 'x':
    case 't':
    case 'd':
    case '(':
    case '{':
      return 8;
    default:
      return 1;
  }
}

// Where the complete type starting at `at` ends; none when the signature is malformed.
std::optional<std::size_t> type_end(std::string_view sig, std::size_t at, int depth) {
  if (at >= sig.size() || depth > kMaxDepth) return std::nullopt;
  switch (sig[at]) {
    case 'y':
    case 'b':
    case 'n':
    case 'q':
    case 'i':
    case 'u':
    case 'x':
    case 't':
    case 'd':
    case 'h':
    case 's':
    case 'o':
    case 'g':
    case 'v':
      return at + 1;
    case 'a':
      // An array is "a" plus exactly one complete type. For "a{sv}" the recursion enters the entry
      // at 1, steps over "s" and "v", meets "}" at 4 and returns 5.
      return type_end(sig, at + 1, depth + 1);
    case '(':
    case '{': {
      const char close = sig[at] == '(' ? ')' : '}';
      std::size_t i = at + 1;
      int members = 0;
      while (i < sig.size() && sig[i] != close) {
        const auto end = type_end(sig, i, depth + 1);
        if (!end) return std::nullopt;
        i = *end;
        ++members;
      }
      // Refusing empty structs also means that every type takes at least one byte, which
      // Reader::skip needs to make progress through an array.
      if (i >= sig.size() || members == 0) return std::nullopt;
      if (close == '}' && members != 2) return std::nullopt;
      return i + 1;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

// A bad element only sets a flag and does not stop the others from being used. The order of the
// list is kept, since ask_session_bus settles on the first element that connects.
AddressList parse_addresses(std::string_view list, std::string_view runtime_dir) {
  AddressList found;
  for (const auto element : split(list, ';')) {
    if (element.empty()) continue;
    if (is_autolaunch(element)) {
      found.autolaunch = true;
      continue;
    }
    if (auto address = parse_element(element, runtime_dir)) {
      found.dial.push_back(std::move(*address));
    } else {
      found.invalid = true;
    }
  }
  return found;
}

// True when the list has at least one non-empty element and each of them is "autolaunch:" or
// `disabled`. A list such as ";" has none and gives false.
bool names_no_bus(std::string_view list, std::string_view disabled) {
  bool any = false;
  for (const auto element : split(list, ';')) {
    if (element.empty()) continue;
    if (!is_autolaunch(element) && element != disabled) return false;
    any = true;
  }
  return any;
}

// Needs only the first kHeadBytes of a message, so Connection::reply can learn the full size
// before the rest has arrived.
Result<std::size_t> message_size(std::string_view head, std::size_t limit) {
  if (head.size() < kHeadBytes) return Error::protocol("short message header");
  const auto endian = static_cast<Endian>(head[0]);
  if (endian != Endian::Little && endian != Endian::Big) {
    return Error::protocol("unknown byte order");
  }
  if (head[3] != 1) return Error::protocol("unknown protocol version");
  const std::uint64_t body = load_u32(head.data() + 4, endian);
  const std::uint64_t fields = load_u32(head.data() + 12, endian);
  // The sum is done in 64 bits so that two large 32-bit lengths cannot wrap below the limit. The
  // fields are padded to a multiple of 8 before the body: a length of 109 counts as 112.
  const std::uint64_t total = kHeadBytes + ((fields + 7) & ~std::uint64_t(7)) + body;
  if (total > limit) return Error::protocol("message too long");
  return static_cast<std::size_t>(total);
}

Result<Message> decode(std::string_view whole) {
  // With the buffer's own size as limit, a message claiming more bytes than are there fails here,
  // and one claiming fewer fails on the next check. Later reads can then take the lengths as
  // consistent with the buffer.
  auto size = message_size(whole, whole.size());
  if (!size) return size.error();
  if (*size != whole.size()) return Error::protocol("message length mismatch");
  Message m;
  m.endian = static_cast<Endian>(whole[0]);
  m.type = static_cast<std::uint8_t>(whole[1]);
  m.flags = static_cast<std::uint8_t>(whole[2]);
  const std::uint32_t body_length = load_u32(whole.data() + 4, m.endian);
  m.serial = load_u32(whole.data() + 8, m.endian);
  if (m.serial == 0) return Error::protocol("message without a serial");
  const std::size_t fields_end = whole.size() - body_length;
  // The fields are read with the header's offsets: the array's length at 12, its items at 16.
  Reader header(whole.substr(0, fields_end), m.endian, 12);
  const auto fields_length = header.u32();
  if (!fields_length) return Error::protocol("short message header");
  const std::size_t fields_stop = kHeadBytes + *fields_length;
  auto bad = [] { return Error::protocol("malformed header field"); };
  while (header.pos() < fields_stop) {
    if (!header.align(8)) return bad();
    const auto code = header.byte();
    const auto sig = header.signature();
    if (!code || !sig) return bad();
    // Known fields must carry their fixed type: an object path for 1, a 32-bit number for 5, a
    // signature for 8 and a string for the others up to 7.
    const std::string_view want = *code == 1 ? "o" : *code == 5 ? "u" : *code == 8 ? "g" : "s";
    if (*code >= 1 && *code <= 8 && *sig != want) return bad();
    std::string* text = nullptr;
    switch (*code) {
      case 1:
        text = &m.path;
        break;
      case 2:
        text = &m.interface;
        break;
      case 3:
        text = &m.member;
        break;
      case 4:
        text = &m.error_name;
        break;
      case 6:
        text = &m.destination;
        break;
      case 7:
        text = &m.sender;
        break;
      case 8: {
        const auto value = header.signature();
        if (!value) return bad();
        m.signature = std::string(*value);
        break;
      }
      case 5: {
        const auto value = header.u32();
        if (!value) return bad();
        m.reply_serial = *value;
        break;
      }
      default:  // fields this client does not know are skipped
        // The value has to be walked even though it is dropped, because its length is only known
        // from its type and the next field starts after it.
        if (!header.skip(*sig)) return bad();
    }
    if (text) {
      const auto value = header.string();
      if (!value) return bad();
      *text = std::string(*value);
    }
  }
  // A last field that runs beyond the declared length ends the loop too, but leaves the position
  // past the stop.
  if (header.pos() != fields_stop) return bad();
  m.body = std::string(whole.substr(fields_end));
  return m;
}

std::string encode(const Message& m) {
  Writer w(m.endian);
  w.byte(static_cast<std::uint8_t>(m.endian));
  w.byte(m.type);
  w.byte(m.flags);
  w.byte(1);
  w.u32(static_cast<std::uint32_t>(m.body.size()));
  w.u32(m.serial);
  w.u32(0);  // the fields' length, filled in below
  // Empty values are left out altogether, so a call without arguments carries no signature field.
  // Each field starts on a multiple of 8, as decode expects.
  auto field = [&](std::uint8_t code, const char* sig, const std::string& value) {
    if (value.empty()) return;
    w.align(8);
    w.byte(code);
    w.signature(sig);
    if (sig[0] == 'g') {
      w.signature(value);
    } else {
      w.string(value);
    }
  };
  field(1, "o", m.path);
  field(2, "s", m.interface);
  field(3, "s", m.member);
  field(4, "s", m.error_name);
  if (m.reply_serial != 0) {
    w.align(8);
    w.byte(5);
    w.signature("u");
    w.u32(m.reply_serial);
  }
  field(6, "s", m.destination);
  field(7, "s", m.sender);
  field(8, "g", m.signature);
  // Measured before the final padding, since the length covers the fields only and message_size
  // adds the padding back. The "Hello" call ends its last field at offset 125, giving 109, and is
  // then padded to 128.
  const auto fields = static_cast<std::uint32_t>(w.out().size() - kHeadBytes);
  w.align(8);
  std::string out = w.take();
  // A fresh Writer starts at offset 0, so the number comes out as exactly four bytes without
  // padding and in the message's byte order.
  Writer length(m.endian);
  length.u32(fields);
  out.replace(12, 4, length.take());
  // The body was built with offsets from its own start; they still hold here because the header
  // ends on a multiple of 8.
  out += m.body;
  return out;
}

void Writer::align(std::size_t n) {
  while (out_.size() % n != 0) out_.push_back('\0');
}

Writer& Writer::u32(std::uint32_t value) {
  align(4);
  for (int i = 0; i < 4; ++i) {
    const int shift = endian_ == Endian::Little ? 8 * i : 8 * (3 - i);
    out_.push_back(static_cast<char>((value >> shift) & 0xff));
  }
  return *this;
}

Writer& Writer::boolean(bool value) {
  return u32(value ? 1 : 0);
}

// The length leaves out the closing nul: a 23-character name takes 4 + 23 + 1 = 28 bytes.
Writer& Writer::string(std::string_view value) {
  u32(static_cast<std::uint32_t>(value.size()));
  out_.append(value);
  out_.push_back('\0');
  return *this;
}

// Unlike a string, a signature has a single length byte and so needs no alignment.
Writer& Writer::signature(std::string_view value) {
  out_.push_back(static_cast<char>(value.size()));
  out_.append(value);
  out_.push_back('\0');
  return *this;
}

// Writes a placeholder length and patches it once the strings are in. The length counts the
// padding between strings but not itself: {"a", "b"} gives 6 bytes, 2 of padding and 6 more, so
// 14.
Writer& Writer::strings(const std::vector<std::string>& values) {
  u32(0);
  const std::size_t length_at = out_.size() - 4;
  const std::size_t start = out_.size();  // strings align to 4, as the length did
  for (const auto& value : values) string(value);
  Writer length(endian_);
  length.u32(static_cast<std::uint32_t>(out_.size() - start));
  out_.replace(length_at, 4, length.take());
  return *this;
}

bool Reader::align(std::size_t n) {
  // Rounds up to the next multiple of `n`: from 13 with `n` 8 it goes to 16, and from 16 it stays.
  // On failure the position does not move.
  const std::size_t to = (pos_ + n - 1) / n * n;
  if (to > data_.size()) return false;
  // Padding is zero bytes.
  for (std::size_t i = pos_; i < to; ++i) {
    if (data_[i] != '\0') return false;
  }
  pos_ = to;
  return true;
}

std::optional<std::uint8_t> Reader::byte() {
  if (pos_ >= data_.size()) return std::nullopt;
  return static_cast<std::uint8_t>(data_[pos_++]);
}

std::optional<std::uint32_t> Reader::u32() {
  if (!align(4) || data_.size() - pos_ < 4) return std::nullopt;
  const auto value = load_u32(data_.data() + pos_, endian_);
  pos_ += 4;
  return value;
}

// A boolean travels as a 32-bit number, and values other than 0 and 1 are refused.
std::optional<bool> Reader::boolean() {
  const auto value = u32();
  if (!value || *value > 1) return std::nullopt;
  return *value == 1;
}

std::optional<std::string_view> Reader::string() {
  const auto length = u32();
  // Equality is refused as well, because the closing nul needs one more byte: a length of 5
  // requires 6 bytes left. The result is a view into the reader's data, which decode copies.
  if (!length || *length >= data_.size() - pos_) return std::nullopt;
  const auto value = data_.substr(pos_, *length);
  if (data_[pos_ + *length] != '\0') return std::nullopt;
  pos_ += *length + 1;
  return value;
}

std::optional<std::string_view> Reader::signature() {
  const auto length = byte();
  if (!length || *length >= data_.size() - pos_) return std::nullopt;
  const auto value = data_.substr(pos_, *length);
  if (data_[pos_ + *length] != '\0') return std::nullopt;
  pos_ += *length + 1;
  return value;
}

bool Reader::skip(std::string_view sig, int depth) {
  // `sig` must be exactly one complete type, which also guarantees that sig[0] and an array's
  // element type exist below.
  const auto end = type_end(sig, 0, depth);
  if (!end || *end != sig.size()) return false;
  switch (sig[0]) {
    case 'y':
      return byte().has_value();
    case 'n':
    case 'q':
      if (!align(2) || data_.size() - pos_ < 2) return false;
      pos_ += 2;
      return true;
    case 'b':
    case 'i':
    case 'u':
    case 'h':
      return u32().has_value();
    case 'x':
    case 't':
    case 'd':
      if (!align(8) || data_.size() - pos_ < 8) return false;
      pos_ += 8;
      return true;
    case 's':
    case 'o':
      return string().has_value();
    case 'g':
      return signature().has_value();
    case 'v': {
      const auto inner = signature();
      // A variant brings its own signature from the data, so the depth is passed on; otherwise
      // variants nested in variants would escape the nesting bound.
      return inner && !inner->empty() && skip(*inner, depth + 1);
    }
    case 'a': {
      const auto element = sig.substr(1);
      const auto length = u32();
      // The padding before the first element is not part of the array's length, so it is skipped
      // before `stop` is computed. It is there for an empty array too.
      if (!length || !align(alignment(element[0])) || *length > data_.size() - pos_) return false;
      const std::size_t stop = pos_ + *length;
      while (pos_ < stop) {
        if (!skip(element, depth + 1)) return false;
      }
      // An element that reaches past the declared end makes the array malformed.
      return pos_ == stop;
    }
    default: {  // a struct or a dict entry
      if (!align(8)) return false;
      std::size_t i = 1;
      // Stops before the closing bracket, which is the last character of `sig`.
      while (i + 1 < sig.size()) {
        const auto member_end = type_end(sig, i, depth + 1);
        if (!member_end || !skip(sig.substr(i, *member_end - i), depth + 1)) return false;
        i = *member_end;
      }
      return true;
    }
  }
}

std::string auth_external(unsigned uid) {
  static constexpr char kHex[] = "0123456789abcdef";
  // The login opens with a nul byte, so the length is given explicitly; without it the string
  // would end at once. The 15 counts that nul and the trailing space.
  std::string line("\0AUTH EXTERNAL ", 15);
  // The user id is sent as the hex of its decimal digits: 1000 becomes "31303030".
  for (const char c : std::to_string(uid)) {
    line += kHex[(c >> 4) & 0xf];
    line += kHex[c & 0xf];
  }
  return line + "\r\n";
}

}  // namespace qlm_core::keychain::bus
