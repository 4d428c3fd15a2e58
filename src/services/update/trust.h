#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "persist/files.h"

// Release trust: SHA256SUMS is installed from only when a minisign signature by a trusted
// key vouches for it and names the release.
namespace services::update::trust {

// A minisign public key: algorithm tag, key id and Ed25519 key.
struct PublicKey {
  std::array<std::uint8_t, 2> algorithm{};
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
  bool operator==(const PublicKey&) const = default;
};

struct TrustedKey {
  std::string line;  // as read, trimmed
  PublicKey key;
  bool operator==(const TrustedKey&) const = default;
};
using KeyList = std::vector<TrustedKey>;

// The key text built into this copy. Its default holds no key: the maker's public key is a
// build setting (TARVIK_UPDATE_PUBKEY); without it this copy updates only by hand.
std::string builtin_key_text();

// Key-file lines: blank lines, "#" comments and "untrusted comment:" lines are skipped;
// every other line must be a base64 minisign public key, else
// "line {n}: not a minisign public key ({why})" and no key of the text is used.
qlm_core::Result<KeyList, std::string> parse_keys(std::string_view text);
qlm_core::Result<PublicKey, std::string> decode_public_key(std::string_view base64);

// The built-in keys, then the key of QLM_UPDATE_PUBKEY, which counts only while
// QLM_UPDATE_URL points at a test manifest. Problems are logged, never returned.
KeyList trusted_keys();

enum class TrustErrorKind { NoKey, Unreadable, Untrusted, Mismatch, Comment };
struct TrustError {
  TrustErrorKind kind = TrustErrorKind::Unreadable;
  std::string comment;  // Comment: the first 80 characters of the trusted comment
  std::string text() const;
  bool operator==(const TrustError&) const = default;
};

// Verifies the signature (prehashed Ed25519 only) of the SHA256SUMS bytes with the keys in
// order and checks that its trusted comment reads "tarvik {version} SHA256SUMS".
qlm_core::Result<void, TrustError> verify_sums(std::string_view sums, std::string_view signature,
                                               const KeyList& keys, std::string_view version);

// File name to lower-case checksum; malformed lines are skipped, the last of a name wins.
std::map<std::string, std::string> parse_sums(std::string_view text);

// The file's SHA-256 as 64 lower-case hex digits, read in 64 KiB blocks.
qlm_core::Result<std::string, persist::IoError> sha256_file(const std::filesystem::path& path);

std::string hex(std::string_view bytes);

}  // namespace services::update::trust
