/*
 * Turns commands.xml into a list of command options, then fills those options in for one player.
 * load_commands picks and reads the file, parse_commands_xml turns its tree into options and
 * warnings, and player_actions later builds the menu through build_command, which asks
 * target_value for the player's part. Failures travel as values: a bad option becomes a warning
 * while the rest of the file still loads, and a command that cannot be built carries the reason in
 * place of its text. Nothing is kept between calls.
 */
#include "state/rcon/commands/commands.h"

#include "state/rcon/text.h"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/text/utf8.h"
#include "state/rcon/commands/xml.h"
#include "state/rcon/status/status.h"

namespace state::rcon::commands {

namespace {

namespace text = qlm_core::text;

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The run from 0x2028 takes in the line and paragraph separators as well as the embeddings and
// overrides up to 0x202E.
bool is_direction(char32_t c) {
  return c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0x061C;
}

// Steps by decoded length, so the predicate sees whole code points; bytes that do not decode are
// stepped over and not shown to it.
template <typename Pred>
bool any_char(std::string_view s, Pred pred) {
  for (std::size_t pos = 0; pos < s.size();) {
    const auto d = text::decode(s, pos);
    if (d.valid && pred(d.value)) return true;
    pos += d.length;
  }
  return false;
}

bool has_control(std::string_view s) {
  return any_char(s, is_control);
}

// A missing child and a blank one both give an empty string, so callers treat the two alike.
std::string child_text(const Node& node, std::string_view name) {
  const Node* c = node.child(name);
  return c ? std::string(text::trim(c->text)) : std::string();
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A missing or blank type means None; nullopt is kept for an unknown word, which the caller turns
// into a warning.
std::optional<ParamType> param_type(std::string_view written) {
  const auto lower = lower_ascii(written);
  if (lower.empty() || lower == "none") return ParamType::None;
  if (lower == "name") return ParamType::Name;
  if (lower == "steamid") return ParamType::SteamId;
  if (lower == "userid") return ParamType::UserId;
  return std::nullopt;
}

bool is_steam3(std::string_view id) {
  if (!id.starts_with("[U:1:") || !id.ends_with(']')) return false;
  // Six is the five-character prefix plus the closing bracket: "[U:1:22202]" has 11 characters,
  // which leaves the 5 digits.
  const auto digits = id.substr(5, id.size() - 6);
  if (digits.empty() || digits.size() > 10) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::variant<Parsed, std::string> parse_commands_xml(std::string_view input) {
  auto tree = parse_xml(input);
  if (auto* error = std::get_if<std::string>(&tree)) return std::move(*error);
  const Node& document = std::get<Node>(tree);
  const Node* root = document.child("Commands");
  if (!root) return std::string("missing <Commands> root");

  Parsed out;
  std::size_t number = 0;
  for (const Node& element : root->children) {
    // Counted before the name check, so the number in a warning is the position among all children
    // of the root, not among the options alone.
    ++number;
    if (element.name != "Option") continue;
    const auto label = fmt::format("option {}", number);
    // The cap counts accepted options, so those dropped with a warning do not use it up.
    if (out.options.size() >= kMaxOptions) {
      out.warnings.push_back(fmt::format("{}: more than {} options, ignored", label, kMaxOptions));
      continue;
    }
    CommandOption option;
    option.command = child_text(element, "Command");
    if (option.command.empty()) {
      out.warnings.push_back(label + ": missing <Command>");
      continue;
    }
    option.display_name = child_text(element, "DisplayName");
    if (option.display_name.empty()) option.display_name = option.command;
    const auto written_type = child_text(element, "ParamType");
    const auto type = param_type(written_type);
    if (!type) {
      out.warnings.push_back(fmt::format("{}: unknown <ParamType> \"{}\"", label, written_type));
      continue;
    }
    option.param_type = *type;
    if (has_control(option.command) || has_control(option.display_name)) {
      out.warnings.push_back(label + ": control characters in the command");
      continue;
    }
    if (const Node* sub = element.child("SubOptions")) {
      SubOptions subs;
      const auto default_command = child_text(*sub, "Default");
      // This continue belongs to the loop over options: a bad default drops the whole option,
      // while a bad choice further down drops only that choice.
      if (has_control(default_command)) {
        out.warnings.push_back(label + ": control characters in <Default>");
        continue;
      }
      // A blank default stays unset, and player_actions then adds no "Default" entry.
      if (!default_command.empty()) subs.default_command = default_command;
      for (const Node& group : sub->children) {
        if (group.name != "CommandGroup") continue;
        SubOption choice;
        choice.value = child_text(group, "ParamValue");
        choice.display = child_text(group, "Display");
        if (choice.display.empty()) choice.display = choice.value;
        if (has_control(choice.value) || has_control(choice.display)) {
          out.warnings.push_back(label + ": control characters in a sub-option");
          continue;
        }
        subs.choices.push_back(std::move(choice));
      }
      subs.title = child_text(*sub, "TitleName");
      option.sub_options = std::move(subs);
    }
    out.options.push_back(std::move(option));
  }
  return out;
}

Loaded load_commands(const std::filesystem::path& config_dir,
                     const std::filesystem::path& assets_dir) {
  std::error_code ec;
  auto path = config_dir / "commands.xml";
  // The error_code overload does not throw, so a config file that cannot be examined leads to the
  // shipped one.
  if (!std::filesystem::is_regular_file(path, ec)) path = assets_dir / "commands.xml";
  const auto label = text::lossy(path.filename().string());

  Loaded loaded;
  // Ends the load with this one message; it is used only before any options are stored, so the
  // result has none.
  const auto fail = [&](const std::string& why) {
    loaded.messages.push_back(fmt::format("{}: {}", label, why));
    return loaded;
  };
  std::ifstream in(path, std::ios::binary);
  // An errno of zero would be described as success, so a fitting code stands in for it.
  if (!in) return fail(std::strerror(errno ? errno : ENOENT));
  // One byte past the cap is enough for the reader to refuse the file.
  std::string body(kMaxFileBytes + 1, '\0');
  in.read(body.data(), static_cast<std::streamsize>(body.size()));
  // Reaching the end of a file shorter than the buffer sets eofbit and failbit but not badbit, so
  // a short file passes here and gcount gives its real length.
  if (in.bad()) return fail(std::strerror(errno ? errno : EIO));
  body.resize(static_cast<std::size_t>(in.gcount()));
  // Past the cap the reader refuses the file by its size, whatever the bytes are.
  if (body.size() <= kMaxFileBytes && !text::valid_utf8(body)) {
    return fail("the file is not valid UTF-8");
  }

  auto parsed = parse_commands_xml(body);
  if (auto* error = std::get_if<std::string>(&parsed)) return fail(*error);
  auto& ok = std::get<Parsed>(parsed);
  loaded.options = std::move(ok.options);
  loaded.messages = std::move(ok.warnings);
  return loaded;
}

// The tests run in order and the first that matches gives the reason. A quote could close a quoted
// argument, and a semicolon separates console commands: in "a;quit" the second half would stand as
// a command of its own.
std::optional<std::string> check_name(std::string_view name) {
  if (name.empty()) return "the player has no name yet";
  if (name.find('"') != std::string_view::npos) return "the name contains a quote (\")";
  if (name.find(';') != std::string_view::npos) return "the name contains a semicolon (;)";
  if (has_control(name)) return "the name contains control characters";
  if (any_char(name, is_direction)) return "the name contains text-direction characters";
  return std::nullopt;
}

// Only the first character matters for a selector, so "a@b" passes and "@all" does not.
std::optional<std::string> check_name_target(std::string_view name) {
  if (auto why = check_name(name)) return why;
  if (name.starts_with('@') || name.starts_with('#') || name.starts_with('*')) {
    return "the name starts with @, # or * (read as a target selector)";
  }
  return std::nullopt;
}

Built target_value(ParamType type, const PlayerTarget& player) {
  switch (type) {
    case ParamType::None:
      return {"", true};
    case ParamType::Name:
      if (auto why = check_name_target(player.name)) return {*why, false};
      return {player.name, true};
    case ParamType::SteamId: {
      if (!player.steam_id || player.steam_id->empty()) {
        return {"Steam ID unknown (connect RCON)", false};
      }
      const auto& id = *player.steam_id;
      // An id in none of these three forms is refused, and the reason quotes it.
      if (status::is_steam_id(id, "STEAM_") || status::is_steam_id(id, "VALVE_") || is_steam3(id)) {
        return {id, true};
      }
      return {fmt::format("no Steam ID ({})", id), false};
    }
    case ParamType::UserId:
      // Zero is accepted as a user id; a negative number counts as unknown.
      if (player.user_id && *player.user_id >= 0) return {std::to_string(*player.user_id), true};
      return {"user id unknown (connect RCON)", false};
  }
  return {"", true};
}

// Placeholders are numbered over the arguments present: the player comes first unless the type is
// None, then the value. "kick #%1 %2" with user id 7 and value "afk" gives "kick #7 afk"; with
// type None the value itself is %1.
Built build_command(std::string_view templ, ParamType type, const PlayerTarget& player,
                    const std::optional<std::string>& value) {
  auto target = target_value(type, player);
  if (!target.ok) return target;
  std::vector<std::string> args;
  if (type != ParamType::None) args.push_back(std::move(target.text));
  if (value) args.push_back(*value);

  std::string out;
  // One pass over the template only, so inserted text is not scanned again: a player named "%2"
  // goes in as those two characters.
  for (std::size_t i = 0; i < templ.size(); ++i) {
    const char c = templ[i];
    if (c == '%' && i + 1 < templ.size() && templ[i + 1] >= '1' && templ[i + 1] <= '9') {
      const auto n = static_cast<std::size_t>(templ[i + 1] - '0');
      // A placeholder without an argument is copied as written. Only one digit is read, so "%12"
      // is %1 followed by a 2.
      if (n <= args.size()) {
        out += args[n - 1];
        ++i;
        continue;
      }
    }
    out += c;
  }
  const auto trimmed = text::trim(out);
  if (trimmed.empty()) return {"empty command", false};
  // The length is given because the set includes a NUL, at which a plain C string would end.
  if (trimmed.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) {
    return {"the command contains a line break", false};
  }
  return {std::string(trimmed), true};
}

// Judges the first word of every part between semicolons: in "say hi; sm_kick bob" the second part
// gives "sm_kick", then "kick", hence true.
bool is_destructive(std::string_view command) {
  std::size_t start = 0;
  for (;;) {
    const auto end = command.find(';', start);
    auto part = command.substr(start, end == std::string_view::npos ? end : end - start);
    // The first word between Unicode white space, as the server's console may split it.
    if (auto word = first_word(part); !word.empty()) {
      while (word.starts_with('"')) word.remove_prefix(1);
      while (word.ends_with('"')) word.remove_suffix(1);
      auto lower = lower_ascii(word);
      for (const char* prefix : {"sm_", "amx_", "ma_"}) {
        // At most one plugin prefix is removed, since the loop stops after the first match.
        if (lower.starts_with(prefix)) {
          lower.erase(0, std::strlen(prefix));
          break;
        }
      }
      // These two match as beginnings, which covers "kickid" and "banid"; the words below must
      // match in full.
      if (lower.starts_with("kick") || lower.starts_with("ban")) return true;
      for (const char* exact :
           {"slay", "kill", "quit", "exit", "addip", "restart", "_restart", "rcon_password"}) {
        if (lower == exact) return true;
      }
    }
    if (end == std::string_view::npos) return false;
    // After a trailing semicolon start equals the size, where substr still gives an empty part
    // instead of throwing.
    start = end + 1;
  }
}

namespace {

Leaf make_leaf(std::string label, Built built) {
  Leaf leaf;
  leaf.label = std::move(label);
  leaf.built = built.ok;
  // Judged before the text is moved out, and only for a built command, as otherwise the text is a
  // reason and not a command.
  leaf.destructive = built.ok && is_destructive(built.text);
  leaf.command = std::move(built.text);
  return leaf;
}

}  // namespace

std::vector<ActionNode> player_actions(const std::vector<CommandOption>& options,
                                       const PlayerTarget& player) {
  std::vector<ActionNode> nodes;
  nodes.reserve(options.size());
  for (const auto& option : options) {
    const auto& subs = option.sub_options;
    // Sub-options with neither choices nor a default would make an empty submenu, so such an
    // option becomes a plain entry.
    if (subs && (!subs->choices.empty() || subs->default_command)) {
      Submenu menu;
      menu.label = option.display_name;
      if (!subs->title.empty()) menu.title = subs->title;
      if (subs->default_command) {
        menu.children.push_back(make_leaf(
            "Default", build_command(*subs->default_command, option.param_type, player, {})));
      }
      for (const auto& choice : subs->choices) {
        menu.children.push_back(
            make_leaf(choice.display,
                      build_command(option.command, option.param_type, player, choice.value)));
      }
      // Asked apart from the children so the submenu itself can say why the player cannot be
      // targeted; a child that fails for another reason does not set it.
      if (auto target = target_value(option.param_type, player); !target.ok) {
        menu.error = std::move(target.text);
      }
      nodes.push_back(std::move(menu));
      continue;
    }
    nodes.push_back(make_leaf(option.display_name,
                              build_command(option.command, option.param_type, player, {})));
  }
  return nodes;
}

std::optional<std::int64_t> parse_user_id(std::string_view text) {
  // from_chars takes a minus but no plus, so the plus is removed by hand; without the second test
  // "+-5" would then read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  if (text.empty() || text == "-") return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses trailing characters such as "7a", and ec reports numbers beyond 64 bits.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace state::rcon::commands
