// Saving and removing the Steam Web API key from the browser: the keychain work runs in the
// background; the views read key_busy and key_message.

#include "core/steam/error.h"
#include "services/spawn.h"
#include "sources/steam/steam_key.h"
#include "state/browser/browser.h"

namespace state::browser {

namespace {

using KeyResult = qlm_core::Result<void, qlm_core::steam::SteamError>;

// Stands for an empty optional in the callbacks, where no KeyResult came back at all; a KeyResult
// that holds an error shows its own text instead.
constexpr char kDidNotFinish[] = "The keychain call did not finish";

}  // namespace

// Saving and removing share key_busy_, so a request made while either one runs is dropped, not
// queued. Without a runtime the call returns before it touches the flag or the message.
void Browser::save_steam_key(std::string text) {
  if (key_busy_ || !env_.runtime) return;
  key_busy_ = true;
  key_message_.reset();
  // The callback captures this copy, so the texts it reads come from the object that did the save,
  // whatever steam_key_ holds by then.
  auto key = steam_key_;
  services::spawn_on<KeyResult>(*env_.runtime, this, key->save(std::move(text)),
                                [this, key](std::optional<KeyResult> result) {
                                  // Cleared before the outcome is looked at, so a failed or
                                  // unfinished call still lets the user try again.
                                  key_busy_ = false;
                                  if (!result) {
                                    key_message_ = KeyMessage{kDidNotFinish, true};
                                  } else if (*result) {
                                    // The text names where the key is kept: keychain or memory.
                                    key_message_ = KeyMessage{key->saved_text(), false};
                                    set_notice(key->saved_text());
                                    refetch_internet();
                                  } else {
                                    key_message_ = KeyMessage{result->error().text(), true};
                                  }
                                  notify();
                                });
  // Tells the views about the busy state right away; the callback notifies again once the outcome
  // is known.
  notify();
}

// Works like save_steam_key() with two differences: the earlier key_message_ stays up until the
// outcome replaces it, and a success does not refetch the Internet list.
void Browser::remove_steam_key() {
  if (key_busy_ || !env_.runtime) return;
  key_busy_ = true;
  auto key = steam_key_;
  services::spawn_on<KeyResult>(*env_.runtime, this, key->remove(),
                                [this, key](std::optional<KeyResult> result) {
                                  key_busy_ = false;
                                  if (!result) {
                                    key_message_ = KeyMessage{kDidNotFinish, true};
                                  } else if (*result) {
                                    key_message_ = KeyMessage{key->removed_text(), false};
                                    set_notice(key->removed_text());
                                  } else {
                                    key_message_ = KeyMessage{result->error().text(), true};
                                  }
                                  notify();
                                });
  notify();
}

}  // namespace state::browser
