#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A deliberately small XML reader for the player command file: elements, text, comments, the
// five predefined entities, numeric references and an "<?xml" prolog. Anything that could
// expand (DOCTYPE, ENTITY) or hide markup (CDATA) is refused outright.
namespace state::rcon::commands {

struct Node {
  std::string name;
  std::vector<Node> children;
  std::string text;  // character data directly inside, references replaced, not trimmed

  // The first child element named exactly `name`, or nullptr.
  const Node* child(std::string_view name) const;
};

inline constexpr std::size_t kMaxFileBytes = 262'144;
inline constexpr int kMaxOpenElements = 8;

// The document node "#root" holding the top-level elements, or the error text.
std::variant<Node, std::string> parse_xml(std::string_view text);

}  // namespace state::rcon::commands
