/*
 * Completes the first word of a console line and keeps the history of sent lines. suggestions
 * gathers candidates from the built-in words and from earlier lines; Completer::complete either
 * extends the input to what the candidates share or, when that adds nothing, steps through them
 * one per call. History keeps lines oldest first and browses them with a cursor, setting the
 * unsent line aside until browsing returns to it. Both rely on state between calls: the active
 * cycle in one, the cursor and saved line in the other.
 */
#include "state/rcon/complete/complete.h"

#include <algorithm>

#include "core/text/utf8.h"
#include "model/text/text.h"
#include "state/rcon/text.h"

namespace state::rcon::complete {

// Words must be in lower case, since suggestions compares them as they stand with a lower-cased
// prefix, and they are offered in this order. The stated size must follow the list: more words
// would not compile, and fewer would leave empty ones at the end.
const std::array<std::string_view, 98> kWords = {"addip",
                                                 "amx_ban",
                                                 "amx_banip",
                                                 "amx_cvar",
                                                 "amx_kick",
                                                 "amx_map",
                                                 "amx_modules",
                                                 "amx_plugins",
                                                 "amx_slap",
                                                 "amx_slay",
                                                 "amx_who",
                                                 "amxx",
                                                 "banid",
                                                 "bot_add",
                                                 "bot_add_ct",
                                                 "bot_add_t",
                                                 "bot_kick",
                                                 "bot_quota",
                                                 "changelevel",
                                                 "cmdlist",
                                                 "cvarlist",
                                                 "decalfrequency",
                                                 "echo",
                                                 "exec",
                                                 "fps_max",
                                                 "host_framerate",
                                                 "hostname",
                                                 "kick",
                                                 "kickid",
                                                 "listid",
                                                 "listip",
                                                 "log",
                                                 "logaddress_add",
                                                 "logaddress_del",
                                                 "logaddress_delall",
                                                 "logaddress_list",
                                                 "map",
                                                 "mapcyclefile",
                                                 "maps",
                                                 "meta",
                                                 "motdfile",
                                                 "mp_autokick",
                                                 "mp_autoteambalance",
                                                 "mp_buytime",
                                                 "mp_c4timer",
                                                 "mp_chattime",
                                                 "mp_fadetoblack",
                                                 "mp_flashlight",
                                                 "mp_footsteps",
                                                 "mp_forcecamera",
                                                 "mp_freezetime",
                                                 "mp_friendlyfire",
                                                 "mp_limitteams",
                                                 "mp_logdetail",
                                                 "mp_maxrounds",
                                                 "mp_restartgame",
                                                 "mp_roundtime",
                                                 "mp_startmoney",
                                                 "mp_timelimit",
                                                 "mp_tkpunish",
                                                 "mp_winlimit",
                                                 "pausable",
                                                 "quit",
                                                 "removeid",
                                                 "removeip",
                                                 "restart",
                                                 "say",
                                                 "say_team",
                                                 "sm",
                                                 "sm_ban",
                                                 "sm_kick",
                                                 "sm_map",
                                                 "sm_rcon",
                                                 "sm_slay",
                                                 "sm_who",
                                                 "stats",
                                                 "status",
                                                 "sv_airaccelerate",
                                                 "sv_alltalk",
                                                 "sv_cheats",
                                                 "sv_contact",
                                                 "sv_gravity",
                                                 "sv_logecho",
                                                 "sv_logsecret",
                                                 "sv_maxrate",
                                                 "sv_maxspeed",
                                                 "sv_maxupdaterate",
                                                 "sv_minrate",
                                                 "sv_password",
                                                 "sv_region",
                                                 "sv_restart",
                                                 "sv_restartround",
                                                 "sv_visiblemaxplayers",
                                                 "sys_ticrate",
                                                 "users",
                                                 "version",
                                                 "writeid",
                                                 "writeip"};

namespace {

using model::text::ascii_lower;

// Byte length of the leading white space.
std::size_t leading_space(std::string_view text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    std::string_view after = rest;
    // Takes the character from a copy, and rest moves on only once it proves to be white space, so
    // the character that ends the loop is not counted.
    const auto c = qlm_core::text::pop_char(after);
    if (!c || !qlm_core::text::is_space(*c)) break;
    rest = after;
  }
  return text.size() - rest.size();
}

bool has_space(std::string_view text) {
  return model::text::has_white_space(text);
}

// Strictly longer, so a finished word is not offered again: "map" brings up "mapcyclefile" and
// "maps" but not "map". The first argument has to be lower-cased by the caller.
bool extends(std::string_view lower_word, std::string_view prefix) {
  return lower_word.size() > prefix.size() && lower_word.starts_with(prefix);
}

}  // namespace

std::vector<std::string> suggestions(std::string_view input,
                                     const std::vector<std::string>& entries) {
  input.remove_prefix(leading_space(input));
  // Only a first word still being typed is completed; even one space after it gives no
  // suggestions.
  if (input.empty() || has_space(input)) return {};
  const std::string prefix = ascii_lower(input);
  std::vector<std::string> out;
  for (auto word : kWords) {
    if (extends(word, prefix)) out.emplace_back(word);
  }
  // Walks backwards because History::push appends, which puts the most recently used words first,
  // after the built-in ones.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const std::string_view word = first_word(*it);
    if (word.empty()) continue;
    const std::string lower = ascii_lower(word);
    if (!extends(lower, prefix)) continue;
    // Skips words already offered by the table or by a newer line, ignoring ASCII case. Among
    // several spellings in the history the newest therefore stays, written as it was typed.
    const bool listed = std::any_of(out.begin(), out.end(),
                                    [&](const std::string& c) { return ascii_lower(c) == lower; });
    if (!listed) out.emplace_back(word);
  }
  return out;
}

// With "sta" and no history the candidates are "stats" and "status". The first call returns
// "stat", the part they share; called again with "stat" it can add nothing, so it starts a cycle
// and returns "stats", and the next call gives "status".
std::optional<std::string> Completer::complete(std::string_view input,
                                               const std::vector<std::string>& entries) {
  // An active cycle ignores both arguments, and this method does not end it. It has to be cleared
  // when the line is edited, or the next call goes on with the old candidates.
  if (cycle) {
    // Wraps from the last candidate to the first. The divisor is not zero, because the cycle below
    // starts only with two or more candidates.
    cycle->position = (cycle->position + 1) % cycle->candidates.size();
    return cycle->candidates[cycle->position];
  }
  auto candidates = suggestions(input, entries);
  if (candidates.empty()) return std::nullopt;
  // The added space marks the word as finished; if it stays in the input, the next call finds
  // white space and suggests nothing.
  if (candidates.size() == 1) return candidates.front() + " ";
  // The longest prefix all share, compared without ASCII case, as the first one writes it.
  std::size_t common = candidates.front().size();
  // common starts as the full length of the first candidate and can only shrink, so comparing each
  // candidate with the first one is enough.
  for (const auto& c : candidates) {
    std::size_t i = 0;
    while (i < common && i < c.size() &&
           ascii_lower(std::string_view(&c[i], 1)) ==
               ascii_lower(std::string_view(&candidates.front()[i], 1))) {
      ++i;
    }
    common = i;
  }
  // Stay on a character boundary.
  while (common > 0 && common < candidates.front().size() &&
         (static_cast<unsigned char>(candidates.front()[common]) & 0xC0) == 0x80) {
    // The comparison goes byte by byte and can stop inside a character: two words that differ in é
    // and è share the lead byte 0xC3. Moving back while the next byte is a continuation byte drops
    // that half character.
    --common;
  }
  // Leading white space is left out of the count because candidates have none; both lengths are in
  // bytes.
  const std::size_t typed = input.size() - leading_space(input);
  // The returned text replaces what was typed, so its letters take the case of the first candidate
  // and leading white space is gone.
  if (common > typed) return candidates.front().substr(0, common);
  // Position 0 is handed out right here, so the next call moves on to the second candidate.
  cycle = Cycle{std::move(candidates), 0};
  return cycle->candidates.front();
}

void History::push(std::string_view line) {
  const std::string_view trimmed = qlm_core::text::trim(line);
  // Only a repeat of the newest line is skipped; the same line further back stays and is stored
  // again.
  if (!trimmed.empty() && (entries.empty() || entries.back() != trimmed)) {
    entries.emplace_back(trimmed);
    // One line at most is added per call, so dropping the single oldest one keeps the limit.
    if (entries.size() > kMaxEntries) entries.erase(entries.begin());
  }
  // Also reached when a blank or repeated line was not stored. The cursor is an index into
  // entries, and removing the first one would shift what it refers to.
  stop_browsing();
}

// With entries "a" and "b", calls give "b", then "a", then "a" again, as the cursor stops at the
// oldest.
std::optional<std::string> History::older(std::string_view current) {
  if (entries.empty()) return std::nullopt;
  if (!cursor) {
    // Saved on the first step only, so the text of a recalled line does not overwrite the unsent
    // one on later steps.
    saved_input = std::string(current);
    cursor = entries.size() - 1;
  } else if (*cursor > 0) {
    --*cursor;
  }
  return entries[*cursor];
}

// The reverse of older. Stepping past the newest entry returns the saved line and ends browsing,
// so one more call gives nothing and the caller can leave its input as it is.
std::optional<std::string> History::newer() {
  if (!cursor) return std::nullopt;
  if (*cursor + 1 < entries.size()) {
    ++*cursor;
    return entries[*cursor];
  }
  cursor.reset();
  std::string saved = std::move(saved_input);
  // A moved-from string has an unspecified value, so it is emptied explicitly.
  saved_input.clear();
  return saved;
}

}  // namespace state::rcon::complete
