#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qlm_core::keychain {

// How long a keychain call waits unless told otherwise: long enough to unlock the keychain.
inline constexpr std::chrono::milliseconds kCallLimit{60000};

// Why a keychain call failed, in the kinds callers tell apart.
struct Failure {
  enum class Kind {
    Platform,     // text: the platform's own error text
    NoAccess,     // text: why (locked keychain, refused access)
    NoEntry,      // no item for this service and account
    BadEncoding,  // the stored secret is not valid UTF-8 text
    TooLong,      // attribute longer than limit
    Invalid,      // attribute refused, text: the reason
    Ambiguous,    // several items match
    TimedOut,     // the keychain did not answer within the call's limit
    Cancelled,    // the program is quitting: keychain calls end at once
  };

  Kind kind = Kind::Platform;
  std::string attribute;  // TooLong, Invalid
  std::string text;       // Platform, NoAccess: the error text; Invalid: the reason
  std::size_t limit = 0;  // TooLong

  static Failure platform(std::string text) { return make(Kind::Platform, {}, std::move(text)); }
  static Failure no_access(std::string text) { return make(Kind::NoAccess, {}, std::move(text)); }
  static Failure no_entry() { return make(Kind::NoEntry); }
  static Failure bad_encoding() { return make(Kind::BadEncoding); }
  static Failure too_long(std::string attribute, std::size_t limit) {
    return make(Kind::TooLong, std::move(attribute), {}, limit);
  }
  static Failure invalid(std::string attribute, std::string reason) {
    return make(Kind::Invalid, std::move(attribute), std::move(reason));
  }
  static Failure ambiguous() { return make(Kind::Ambiguous); }
  static Failure timed_out() { return make(Kind::TimedOut); }
  static Failure cancelled() { return make(Kind::Cancelled); }

  static Failure make(Kind kind, std::string attribute = {}, std::string text = {},
                      std::size_t limit = 0) {
    Failure f;
    f.kind = kind;
    f.attribute = std::move(attribute);
    f.text = std::move(text);
    f.limit = limit;
    return f;
  }

  bool operator==(const Failure&) const = default;
};

// Generic-password items of the system keychain, named by service and account. Every call
// blocks until the keychain answers, at most for the store's limit: run it on the blocking
// pool.
class Store {
 public:
  virtual ~Store() = default;

  // The item's secret; Failure::NoEntry when there is no item.
  virtual Result<std::string, Failure> get(std::string_view service, std::string_view account) = 0;
  // Creates the item or replaces its secret.
  virtual Result<void, Failure> set(std::string_view service, std::string_view account,
                                    std::string_view secret) = 0;
  // Failure::NoEntry when there was no item.
  virtual Result<void, Failure> remove(std::string_view service, std::string_view account) = 0;
  // False for a store whose secrets end with the process. May block like the calls above.
  virtual bool lasting() { return true; }
};

// The checks every store makes before it touches an item: service and account must be
// non-empty UTF-8 text.
Result<void, Failure> check_entry(std::string_view service, std::string_view account);

}  // namespace qlm_core::keychain
