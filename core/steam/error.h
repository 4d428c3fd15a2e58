#pragma once

#include <cstdint>
#include <string>

namespace qlm_core::steam {

// The errors of the Steam Web API list and of the key in the keychain. The order of the
// kinds is part of the contract (it is the variant's tag).
class SteamError {
 public:
  enum class Kind {
    NoKey,
    InvalidKey,
    Rejected,
    RateLimited,
    Timeout,
    InvalidSearch,
    Http,
    Unreachable,
    Unexpected,
    Keychain,
    Other,
  };

  // Where the user checks the key; ends the text of a rejected key.
  static constexpr char kKeyPage[] = "https://steamcommunity.com/dev/apikey";

  // An empty "other" error; Asio needs results to be default-constructible.
  SteamError() : kind_(Kind::Other) {}

  static SteamError no_key() { return SteamError(Kind::NoKey); }
  static SteamError invalid_key() { return SteamError(Kind::InvalidKey); }
  static SteamError rejected(std::uint16_t status) {
    SteamError e(Kind::Rejected);
    e.number_ = status;
    return e;
  }
  static SteamError rate_limited() { return SteamError(Kind::RateLimited); }
  static SteamError timeout(std::uint64_t seconds) {
    SteamError e(Kind::Timeout);
    e.number_ = seconds;
    return e;
  }
  static SteamError invalid_search(std::string text) {
    return SteamError(Kind::InvalidSearch, std::move(text));
  }
  static SteamError http(std::string status_text) {
    return SteamError(Kind::Http, std::move(status_text));
  }
  static SteamError unreachable(std::string text) {
    return SteamError(Kind::Unreachable, std::move(text));
  }
  static SteamError unexpected(std::string text) {
    return SteamError(Kind::Unexpected, std::move(text));
  }
  static SteamError keychain(std::string text) {
    return SteamError(Kind::Keychain, std::move(text));
  }
  static SteamError other(std::string text) { return SteamError(Kind::Other, std::move(text)); }

  Kind kind() const { return kind_; }
  // The text payload of the kinds that carry one; empty for the others.
  const std::string& detail() const { return detail_; }
  // The HTTP status of Rejected, the whole seconds of Timeout; 0 for the others.
  std::uint64_t number() const { return number_; }
  // The fixed English display text, e.g. "Steam did not answer within 15 s".
  std::string text() const;

  bool operator==(const SteamError&) const = default;

 private:
  explicit SteamError(Kind kind, std::string detail = {})
      : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
  std::uint64_t number_ = 0;
};

}  // namespace qlm_core::steam
