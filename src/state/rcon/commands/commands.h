#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The player commands of commands.xml (kick, ban, slay...) and how they are filled in for one
// player. The program has none built in: the file in the config folder wins over the one
// shipped in the assets.
namespace state::rcon::commands {

enum class ParamType { None, Name, SteamId, UserId };

struct SubOption {
  std::string display;
  std::string value;
  bool operator==(const SubOption&) const = default;
};

struct SubOptions {
  std::string title;
  std::vector<SubOption> choices;
  std::optional<std::string> default_command;  // the "Default" entry's own template
  bool operator==(const SubOptions&) const = default;
};

struct CommandOption {
  std::string command;  // template with %1..%9
  std::string display_name;
  std::optional<SubOptions> sub_options;
  ParamType param_type = ParamType::None;
  bool operator==(const CommandOption&) const = default;
};

inline constexpr std::size_t kMaxOptions = 200;

struct Parsed {
  std::vector<CommandOption> options;
  std::vector<std::string> warnings;
};

struct Loaded {
  std::vector<CommandOption> options;
  std::vector<std::string> messages;
};

// The options and warnings of the file's text, or the one error that refuses the whole file.
std::variant<Parsed, std::string> parse_commands_xml(std::string_view text);

// Picks config/commands.xml when it is a regular file, else assets/commands.xml; never fails:
// problems become messages ("commands.xml: ...").
Loaded load_commands(const std::filesystem::path& config_dir,
                     const std::filesystem::path& assets_dir);

// --- filling a command in for one player -------------------------------------------------

struct PlayerTarget {
  std::optional<std::int64_t> user_id;
  std::string name;
  std::optional<std::string> steam_id;
};

struct Leaf {
  std::string command;  // the built command, or why it cannot be built
  std::string label;
  bool destructive = false;
  bool built = false;
};

struct Submenu {
  std::string label;
  std::vector<Leaf> children;
  std::optional<std::string> title;
  std::optional<std::string> error;  // why the player cannot be targeted
};

using ActionNode = std::variant<Leaf, Submenu>;

// The command or why it cannot be built.
struct Built {
  std::string text;
  bool ok = false;
};

// None when the name can go into a command, else the reason it cannot.
std::optional<std::string> check_name(std::string_view name);
// Names that admin plugins would read as a target selector ("@all", "#7", "*").
std::optional<std::string> check_name_target(std::string_view name);
Built target_value(ParamType type, const PlayerTarget& player);
Built build_command(std::string_view templ, ParamType type, const PlayerTarget& player,
                    const std::optional<std::string>& value);
bool is_destructive(std::string_view command);
std::vector<ActionNode> player_actions(const std::vector<CommandOption>& options,
                                       const PlayerTarget& player);

// A players-table user id text as a signed 64-bit number ("+7", "-1"); none otherwise.
std::optional<std::int64_t> parse_user_id(std::string_view text);

}  // namespace state::rcon::commands
