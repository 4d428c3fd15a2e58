/*
 * Decides whether a release's checksum list can be relied on, and supplies the digests to hold
 * against it. Key text becomes a key list; verify_sums finds the signing key in it by id, then
 * checks the signature over the list, the second signature over the trusted comment, and last the
 * comment's wording. parse_sums looks only at the form of the list, so verification has to come
 * first. Its lower-case digests can be compared directly with the result of sha256_file.
 */
#include "services/update/trust.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cstdlib>

#include "core/text/utf8.h"
#include "services/update/log.h"

#ifndef TARVIK_UPDATE_PUBKEY
#define TARVIK_UPDATE_PUBKEY ""
#endif

namespace services::update::trust {

namespace {

constexpr char kTrustedPrefix[] = "trusted comment: ";  // 17 bytes

// The lines are views into `text`, which must outlive them. "a\\r\\nb\\n" gives "a", "b" and a
// last empty line, and an empty text gives one empty line, so callers have to cope with blanks.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    auto lf = text.find('\n');
    auto one = text.substr(0, lf);
    if (!one.empty() && one.back() == '\r') one.remove_suffix(1);
    lines.push_back(one);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

// Decoded data is never longer than its base64 form, so a buffer of the text's size is enough.
// Given an end pointer, libsodium stops at the first foreign character without failing; comparing
// `end` with the end of the text is what refuses trailing characters.
std::optional<std::string> base64_decode(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The parts of a minisign signature: `sig` covers the signed file, while `global_sig` covers `sig`
// followed by the trusted comment. The comment line is kept with its prefix.
struct Signature {
  std::array<std::uint8_t, 2> algorithm{};
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> sig{};
  std::string trusted_comment_line;
  std::array<std::uint8_t, 64> global_sig{};
};

// Reads four lines in fixed order: untrusted comment, signature, trusted comment, global
// signature. Further lines are ignored. The first signature must decode to 74 bytes: 2 of
// algorithm, 8 of key id and 64 of Ed25519 signature.
std::optional<Signature> decode_signature(std::string_view text) {
  auto lines = split_lines(qlm_core::text::trim_start(text));
  if (lines.size() < 4) return std::nullopt;
  if (!lines[0].starts_with("untrusted comment:")) return std::nullopt;
  auto sig = base64_decode(qlm_core::text::trim(lines[1]));
  if (!sig || sig->size() != 74) return std::nullopt;
  if (!lines[2].starts_with(kTrustedPrefix)) return std::nullopt;
  auto global = base64_decode(qlm_core::text::trim(lines[3]));
  if (!global || global->size() != 64) return std::nullopt;
  Signature s;
  std::copy_n(sig->begin(), 2, s.algorithm.begin());
  std::copy_n(sig->begin() + 2, 8, s.key_id.begin());
  std::copy_n(sig->begin() + 10, 64, s.sig.begin());
  s.trusted_comment_line = std::string(lines[2]);
  std::copy_n(global->begin(), 64, s.global_sig.begin());
  // Both tags pass here, so that an unknown key is reported before verify_sums turns "Ed" away.
  if (!((s.algorithm[0] == 'E' && s.algorithm[1] == 'd') ||
        (s.algorithm[0] == 'E' && s.algorithm[1] == 'D'))) {
    return std::nullopt;
  }
  return s;
}

// The static makes sodium_init run once, even with several threads. It returns 0 the first time
// and 1 when already initialised, so only a negative result is a failure.
bool ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::string builtin_key_text() {
  std::string text =
      "# Public keys whose signatures this copy of Tarvik accepts for updates.\n"
      "# One minisign public key (base64) per line; blank lines and lines starting with \"#\"\n"
      "# or \"untrusted comment:\" are ignored. A new key ships with a release signed by an\n"
      "# old one, so replacing a key takes one release that carries both.\n";
  // Without a key the text is comments alone. parse_keys then gives an empty list, not an error,
  // and verify_sums answers NoKey if no other key is added.
  const std::string_view key = TARVIK_UPDATE_PUBKEY;
  if (!key.empty()) {
    text += "# The maker's release signing key.\n";
    text += key;
    text += "\n";
  }
  return text;
}

qlm_core::Result<PublicKey, std::string> decode_public_key(std::string_view base64) {
  auto bytes = base64_decode(base64);
  if (!bytes) return std::string("invalid base64 encoding");
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key.
  if (bytes->size() != 42) return fmt::format("{} bytes instead of 42", bytes->size());
  // A public key carries "Ed" even when its signatures are prehashed and marked "ED".
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::string("unsupported key algorithm");
  PublicKey key;
  std::copy_n(bytes->begin(), 2, key.algorithm.begin());
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

qlm_core::Result<KeyList, std::string> parse_keys(std::string_view text) {
  KeyList keys;
  std::size_t number = 0;
  for (auto raw : split_lines(text)) {
    ++number;
    auto line = qlm_core::text::trim(raw);
    if (line.empty() || line.starts_with("#") || line.starts_with("untrusted comment:")) continue;
    auto key = decode_public_key(line);
    if (!key) return fmt::format("line {}: not a minisign public key ({})", number, key.error());
    keys.push_back(TrustedKey{std::string(line), *key});
  }
  return keys;
}

// Built-in keys that cannot be read leave the list empty but do not end the call. They stay ahead
// of the extra ones, which matters because verify_sums takes the first key with a matching id.
KeyList trusted_keys() {
  KeyList keys;
  if (auto builtin = parse_keys(builtin_key_text())) {
    keys = std::move(*builtin);
  } else {
    log::line(fmt::format("built-in update keys unreadable: {}", builtin.error()));
  }
  const char* test_url = std::getenv("QLM_UPDATE_URL");
  // An empty variable counts as unset, and the extra key is then not even looked at.
  if (!test_url || !*test_url) return keys;
  const char* test_key = std::getenv("QLM_UPDATE_PUBKEY");
  if (!test_key) return keys;
  auto extra = parse_keys(test_key);
  // A text of comments alone parses without error but yields no key, so it is reported like a
  // malformed one.
  if (extra && !extra->empty()) {
    log::line("test mode: trusting the key in QLM_UPDATE_PUBKEY");
    keys.insert(keys.end(), extra->begin(), extra->end());
  } else {
    log::line("QLM_UPDATE_PUBKEY is not a minisign public key; ignored");
  }
  return keys;
}

std::string TrustError::text() const {
  switch (kind) {
    case TrustErrorKind::NoKey:
      return "this build has no update key, so it cannot check the download";
    case TrustErrorKind::Unreadable:
      return "the release signature is unreadable";
    case TrustErrorKind::Untrusted:
      return "the release is signed with a key this version does not trust";
    case TrustErrorKind::Mismatch:
      return "the release signature does not match its checksums";
    case TrustErrorKind::Comment:
      return fmt::format("the signature is for something else ({})", comment);
  }
  // Reached only for a value outside the enumeration; each named kind returns above.
  return {};
}

qlm_core::Result<void, TrustError> verify_sums(std::string_view sums, std::string_view signature,
                                               const KeyList& keys, std::string_view version) {
  if (keys.empty()) return TrustError{TrustErrorKind::NoKey, {}};
  auto sig = decode_signature(signature);
  if (!sig || !ensure_sodium()) return TrustError{TrustErrorKind::Unreadable, {}};
  // The id only selects a key and proves nothing by itself. The first match is final: a later key
  // with the same id is not tried.
  const TrustedKey* match = nullptr;
  for (const auto& key : keys) {
    if (key.key.key_id == sig->key_id) {
      match = &key;
      break;
    }
  }
  if (!match) return TrustError{TrustErrorKind::Untrusted, {}};
  // Legacy signatures cover the whole file and are refused: only prehashed ones count.
  if (sig->algorithm[1] != 'D') return TrustError{TrustErrorKind::Unreadable, {}};
  // The signature covers the unkeyed 64-byte BLAKE2b digest of the list, not the list itself, so
  // the hash and its length must match what minisign signs.
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(sums.data()),
                     sums.size(), nullptr, 0);
  if (crypto_sign_verify_detached(sig->sig.data(), digest, sizeof digest, match->key.key.data()) !=
      0) {
    return TrustError{TrustErrorKind::Mismatch, {}};
  }
  // sizeof counts the terminating null, hence the minus one to get 17. The cut is in range because
  // decode_signature has already required the prefix.
  const std::string_view comment =
      std::string_view(sig->trusted_comment_line).substr(sizeof kTrustedPrefix - 1);
  // The second signature ties the comment to this very signature, so a comment cannot be moved
  // from one release to another. The bytes must go in untrimmed, since that is how they were
  // signed.
  std::string global(sig->sig.begin(), sig->sig.end());
  global += comment;
  if (crypto_sign_verify_detached(sig->global_sig.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), match->key.key.data()) != 0) {
    return TrustError{TrustErrorKind::Mismatch, {}};
  }
  auto trimmed = qlm_core::text::trim(comment);
  const std::string expected = fmt::format("tarvik {} SHA256SUMS", version);
  // For version 1.2.0, "tarvik 1.2.0 SHA256SUMS" passes, also with a space and more text behind
  // it, but "tarvik 1.2.0 SHA256SUMS2" does not. This keeps a validly signed list of another
  // version from being taken for this one.
  bool accepted = trimmed == expected;
  if (!accepted && trimmed.starts_with(expected)) {
    auto rest = trimmed.substr(expected.size());
    auto c = qlm_core::text::pop_char(rest);
    accepted = c && qlm_core::text::is_space(*c);
  }
  if (!accepted) {
    return TrustError{TrustErrorKind::Comment,
                      std::string(qlm_core::text::take_chars(trimmed, 80))};
  }
  return qlm_core::Ok{};
}

std::map<std::string, std::string> parse_sums(std::string_view text) {
  std::map<std::string, std::string> sums;
  for (auto line : split_lines(text)) {
    // Trailing white space goes (a carriage return among it).
    line = qlm_core::text::trim_end(line);
    // The checksum runs up to the first white-space character.
    std::string_view rest = line;
    // `split` is where the white space starts and `after` where it ends; they can differ by more
    // than one because the character may take several bytes. With 64 digits, two spaces and
    // "*tool.bin", they are 64 and 65, and the trimming below leaves "tool.bin".
    std::size_t split = std::string_view::npos;
    std::size_t after = 0;
    while (!rest.empty()) {
      const std::size_t at = line.size() - rest.size();
      auto c = qlm_core::text::pop_char(rest);
      // Where no character can be read, one byte is skipped so that the loop still moves forward.
      if (!c) {
        rest.remove_prefix(1);
        continue;
      }
      if (qlm_core::text::is_space(*c)) {
        split = at;
        after = line.size() - rest.size();
        break;
      }
    }
    if (split == std::string_view::npos) continue;
    std::string_view sum = line.substr(0, split);
    std::string_view name = qlm_core::text::trim_start(line.substr(after));
    while (!name.empty() && name.front() == '*') name.remove_prefix(1);
    // A SHA-256 digest is 32 bytes, hence 64 hex digits.
    if (sum.size() != 64 || name.empty()) continue;
    bool hex_digits = true;
    std::string lower(sum);
    for (auto& c : lower) {
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) hex_digits = false;
    }
    if (!hex_digits) continue;
    sums[std::string(name)] = std::move(lower);
  }
  return sums;
}

qlm_core::Result<std::string, persist::IoError> sha256_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return persist::IoError::from(std::error_code(errno, std::generic_category()));
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::string buffer(65536, '\0');
  for (;;) {
    auto n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      // The error is taken before the file is closed, because close may change errno.
      auto error = persist::IoError::from(std::error_code(errno, std::generic_category()));
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                              static_cast<unsigned long long>(n));
  }
  ::close(fd);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  return hex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The bytes must be unsigned: 0xAB gives indexes 10 and 11, hence "ab", whereas a negative char
  // would index outside the table.
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

}  // namespace services::update::trust
