#include "persist/servers/servers.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/text/utf8.h"
#include "persist/json_text.h"

namespace persist::servers {

namespace fs = std::filesystem;
using model::server::Entry;
using qlm_core::a2s::Engine;
using qlm_core::json::Value;

namespace {

// The maker's old test server: a version-1 label "vantro test" on it is not the user's.
constexpr std::string_view kMakerTestAddress = "203.0.113.10:27015";

std::optional<Engine> parse_engine(const Value& v) {
  if (!v.is_string()) return std::nullopt;
  const auto& text = v.get_ref<const std::string&>();
  if (text == "source") return Engine::Source;
  if (text == "goldsrc") return Engine::GoldSrc;
  return std::nullopt;
}

const Value* member(const Value& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// A trimmed string member; empty, missing or not a string gives nothing.
std::optional<std::string> trimmed(const Value& obj, const char* key) {
  const Value* v = member(obj, key);
  if (!v || !v->is_string()) return std::nullopt;
  std::string text(qlm_core::text::trim(v->get_ref<const std::string&>()));
  if (text.empty()) return std::nullopt;
  return text;
}

bool flag(const Value& obj, const char* key) {
  const Value* v = member(obj, key);
  return v && v->is_boolean() && v->get<bool>();
}

// How many "address" keys the text has: room for every server without the list growing
// by doubling, which at its last step holds one and a half lists. The key with its quotes
// cannot occur inside a string, where quotes are escaped.
std::size_t address_keys(std::string_view text) {
  constexpr std::string_view key = "\"address\"";
  std::size_t count = 0;
  for (auto at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) ++count;
  return count;
}

// Keeps the first entry of every id, in file order. Sorting positions costs far less
// memory than a set of a million ids.
void drop_repeated_ids(std::vector<Entry>& entries) {
  std::vector<std::uint32_t> order(entries.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return entries[a].id < entries[b].id; });
  std::vector<bool> drop(entries.size(), false);
  bool any = false;
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (entries[order[i]].id == entries[order[i - 1]].id) drop[order[i]] = any = true;
  }
  if (!any) return;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (drop[i]) continue;
    if (kept != i) entries[kept] = std::move(entries[i]);
    ++kept;
  }
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());
}

// A value's text as pretty_json prints it `depth` spaces in: every line after a line break
// moves in (texts have no raw line breaks; the printer escapes them), and the first line
// too when it starts a line.
void append_nested(std::string& out, const Value& value, std::size_t depth,
                   bool starts_line = true) {
  const std::string text = pretty_json(value);
  const std::string_view body(text.data(), text.size() - 1);  // without the final break
  if (starts_line) out.append(depth, ' ');
  for (char c : body) {
    out += c;
    if (c == '\n') out.append(depth, ' ');
  }
}

// Whether pretty_json prints `text` between its quotes byte for byte: valid UTF-8 without
// quotes, backslashes or control characters, which it would escape or replace.
bool prints_as_is(std::string_view text) {
  bool ascii = true;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '"' || c == '\\') return false;
    if (c >= 0x80) ascii = false;
  }
  return ascii || qlm_core::text::valid_utf8(text);
}

// One element as append_nested prints its tree at depth 4, written straight when every text
// prints as is (the common case: no tree, no second copy); else through the tree.
void append_element(std::string& out, const Entry& s) {
  const std::string_view engine = model::server::engine_name(s.engine);
  const std::pair<const char*, const model::server::HeapOptional<std::string>*> metas[] = {
      {"alias", &s.alias}, {"group", &s.group}, {"notes", &s.notes}};
  bool plain = prints_as_is(s.address);
  for (const auto& [key, value] : metas) {
    if (*value && !(*value)->empty()) plain = plain && prints_as_is(**value);
  }
  if (!plain) {
    Value el = Value::object();
    el["address"] = s.address;
    el["engine"] = engine;
    for (const auto& [key, value] : metas) {
      if (*value && !(*value)->empty()) el[key] = **value;
    }
    append_nested(out, el, 4);
    return;
  }
  out += "    {\n      \"address\": \"";
  out += s.address;
  out += "\",\n      \"engine\": \"";
  out += engine;
  out += '"';
  for (const auto& [key, value] : metas) {
    if (!*value || (*value)->empty()) continue;
    out += ",\n      \"";
    out += key;
    out += "\": \"";
    out += **value;
    out += '"';
  }
  out += "\n    }";
}

fs::path file_path(const fs::path& config_dir) {
  return config_dir / kFileName;
}

}  // namespace

std::optional<Sort> parse_sort(const Value* v) {
  if (!v || !v->is_object()) return std::nullopt;
  const Value* key = member(*v, "key");
  const Value* dir = member(*v, "dir");
  if (!key || !key->is_string() || !dir || !dir->is_string()) return std::nullopt;
  auto sort_key = SortKey::parse(key->get_ref<const std::string&>());
  if (!sort_key) return std::nullopt;
  const auto& dir_text = dir->get_ref<const std::string&>();
  if (dir_text != "asc" && dir_text != "desc") return std::nullopt;
  return Sort{*sort_key, dir_text == "desc"};
}

qlm_core::Result<Loaded, std::string> parse(std::string_view text) {
  // The servers are read one element at a time and kept only as entries: a tree of the whole
  // list costs some forty times the file. Which names an element's texts go by depends on
  // the version, which may come after the list, so both are kept until the end: the
  // version-2 names in the entry, the version-1 label beside it.
  Loaded out;
  // No kept server takes fewer than 32 bytes ({"address":"","engine":"source"}), so keys
  // put elsewhere cannot make the room larger than the file's share.
  out.entries.reserve(std::min(address_keys(text), text.size() / 32));
  std::vector<std::pair<std::size_t, std::string>> labels;  // entry position → label
  auto element = [&](Value&& el) {
    if (!el.is_object()) return;
    const Value* address = member(el, "address");
    const Value* engine_v = member(el, "engine");
    if (!address || !address->is_string() || !engine_v) return;
    auto engine = parse_engine(*engine_v);
    if (!engine) return;
    Entry s = Entry::make(address->get<std::string>(), *engine);
    s.alias = trimmed(el, "alias");
    s.notes = clean_multiline(member(el, "notes"));
    s.group = trimmed(el, "group");
    if (auto label = trimmed(el, "label")) labels.emplace_back(out.entries.size(), *label);
    out.entries.push_back(std::move(s));
  };
  // The favourites were never checked for repeated keys inside an entry; the last one wins.
  // A repeated top-level key would hide a whole list: that file is damaged.
  std::vector<std::string> duplicates;
  auto doc = qlm_core::json::parse(text, {.member = "servers", .element = element},
                                   {.reject_duplicates = false, .duplicates = &duplicates});
  if (!doc) return doc.error().text();
  if (std::find(duplicates.begin(), duplicates.end(), "") != duplicates.end()) {
    return std::string("a top-level field is given twice");
  }
  const Value& obj = *doc;
  if (!obj.is_object()) {
    out.entries.clear();
    out.older = true;
    return out;
  }
  if (const Value* v = member(obj, "version"); v && v->is_number_unsigned()) {
    out.version = v->get<std::uint64_t>();
  }
  if (out.version < 2) {
    for (auto& s : out.entries) {
      s.alias.reset();
      s.notes.reset();
    }
    for (auto& [at, label] : labels) {
      Entry& s = out.entries[at];
      if (label == "vantro test" && s.address == kMakerTestAddress) continue;
      s.alias = std::move(label);
    }
  }
  drop_repeated_ids(out.entries);
  out.flags.qt_import_offered = flag(obj, "qtImportOffered");
  out.flags.hide_offline = flag(obj, "hideOffline");
  out.flags.qt_history_offered = flag(obj, "qtHistoryOffered");
  out.flags.sort = parse_sort(member(obj, "sort"));
  out.older = out.version < kVersion;
  if (out.version > kVersion) {
    out.message = fmt::format(
        "servers.json is from a newer version (v{}); unknown fields are dropped on save",
        out.version);
  }
  return out;
}

Loaded load(const fs::path& config_dir) {
  const fs::path path = file_path(config_dir);
  auto text = read_text(path);
  std::string error;
  if (text) {
    auto parsed = parse(*text);
    if (parsed) return std::move(parsed).value();
    error = parsed.error();
  } else if (text.error().not_found()) {
    return Loaded{};
  } else {
    error = text.error().text();
  }
  Loaded out;
  out.unreadable = true;
  out.message = fmt::format("Could not read {}: {}", path.string(), error);
  return out;
}

std::string serialize(std::span<const Entry> entries, const Flags& flags) {
  // The one JSON text form, written element by element: a tree of a million favourites
  // would cost many times the text. Each element is a small tree of its own, printed as it
  // would be printed in place (nested two levels, so every line four spaces further in).
  std::string out = fmt::format("{{\n  \"version\": {},\n  \"servers\": [", kVersion);
  // Room for the usual element at once, instead of copying the text at every doubling.
  out.reserve(out.size() + entries.size() * 96 + 256);
  bool first = true;
  for (const Entry& s : entries) {
    if (s.demo) continue;
    out += first ? "\n" : ",\n";
    first = false;
    append_element(out, s);
  }
  out += first ? "]" : "\n  ]";
  if (flags.qt_import_offered) out += ",\n  \"qtImportOffered\": true";
  if (flags.hide_offline) out += ",\n  \"hideOffline\": true";
  if (flags.qt_history_offered) out += ",\n  \"qtHistoryOffered\": true";
  if (flags.sort && *flags.sort != Sort{}) {
    Value sort = Value::object();
    sort["key"] = flags.sort->key.text();
    sort["dir"] = flags.sort->descending ? "desc" : "asc";
    out += ",\n  \"sort\": ";
    append_nested(out, sort, 2, false);
  }
  out += "\n}\n";
  return out;
}

IoResult backup_unreadable(const fs::path& config_dir) {
  const fs::path from = file_path(config_dir);
  std::error_code ec;
  const bool there = fs::exists(from, ec);
  if (ec) return IoError::from(ec);
  if (!there) return qlm_core::Ok{};
  return persist::copy_file(from, config_dir / "servers.json.bad");
}

IoResult backup_old_version(const fs::path& config_dir, std::uint64_t version) {
  const fs::path from = file_path(config_dir);
  const fs::path to = config_dir / fmt::format("servers.v{}.json", version);
  // When either cannot be looked at, copying (and so the write after it) waits.
  std::error_code ec;
  const bool there = fs::exists(from, ec);
  if (ec) return IoError::from(ec);
  const bool copied = fs::exists(to, ec);
  if (ec) return IoError::from(ec);
  if (!there || copied) return qlm_core::Ok{};
  return persist::copy_file(from, to);
}

std::string save_error_text(const IoError& error) {
  return fmt::format("Could not save server list: {}", error.text());
}

Writer::Writer(fs::path config_dir, const Loaded& loaded)
    : config_dir_(std::move(config_dir)),
      version_(loaded.version),
      backup_version_(loaded.older || loaded.version > kVersion),
      backup_unreadable_(loaded.unreadable) {
  if (!loaded.older && !loaded.unreadable) last_written_ = serialize(loaded.entries, loaded.flags);
}

IoResult Writer::save(std::span<const Entry> entries, const Flags& flags) {
  std::string text = serialize(entries, flags);
  if (text == last_written_) return qlm_core::Ok{};
  // A copy that fails keeps its flag, so the file is not replaced until it is safe.
  if (backup_version_) {
    if (auto r = backup_old_version(config_dir_, version_); !r) return r;
    backup_version_ = false;
  }
  if (backup_unreadable_) {
    if (auto r = backup_unreadable(config_dir_); !r) return r;
    backup_unreadable_ = false;
  }
  if (auto r = write_atomic(file_path(config_dir_), text); !r) return r;
  last_written_ = std::move(text);
  return qlm_core::Ok{};
}

}  // namespace persist::servers
