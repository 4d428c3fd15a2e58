#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "panels/list_empty/classify.h"
#include "panels/list_empty/icons.h"

namespace panels::list_empty {

// What a button of an empty state does.
enum class Command {
  Retry,           // Browser::refresh, then on_action
  ManageMasters,   // dispatches dialogs::OpenMasters
  AddServer,       // dispatches qlm::AddServer
  BrowseInternet,  // dispatches qlm::SourceInternet
  GoFavorites,     // dispatches qlm::SourceFavorites
  ClearFilter,     // empties the query, then on_action
  ResetFilters,    // Browser::reset_filters, then on_action
  OpenKeyForm,
  GetKey,  // opens the key page
  SaveKey,
  CancelKeyForm,
};

struct ButtonSpec {
  std::string id;
  std::string label;
  Command command = Command::Retry;
  std::optional<std::string> glyph;
  std::optional<std::string> description;
  std::optional<std::string> tooltip;
  std::optional<std::string> shortcut;
  bool disabled = false;
  bool tracks_focus = false;  // the view's own focus stop

  bool operator==(const ButtonSpec&) const = default;
};

// An image file drawn untinted at a preferred size.
struct ImageSpec {
  std::string path;
  float size = 0;
  bool operator==(const ImageSpec&) const = default;
};
using IconSpec = std::variant<std::monostate, Icon, ImageSpec>;

// One empty state, as the view builds it.
struct StateSpec {
  std::string id;
  IconSpec icon;
  bool danger = false;
  std::string title;
  std::optional<std::string> text;
  std::vector<ButtonSpec> buttons;  // first, then second
  std::optional<std::string> hint;
  bool key_input = false;                 // the key field under the text
  std::optional<std::string> error_line;  // under the key field

  bool operator==(const StateSpec&) const = default;
};

// Where the Steam Web API key is kept, as the texts name it.
// SessionOnly: in memory because no keychain is available, which the form says.
enum class KeyPlace { Keychain, Memory, SessionOnly };

// "the macOS Keychain" on macOS, "the system keychain" elsewhere, "memory" for a key kept
// in this process only.
std::string key_place_text(KeyPlace place);

// What the texts need beside the case.
struct Scene {
  SourceTab source = SourceTab::Favorites;
  // Internet list: the Steam query and where the key is kept.
  std::uint32_t steam_app_id = 0;
  std::uint32_t steam_limit = 0;
  std::optional<std::string> game_icon;  // the cached icon of the query's game
  std::string app_icon;
  KeyPlace key_place = KeyPlace::Keychain;
  // Key operations of the Browser.
  bool key_saving = false;
  std::optional<std::string> key_error;  // the Browser's notice when it is an error
  bool key_form_open = false;
  std::string key_page;  // https address of the Steam Web API key page
  std::uint32_t viewed_after_sec = 3;
  std::string empty_text;  // the list's own empty text
};

// The empty state of a case.
StateSpec describe(const EmptyKind& kind, const Scene& scene);

}  // namespace panels::list_empty
