/*
 * Builds the Valve query requests and decodes the replies, keeping no state between calls. Each
 * parse function puts a ByteReader over the message, checks prefix and header byte through
 * read_header, then returns either the challenge or the body decoded in wire order. Body fields
 * are read through Fields, which remembers the first missing one, so a parser tests for truncation
 * after a run of reads rather than after each. The value of a returned Challenge is what the
 * request builders take as their argument.
 */
#include "core/a2s/protocol.h"

#include <fmt/format.h>

#include "core/a2s/byte_reader.h"
#include "core/text/utf8.h"

namespace qlm_core::a2s {

namespace {

constexpr std::uint8_t kInfoRequest = 0x54;    // 'T'
constexpr std::uint8_t kPlayerRequest = 0x55;  // 'U'
constexpr std::uint8_t kRulesRequest = 0x56;   // 'V'
constexpr char kInfoPayload[] = "Source Engine Query";
// Replies with this app id carry three more bytes ahead of the version, which parse_source_info
// has to step over.
constexpr std::uint16_t kTheShipAppId = 2400;

ClientError underflow(std::string_view what) {
  return ClientError::make(ErrorKind::PacketUnderflow, fmt::format("reply ends inside {}", what));
}

// Appends the low byte first whatever the byte order of the host: 0x11223344 goes out as 44 33 22
// 11.
void put_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes request(std::uint8_t header) {
  Bytes out{0xFF, 0xFF, 0xFF, 0xFF, header};
  return out;
}

// Reads the common prefix and header, checking the header is one of the accepted ones.
ParseResult<std::uint8_t> read_header(ByteReader& r) {
  // A message under five bytes fails at least one of these reads and is an underflow; the prefix
  // is judged only once both are there.
  auto prefix = r.u32();
  auto header = r.u8();
  if (!prefix || !header) return underflow("the header");
  // A part of a split reply starts with 0xFFFFFFFE and is refused here, so parts have to go
  // through SplitAssembler first.
  if (*prefix != 0xFFFFFFFFu) {
    return ClientError::make(ErrorKind::PacketBad,
                             fmt::format("not a single-packet reply (prefix {:#010x})", *prefix));
  }
  return *header;
}

ClientError unexpected(std::uint8_t header, std::string_view wanted) {
  return ClientError::make(
      ErrorKind::PacketBad,
      fmt::format("unexpected reply header {:#04x} to {} request", header, wanted));
}

ParseResult<Challenge> read_challenge(ByteReader& r) {
  auto v = r.u32();
  if (!v) return underflow("the challenge");
  return Challenge{*v};
}

// Field readers that record the first failure; checked once at the end of a parse.
struct Fields {
  // Shared with the calling parser, so a direct read on the reader and a read through Fields
  // advance the same position.
  ByteReader& r;
  // Null while every read has succeeded. Only the pointer is kept, so a label must outlive the
  // parse; the string literals passed here do.
  const char* missing = nullptr;

  // After the first failure the readers return zero without touching the input. The error then
  // names the first gap, and a one-byte field after a failed two-byte one can't pick up a leftover
  // byte.
  std::uint8_t u8(const char* what) {
    if (missing) return 0;
    auto v = r.u8();
    if (!v) missing = what;
    return v.value_or(0);
  }
  std::uint16_t u16(const char* what) {
    if (missing) return 0;
    auto v = r.u16();
    if (!v) missing = what;
    return v.value_or(0);
  }
  std::uint32_t u32(const char* what) {
    if (missing) return 0;
    auto v = r.u32();
    if (!v) missing = what;
    return v.value_or(0);
  }
  std::uint64_t u64(const char* what) {
    if (missing) return 0;
    auto v = r.u64();
    if (!v) missing = what;
    return v.value_or(0);
  }
  std::int32_t i32(const char* what) {
    if (missing) return 0;
    auto v = r.i32();
    if (!v) missing = what;
    return v.value_or(0);
  }
  float f32(const char* what) {
    if (missing) return 0;
    auto v = r.f32();
    if (!v) missing = what;
    return v.value_or(0.0f);
  }
  // An empty text can be a valid field or a failed read; only the missing member tells them apart.
  std::string str(const char* what) {
    if (missing) return {};
    auto v = r.cstring();
    if (!v) {
      missing = what;
      return {};
    }
    return lossy_utf8(*v);
  }
};

// The statements follow the wire order, and each read moves the reader on, so swapping two of them
// or dropping one shifts every later field.
ParseResult<InfoReply> parse_source_info(ByteReader& r) {
  Fields f{r};
  InfoReply info;
  info.protocol = f.u8("the protocol");
  info.name = f.str("the name");
  info.map = f.str("the map");
  info.folder = f.str("the folder");
  info.game = f.str("the game");
  info.app_id = f.u16("the app id");
  info.players = f.u8("the player count");
  info.max_players = f.u8("the player slots");
  info.bots = f.u8("the bot count");
  info.server_type = f.u8("the server type");
  info.environment = environment_from_byte(f.u8("the environment"));
  info.visibility = f.u8("the visibility");
  info.vac = f.u8("the VAC flag");
  // The values are discarded, but the bytes must be consumed or the version would start three
  // bytes early. If the app id itself was cut off it reads as 0 and this branch is not taken.
  if (info.app_id == kTheShipAppId) {
    f.u8("the game mode");
    f.u8("the witness count");
    f.u8("the witness time");
  }
  info.version = f.str("the version");
  // This test has to come before the flag byte, which is read straight from the reader and so
  // isn't stopped by an earlier failure.
  if (f.missing) return underflow(f.missing);
  // The flag byte and what it announces are optional.
  if (auto edf = r.u8()) {
    ExtraData extra;
    // The tests run in wire order, not in bit order. A flag byte of 0xB1 (0x80, 0x20, 0x10 and
    // 0x01) reads the port, the Steam id, the keywords and the game id, and leaves both SourceTV
    // fields unset.
    if (*edf & 0x80) extra.port = f.u16("the game port");
    if (*edf & 0x10) extra.steam_id = f.u64("the Steam id");
    if (*edf & 0x40) {
      extra.tv_port = f.u16("the SourceTV port");
      extra.tv_name = f.str("the SourceTV name");
    }
    if (*edf & 0x20) extra.keywords = f.str("the keywords");
    if (*edf & 0x01) extra.game_id = f.u64("the game id");
    // Leaving out the flag byte is fine, but a field it announces must be there in full, or the
    // whole reply fails.
    if (f.missing) return underflow(f.missing);
    info.extra = std::move(extra);
  }
  return info;
}

// The older layout has its own field order and starts with an address that is read and dropped. It
// has no app id or version, so these keep their defaults and convert_info looks the app id up by
// folder.
ParseResult<InfoReply> parse_goldsrc_info(ByteReader& r) {
  Fields f{r};
  InfoReply info;
  info.goldsrc_reply = true;
  f.str("the address");
  info.name = f.str("the name");
  info.map = f.str("the map");
  info.folder = f.str("the folder");
  info.game = f.str("the game");
  info.players = f.u8("the player count");
  info.max_players = f.u8("the player slots");
  info.protocol = f.u8("the protocol");
  info.server_type = f.u8("the server type");
  info.environment = environment_from_byte(f.u8("the environment"));
  info.visibility = f.u8("the visibility");
  std::uint8_t is_mod = f.u8("the mod flag");
  // Only the value 1 brings the mod block; with any other value the next byte is already the VAC
  // flag.
  if (is_mod == 1) {
    ModInfo mod;
    mod.link = f.str("the mod link");
    mod.download_link = f.str("the mod download link");
    f.u8("the mod separator");
    mod.version = f.u32("the mod version");
    mod.size = f.u32("the mod size");
    mod.type = f.u8("the mod type");
    mod.dll = f.u8("the mod DLL flag");
    info.mod = std::move(mod);
  }
  info.vac = f.u8("the VAC flag");
  info.bots = f.u8("the bot count");
  if (f.missing) return underflow(f.missing);
  return info;
}

}  // namespace

Environment environment_from_byte(std::uint8_t byte) {
  switch (byte) {
    case 'l':
    case 'L':
      return Environment::Linux;
    case 'w':
    case 'W':
      return Environment::Windows;
    case 'm':
    case 'M':
    case 'o':
    case 'O':
      return Environment::Mac;
    default:
      return Environment::Other;
  }
}

// The size test comes first so that indexing up to byte 4 is valid. Only the header is looked at,
// so a message of a known kind can still fail in its parser.
ReplyKind reply_kind(ByteSpan message) {
  if (message.size() < 5 || message[0] != 0xFF || message[1] != 0xFF || message[2] != 0xFF ||
      message[3] != 0xFF) {
    return ReplyKind::Unknown;
  }
  switch (message[4]) {
    case kChallengeHeader:
      return ReplyKind::Challenge;
    case kInfoHeader:
    case kGoldSrcInfoHeader:
      return ReplyKind::Info;
    case kPlayersHeader:
      return ReplyKind::Players;
    case kRulesHeader:
      return ReplyKind::Rules;
    default:
      return ReplyKind::Unknown;
  }
}

// The challenge follows the text's closing NUL. The request is 25 bytes without it (4 prefix, 1
// header, 20 text) and 29 with it.
Bytes info_request(std::optional<std::uint32_t> challenge) {
  Bytes out = request(kInfoRequest);
  out.insert(out.end(), kInfoPayload, kInfoPayload + sizeof(kInfoPayload));  // with the NUL
  if (challenge) put_u32(out, *challenge);
  return out;
}

Bytes player_request(std::uint32_t challenge) {
  Bytes out = request(kPlayerRequest);
  put_u32(out, challenge);
  return out;
}

Bytes rules_request(std::uint32_t challenge) {
  Bytes out = request(kRulesRequest);
  put_u32(out, challenge);
  return out;
}

ParseResult<Reply<InfoReply>> parse_info_reply(ByteSpan message) {
  ByteReader r(message);
  auto header = read_header(r);
  if (!header) return std::move(header).error();
  // The header byte alone picks the body layout, so the caller need not know which form the server
  // uses.
  switch (*header) {
    case kChallengeHeader: {
      auto c = read_challenge(r);
      if (!c) return std::move(c).error();
      return Reply<InfoReply>(*c);
    }
    case kInfoHeader: {
      auto info = parse_source_info(r);
      if (!info) return std::move(info).error();
      return Reply<InfoReply>(std::move(*info));
    }
    case kGoldSrcInfoHeader: {
      auto info = parse_goldsrc_info(r);
      if (!info) return std::move(info).error();
      return Reply<InfoReply>(std::move(*info));
    }
    default:
      return unexpected(*header, "an information");
  }
}

ParseResult<Reply<std::vector<RawPlayer>>> parse_player_reply(ByteSpan message) {
  using R = Reply<std::vector<RawPlayer>>;
  ByteReader r(message);
  auto header = read_header(r);
  if (!header) return std::move(header).error();
  if (*header == kChallengeHeader) {
    auto c = read_challenge(r);
    if (!c) return std::move(c).error();
    return R(*c);
  }
  if (*header != kPlayersHeader) return unexpected(*header, "a player");
  Fields f{r};
  std::uint8_t count = f.u8("the player count");
  std::vector<RawPlayer> players;
  // The count is one byte, so at most 255 entries are reserved before any of them has been read.
  players.reserve(count);
  for (unsigned i = 0; i < count && !f.missing; ++i) {
    RawPlayer p;
    p.index = f.u8("a player index");
    p.name = f.str("a player name");
    p.score = f.i32("a player score");
    p.duration = f.f32("a player time");
    players.push_back(std::move(p));
  }
  // A list cut short is an error as a whole; the players read so far, including a half-filled last
  // one, are dropped.
  if (f.missing) return underflow(f.missing);
  return R(std::move(players));
}

ParseResult<Reply<RuleList>> parse_rules_reply(ByteSpan message) {
  using R = Reply<RuleList>;
  ByteReader r(message);
  auto header = read_header(r);
  if (!header) return std::move(header).error();
  if (*header == kChallengeHeader) {
    auto c = read_challenge(r);
    if (!c) return std::move(c).error();
    return R(*c);
  }
  if (*header != kRulesHeader) return unexpected(*header, "a rules");
  Fields f{r};
  std::uint16_t count = f.u16("the rule count");
  RuleList rules;
  // The count can claim 65535 rules, but each takes at least two bytes, the terminators of its
  // name and value. With 100 bytes left no more than 50 are reserved.
  rules.reserve(std::min<std::size_t>(count, r.remaining() / 2));
  for (unsigned i = 0; i < count && !f.missing; ++i) {
    std::string name = f.str("a rule name");
    std::string value = f.str("a rule value");
    // Wire order and repeated names are kept here; query_details settles duplicates.
    rules.emplace_back(std::move(name), std::move(value));
  }
  if (f.missing) return underflow(f.missing);
  return R(std::move(rules));
}

std::string lossy_utf8(ByteSpan bytes) {
  return qlm_core::text::lossy(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace qlm_core::a2s
