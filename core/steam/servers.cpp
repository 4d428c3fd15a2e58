/*
 * Turns the JSON body of a server list answer into SteamServer values. parse_servers parses the
 * text, sorts repeated keys by where they occur, checks the outer objects and then gives each
 * array element to read_server. A fault in the outer structure refuses the whole answer with an
 * error, while a faulty element is skipped and the others are kept. The read helpers write their
 * target only when the JSON type and range fit.
 */
#include "core/steam/servers.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

#include "core/resolve.h"
#include "core/text/utf8.h"

namespace qlm_core::steam {

namespace {

constexpr std::size_t kMaxTextChars = 256;
constexpr char kResponsePath[] = "/response";
constexpr char kServersPath[] = "/response/servers/";

SteamError invalid_json(const char* what) {
  return SteamError::unexpected(std::string("invalid JSON (") + what + ")");
}

bool read_text(const json::Value& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

// Reads a whole number only if it fits T: 70000 is refused for a 16-bit T instead of being cut
// down. Fractions and numbers in quotes are refused too.
template <typename T>
bool read_int(const json::Value& v, T& out) {
  // Compared as unsigned 64-bit, so a number above the signed range is judged by its true size
  // instead of wrapping to a negative one.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(n);
    return true;
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    // For an unsigned T the minimum is 0, so -1 is refused here.
    if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        n > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
      return false;
    out = static_cast<T>(n);
    return true;
  }
  return false;
}

bool read_bool(const json::Value& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

// The limit is in characters, and resizing to the byte length of the kept part avoids splitting a
// multi-byte one. This relies on take_chars returning the beginning of text.
void cut(std::string& text) {
  auto kept = text::take_chars(text, kMaxTextChars);
  if (kept.size() < text.size()) text.resize(kept.size());
}

}  // namespace

MaybeServer read_server(const json::Value& element, bool has_duplicate_key) {
  if (!element.is_object() || has_duplicate_key) return std::nullopt;
  SteamServer s;
  // Unknown keys leave ok true and are ignored, and absent ones keep the defaults of SteamServer.
  // A known key with the wrong type, null included, refuses the element.
  for (const auto& [key, v] : element.items()) {
    bool ok = true;
    if (key == "addr")
      ok = read_text(v, s.addr);
    else if (key == "gameport")
      ok = read_int(v, s.gameport);
    else if (key == "steamid")
      ok = read_text(v, s.steamid);
    else if (key == "name")
      ok = read_text(v, s.name);
    else if (key == "appid")
      ok = read_int(v, s.appid);
    else if (key == "gamedir")
      ok = read_text(v, s.gamedir);
    else if (key == "version")
      ok = read_text(v, s.version);
    else if (key == "product")
      ok = read_text(v, s.product);
    else if (key == "region")
      ok = read_int(v, s.region);
    else if (key == "players")
      ok = read_int(v, s.players);
    else if (key == "max_players")
      ok = read_int(v, s.max_players);
    else if (key == "bots")
      ok = read_int(v, s.bots);
    else if (key == "map")
      ok = read_text(v, s.map);
    else if (key == "secure")
      ok = read_bool(v, s.secure);
    else if (key == "dedicated")
      ok = read_bool(v, s.dedicated);
    else if (key == "os")
      ok = read_text(v, s.os);
    else if (key == "gametype")
      ok = read_text(v, s.gametype);
    if (!ok) return std::nullopt;
  }
  return s;
}

Result<std::vector<SteamServer>, SteamError> parse_servers(std::string_view body,
                                                           std::uint32_t limit) {
  std::vector<std::string> duplicates;
  json::Options options;
  // Repeats are collected instead of failing the parse, because their place in the document
  // decides how much they spoil.
  options.reject_duplicates = false;
  options.duplicates = &duplicates;
  auto doc = json::parse(body, options);
  if (!doc) {
    // Depends on the wording of the parser's description; if that changes, a cut-off body is
    // reported as a syntax error.
    bool ended = doc.error().description.find("unexpected end of input") != std::string::npos;
    return invalid_json(ended ? "truncated" : "syntax error");
  }
  // A key given twice in the envelope or the body refuses the answer; inside one element
  // it only makes that element unreadable.
  std::set<std::size_t> bad_elements;
  for (const auto& path : duplicates) {
    if (path.rfind(kServersPath, 0) == 0) {
      auto rest = path.substr(sizeof(kServersPath) - 1);
      // Only an array index names an element; any other key means "servers" has the wrong
      // shape, which the check below reports.
      std::size_t index = 0;
      auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), index);
      // The number must fill the whole rest: "12" marks element 12, while "12a" or an empty rest
      // marks none.
      if (ec == std::errc() && end == rest.data() + rest.size()) bad_elements.insert(index);
    } else if (path.empty() || path == kResponsePath) {
      return invalid_json("wrong shape");
    }
  }

  if (!doc->is_object()) return invalid_json("wrong shape");
  auto response = doc->find("response");
  if (response == doc->end() || response->is_null()) {
    return SteamError::unexpected("no \"response\" object");
  }
  if (!response->is_object()) return invalid_json("wrong shape");
  auto servers = response->find("servers");
  // A response without "servers" is a valid answer with no matches, unlike a missing "response",
  // which is an error.
  if (servers == response->end()) return std::vector<SteamServer>{};
  if (!servers->is_array()) return invalid_json("wrong shape");

  std::vector<SteamServer> out;
  // Counts only the servers kept, so skipped elements don't use up the limit. A limit of 0 gives
  // an empty list.
  std::size_t left = limit;
  for (std::size_t i = 0; i < servers->size() && left > 0; ++i) {
    auto server = read_server((*servers)[i], bad_elements.count(i) > 0);
    if (!server) continue;
    auto socket = parse_socket_address(server->addr);
    // A server without a usable address and port can't be reached, so it is dropped however
    // complete its other fields are.
    if (!socket || socket->port() == 0) continue;
    // addr is left out on purpose of this shortening: it has just been parsed whole, and merge
    // compares it to find repeats.
    for (auto* text : {&server->steamid, &server->name, &server->gamedir, &server->version,
                       &server->product, &server->map, &server->os, &server->gametype}) {
      cut(*text);
    }
    out.push_back(std::move(*server));
    --left;
  }
  return out;
}

}  // namespace qlm_core::steam
