#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panels/list_empty/classify.h"
#include "panels/list_empty/content.h"
#include "ui/focus.h"

namespace icons {
class Icons;
}
namespace kit::button {
class Button;
}
namespace kit::label {
class Label;
}
namespace kit::empty_state {
class EmptyState;
}
namespace kit::text_input {
class TextInput;
class TextInputView;
}  // namespace kit::text_input
namespace state::browser {
class Browser;
}
namespace state::masters {
class MastersState;
}

namespace panels::list_empty {

// The Internet list's Steam facts: the key holder's state, the last fetch's rate limit, the
// current query and where the key is kept.
struct SteamFacts {
  KeyStatus key_state = KeyStatus::Unchecked;
  bool rate_limited = false;
  std::uint32_t app_id = 0;
  std::uint32_t limit = 0;
  bool key_in_memory = false;
  bool no_keychain = false;  // in memory only because no keychain answered
};

// The Browser's Steam key operation: a save under way, and its notice when that is an error.
struct KeyOps {
  bool saving = false;
  std::optional<std::string> error;
};

// The Steam facts of the Browser's Internet source.
SteamFacts steam_facts(const state::browser::Browser& browser);

// The Browser's key operation and the failed enabled masters of its masters state.
KeyOps key_ops(const state::browser::Browser& browser);
std::vector<std::string> master_errors(const state::masters::MastersState& masters);

// What the view reads and runs beyond the Browser's lists and filters. The Steam facts, key
// operation and master errors default to the Browser's (its Internet source, key operation
// and masters state), the address opener to the system's; tests give their own.
struct Feeds {
  std::function<SteamFacts()> steam;
  // "{name}: {failure}" per enabled master whose last load failed, in row order.
  std::function<std::vector<std::string>()> master_errors;
  std::function<KeyOps()> key_ops;
  std::function<void(std::string key)> save_key;
  // The cached icon file of a Steam game, if any; without it the loading state has no icon.
  std::function<std::optional<std::string>(std::uint32_t app_id)> game_icon;
  // Opens an address with the system's URL handler (tests record it).
  std::function<void(const std::string& address)> open_url;
  std::string key_page;  // the Steam Web API key page; default the Steam community one
};

// The facts of the Browser's active list (pure reading; no Browser change).
ListFacts gather_facts(state::browser::Browser& browser, const Feeds& feeds);

// Stands in for the server table's rows while the active list shows none: says why, offers
// the way out, and for the Internet list carries the Steam Web API key form. It holds no
// list state: every Browser notification decides the case anew.
class ListEmptyView : public QWidget {
  Q_OBJECT
 public:
  // `on_action` runs after Refresh, Clear filter and Reset filters did their work, and when
  // a new state leaves the focus no control of the same task (the server table passes one
  // that focuses the table).
  ListEmptyView(state::browser::Browser* browser, std::shared_ptr<const icons::Icons> icons,
                std::function<void()> on_action, Feeds feeds = {}, QWidget* parent = nullptr);
  ~ListEmptyView() override;

  // The case of the active list now; none while it has visible rows.
  std::optional<EmptyKind> current() const;
  // The state on screen; none while the list has visible rows.
  const std::optional<StateSpec>& shown() const { return shown_; }
  kit::empty_state::EmptyState* state_widget() const;

  void open_key_form();
  void cancel_key_form();
  void submit_key();
  bool key_form_open() const { return key_form_open_; }
  kit::text_input::TextInput* key_input() const { return key_input_; }
  // The view's focus stop: the key button when shown, else the view itself.
  ui::FocusHandle focus_handle() const;

  // Decides the case again and rebuilds the state when it changed.
  void render();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  Scene scene(const EmptyKind& kind) const;
  void build(const StateSpec& spec);
  // Changes the shown state's buttons in place when only their captions or disabled states
  // differ from `spec` ("Save key" becoming "Saving…"); false when it needs a rebuild.
  bool relabel(const StateSpec& spec);
  void drop_state();
  kit::button::Button* make_button(const ButtonSpec& spec);
  void run(Command command);
  void after_action();

  QPointer<state::browser::Browser> browser_;
  std::shared_ptr<const icons::Icons> icons_;
  std::function<void()> on_action_;
  Feeds feeds_;
  kit::text_input::TextInput* key_input_ = nullptr;
  QWidget* key_form_ = nullptr;  // the field and its error line; kept across rebuilds
  kit::label::Label* key_error_ = nullptr;
  bool key_form_open_ = false;
  bool in_command_ = false;  // a button's command runs and places the focus itself
  std::optional<StateSpec> shown_;
  QPointer<kit::empty_state::EmptyState> state_;
  QPointer<kit::button::Button> focus_button_;
};

}  // namespace panels::list_empty
