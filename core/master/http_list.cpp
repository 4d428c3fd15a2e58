/*
 * Downloads a JSON array of server entries and turns it into MasterEntry values. The fetch
 * coroutine awaits the HTTP answer, rejects a status outside 2xx, then hands the body to the
 * parser on the blocking pool. The parser passes each array item through the field readers, which
 * report a problem as text; the first problem ends the parse and becomes a protocol error for the
 * whole list.
 */
#include "core/master/http_list.h"

#include <fmt/format.h>

#include <limits>

#include "core/json/strict.h"
#include "core/master/http.h"
#include "core/runtime/blocking.h"
#include "core/text/utf8.h"

namespace qlm_core::master {

namespace {

using json::Value;

// Signed and unsigned integers are separate JSON types here; both reach the default case.
std::string type_name(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return "boolean";
    case Value::value_t::string:
      return "string";
    case Value::value_t::array:
      return "array";
    case Value::value_t::object:
      return "object";
    case Value::value_t::number_float:
      return "floating point";
    default:
      return "integer";
  }
}

// Field readers: an error text, or nothing when the value was taken.
using Problem = std::optional<std::string>;

Problem wrong(const Value& v, std::string_view key, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {} for `{}`", type_name(v), expected, key);
}

// Null leaves `out` untouched, so a null field and an absent one look the same to the caller.
Problem read_text(const Value& v, std::string_view key, std::optional<std::string>& out) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) return wrong(v, key, "a string or null");
  out = v.get<std::string>();
  return std::nullopt;
}

// The accepted range follows T: with a 16-bit unsigned T, 65535 is stored, while 70000 gives
// "invalid value: 70000, expected an integer from 0 to 65535".
template <typename T>
Problem read_count(const Value& v, std::string_view key, std::optional<T>& out) {
  if (v.is_null()) return std::nullopt;
  const std::uint64_t max = std::numeric_limits<T>::max();
  // The sign is checked before the unsigned read, which would otherwise turn -1 into a huge count.
  if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
    auto n = v.get<std::uint64_t>();
    if (n <= max) {
      out = static_cast<T>(n);
      return std::nullopt;
    }
  }
  // Negative, too large and floating point numbers end here, even 3.0; other types get the type
  // error below.
  if (v.is_number()) {
    return fmt::format("invalid value: {}, expected an integer from 0 to {} for `{}`", v.dump(),
                       max, key);
  }
  return wrong(v, key, "an integer or null");
}

// Unknown keys are skipped because `p` stays empty for them. On a problem `e` may be half filled,
// so the caller must drop it.
Problem read_entry(const Value& obj, MasterEntry& e) {
  if (!obj.is_object()) {
    return fmt::format("invalid type: {}, expected an entry object", type_name(obj));
  }
  bool has_address = false;
  for (const auto& [key, v] : obj.items()) {
    Problem p;
    if (key == "address") {
      if (!v.is_string()) return wrong(v, key, "a string");
      e.address = v.get<std::string>();
      has_address = true;
    } else if (key == "name") {
      p = read_text(v, key, e.name);
    } else if (key == "map") {
      p = read_text(v, key, e.map);
    } else if (key == "group") {
      p = read_text(v, key, e.group);
    } else if (key == "source") {
      p = read_text(v, key, e.source);
    } else if (key == "tags") {
      if (!v.is_array()) return wrong(v, key, "an array of strings");
      for (const auto& tag : v) {
        if (!tag.is_string()) return wrong(tag, key, "a string");
        e.tags.push_back(tag.get<std::string>());
      }
    } else if (key == "players") {
      p = read_count(v, key, e.players);
    } else if (key == "max_players") {
      p = read_count(v, key, e.max_players);
    } else if (key == "last_seen") {
      p = read_count(v, key, e.last_seen);
    }
    if (p) return p;
  }
  // Only a missing key fails here; a blank address passes and is dropped by parse_http_list.
  if (!has_address) return std::string("missing field `address`");
  return std::nullopt;
}

Error invalid(std::string text) {
  return Error::protocol(fmt::format("invalid master JSON: {}", text));
}

}  // namespace

bool is_blank(std::string_view text) {
  return qlm_core::text::trim(text).empty();
}

Result<std::vector<MasterEntry>> parse_http_list(std::string_view body) {
  auto doc = json::parse(body);
  if (!doc.ok()) return invalid(doc.error().text());
  if (!doc->is_array()) {
    return invalid(fmt::format("invalid type: {}, expected an array of entries", type_name(*doc)));
  }
  std::vector<MasterEntry> entries;
  std::size_t index = 0;
  for (const auto& item : *doc) {
    ++index;
    MasterEntry entry;
    if (auto problem = read_entry(item, entry)) {
      // The index counts from 1 and includes skipped entries: a numeric name in the second item
      // ends in "for `name` in entry 2".
      return invalid(fmt::format("{} in entry {}", *problem, index));
    }
    // Skipping instead of stopping means entries beyond the cap are still checked, and a malformed
    // one still fails the list.
    if (is_blank(entry.address) || entries.size() >= kHttpListMaxEntries) continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

asio::awaitable<Result<std::vector<MasterEntry>>> fetch_http_list(
    std::string url, std::chrono::milliseconds connect_timeout, std::chrono::milliseconds total) {
  auto response = co_await http_get(std::move(url), connect_timeout, kHttpListMaxBody, total);
  if (!response.ok()) co_return std::move(response).error();
  auto body = std::move(*response).into_success();
  if (!body.ok()) co_return std::move(body).error();
  // A list near the body cap takes a while to read: keep it off the network threads.
  auto parse = [text = std::move(*body)] { return parse_http_list(text); };
  // The closure owns the body text, so the view given to the parser stays valid while it runs.
  co_return co_await runtime::blocking(std::move(parse));
}

}  // namespace qlm_core::master
