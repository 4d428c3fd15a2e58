/*
 * Turns the text of latest.json into a Manifest and picks from it the address to offer. Parsing
 * fails as a whole only without a JSON object or a readable version; other unusable fields stay
 * empty, and a file entry without a url string is left out. Addresses are stored unchecked:
 * release and page_release test them against the policy when handing one out, so code that reads
 * files directly needs its own test.
 */
#include "services/update/manifest.h"

#include "core/json/strict.h"
#include "core/text/utf8.h"
#include "services/update/version.h"

namespace services::update {

namespace {

using qlm_core::json::Value;

// A missing key, another type and blank text all give nullopt, so a value that is present is never
// empty.
std::optional<std::string> trimmed_string(const Value& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  auto text = qlm_core::text::trim(it->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::string cut_notes(std::string_view notes) {
  if (notes.size() <= kNotesMaxBytes) return std::string(notes);
  // notes[at] is the first byte left out. If it continues a character, the cut moves back to that
  // character's start: a two-byte one at 3999 leaves 3999 bytes. The ellipsis comes on top of the
  // limit.
  std::size_t at = kNotesMaxBytes;
  while (at > 0 && (static_cast<unsigned char>(notes[at]) & 0xC0) == 0x80) --at;
  return std::string(notes.substr(0, at)) + "\u2026";
}

// Works on decoded characters rather than bytes; a byte that does not decode is skipped and the
// scan goes on.
bool has_space(std::string_view text) {
  while (!text.empty()) {
    auto c = qlm_core::text::pop_char(text);
    if (!c) {
      text.remove_prefix(1);
      continue;
    }
    if (qlm_core::text::is_space(*c)) return true;
  }
  return false;
}

std::optional<Asset> read_asset(const Value& value) {
  if (!value.is_object()) return std::nullopt;
  auto url = value.find("url");
  if (url == value.end() || !url->is_string()) return std::nullopt;
  Asset asset;
  asset.url = url->get<std::string>();
  auto name = value.find("name");
  if (name != value.end() && name->is_string()) {
    asset.name = name->get<std::string>();
  } else {
    // Without a name the last part of the address serves: "a/b/pkg.zip" gives "pkg.zip".
    auto slash = asset.url.rfind('/');
    asset.name = slash == std::string::npos ? asset.url : asset.url.substr(slash + 1);
  }
  auto sha = value.find("sha256");
  if (sha != value.end() && sha->is_string()) {
    std::string lower = sha->get<std::string>();
    // expected_hash later compares this text exactly, so upper-case digits would count as a
    // mismatch.
    for (auto& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    asset.sha256 = std::move(lower);
  }
  auto size = value.find("size");
  // A negative or fractional size counts as absent, and plan refuses a package without one.
  if (size != value.end() && size->is_number_unsigned()) asset.size = size->get<std::uint64_t>();
  return asset;
}

// An address the updater may hand out: it parses, the policy allows it and it holds no
// white space.
bool usable(const std::string& address, const UrlPolicy& policy) {
  auto parsed = qlm_core::master::parse_url(address);
  return parsed && policy.allows_url(*parsed) && !has_space(address);
}

}  // namespace

std::optional<Manifest> parse_manifest(std::string_view text) {
  auto parsed = qlm_core::json::parse(text, {.reject_duplicates = false});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Value& root = *parsed;
  auto version = root.find("version");
  if (version == root.end() || !version->is_string()) return std::nullopt;
  // "v1.2.0" becomes "1.2.0". The view points into `parsed`, so the manifest takes a copy.
  std::string_view cleaned = qlm_core::text::trim(version->get_ref<const std::string&>());
  while (!cleaned.empty() && cleaned.front() == 'v') cleaned.remove_prefix(1);
  if (!parse_version(cleaned)) return std::nullopt;

  Manifest manifest;
  manifest.version = std::string(cleaned);
  auto files = root.find("files");
  if (files != root.end() && files->is_object()) {
    for (auto it = files->begin(); it != files->end(); ++it) {
      if (auto asset = read_asset(it.value())) manifest.files[it.key()] = std::move(*asset);
    }
  }
  if (auto notes = trimmed_string(root, "notes")) manifest.notes = cut_notes(*notes);
  manifest.sha256sums = trimmed_string(root, "sha256sums");
  manifest.sha256sums_minisig = trimmed_string(root, "sha256sums_minisig");
  manifest.page = trimmed_string(root, "page");
  return manifest;
}

std::optional<Release> Manifest::release(const std::vector<std::string>& kinds,
                                         const UrlPolicy& policy) const {
  // The caller's order is the preference; a kind whose address is unusable gives way to the next.
  for (const auto& kind : kinds) {
    auto it = files.find(kind);
    if (it == files.end()) continue;
    const std::string& address = it->second.url;
    if (!usable(address, policy)) continue;
    // The flag tells only that a signature is present; verifying it is left to expected_hash.
    return Release{version, address, notes, sha256sums_minisig.has_value()};
  }
  return std::nullopt;
}

Release Manifest::page_release(const UrlPolicy& policy) const {
  const bool has_page = page && usable(*page, policy);
  return Release{version, has_page ? *page : std::string(), notes, sha256sums_minisig.has_value(),
                 false};
}

}  // namespace services::update
