#include "dialogs/batch_add/plan.h"

#include <fmt/format.h>

#include <algorithm>

#include "model/server/address.h"
#include "model/text/text.h"

namespace dialogs::batch_add {

namespace {

constexpr std::string_view kSteamPrefix = "steam://connect/";
constexpr std::string_view kConnectWord = "connect";

// `prefix` is lower case.
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool is_command_gap(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace

std::string batch_line(std::string_view line) {
  std::string_view t = model::text::trim(line);
  if (starts_with_ascii_nocase(t, kSteamPrefix)) t.remove_prefix(kSteamPrefix.size());
  // "connect" must be a word of its own: "connect10.0.0.8" is a host name.
  if (t.size() >= kConnectWord.size() + 1 && starts_with_ascii_nocase(t, kConnectWord) &&
      is_command_gap(t[kConnectWord.size()])) {
    t.remove_prefix(kConnectWord.size() + 1);
    // The end was trimmed already, so this only drops the blanks after the word.
    t = model::text::trim(t);
  }
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  return std::string(t);
}

BatchPlan plan_batch(std::string_view text, qlm_core::a2s::Engine engine, std::string_view group,
                     const std::vector<std::string>& known) {
  BatchPlan plan;
  const std::string_view group_text = model::text::trim(group);
  std::optional<std::string> group_value;
  if (!group_text.empty()) group_value = std::string(group_text);

  std::unordered_set<std::string> seen;
  seen.reserve(known.size() * 2 + 64);
  for (const auto& address : known) seen.insert(model::text::lower(address));

  // Room for every line at once: growing the list a step at a time would move every entry
  // made so far each time (room that comments leave unused is never touched).
  plan.entries.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) +
                       static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r')) + 1);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;

    const std::string t = batch_line(line);
    if (t.empty() || t.starts_with('#') || t.starts_with("//")) continue;
    auto parsed = model::server::parse_address(t);
    if (!parsed) {
      plan.invalid.emplace_back(model::text::trim(line));
      continue;
    }
    std::string address = std::move(parsed).value();
    if (!seen.insert(address).second) {
      ++plan.already;
      continue;
    }
    model::server::Entry entry = model::server::Entry::make(std::move(address), engine);
    entry.group = group_value;
    plan.entries.push_back(std::move(entry));
  }
  return plan;
}

std::string batch_message(std::uint64_t added, std::uint64_t already, std::uint64_t invalid) {
  std::string text = fmt::format("Added {}", added);
  if (already != 0) text += fmt::format(" \u00b7 {} already in the list", already);
  if (invalid != 0) text += fmt::format(" \u00b7 {} invalid (left in the box)", invalid);
  return text;
}

}  // namespace dialogs::batch_add
