/*
 * Splits a URL into its routing parts with libcurl's URL parser and tells whether a host names the
 * local machine, comparing text and address bytes without any name lookup.
 */
#include "core/master/url.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace qlm_core::master {

namespace {

// One deleter serves both libcurl types, the URL handle and the strings it hands out, as each
// needs its own release call.
struct Freer {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(char* s) const { curl_free(s); }
};

// Copies the part into a string and frees libcurl's buffer. A part that is absent and one that
// cannot be read both give nullopt.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(u, which, &raw, flags) != CURLUE_OK || !raw) return std::nullopt;
  std::unique_ptr<char, Freer> owned(raw);
  return std::string(raw);
}

std::string lower(std::string s) {
  for (auto& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  std::unique_ptr<CURLU, Freer> u(curl_url());
  if (!u) return std::nullopt;
  // libcurl needs a NUL-terminated string, which a string_view does not promise.
  const std::string owned(text);
  // With no flags libcurl does not guess a scheme, so a bare "example.com" is refused.
  if (curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return std::nullopt;
  Url url;
  auto scheme = part(u.get(), CURLUPART_SCHEME);
  if (!scheme) return std::nullopt;
  url.scheme = lower(*scheme);
  if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
  auto host = part(u.get(), CURLUPART_HOST);
  if (!host || host->empty()) return std::nullopt;
  url.host = lower(*host);
  auto user = part(u.get(), CURLUPART_USER);
  auto password = part(u.get(), CURLUPART_PASSWORD);
  // An empty user name does not count, but a password that is present does, even an empty one.
  url.user_info = (user && !user->empty()) || password.has_value();
  // The flag makes libcurl supply 80 or 443 when the URL names no port.
  auto port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!port) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
  // The whole text must be digits and fit 16 bits, or the cast below would wrap: 65536 would
  // become 0.
  if (ec != std::errc() || end != port->data() + port->size() || value > 65535) return std::nullopt;
  url.port = static_cast<std::uint16_t>(value);
  return url;
}

bool is_loopback_host(std::string_view host) {
  // parse_url leaves the brackets on an IPv6 host, and inet_pton does not accept them.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (lower(std::string(host)) == "localhost") return true;
  const std::string text(host);
  unsigned char v4[4];
  if (::inet_pton(AF_INET, text.c_str(), v4) == 1) return v4[0] == 127;
  unsigned char v6[16];
  if (::inet_pton(AF_INET6, text.c_str(), v6) == 1) {
    static const unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::equal(v6, v6 + 16, one);
  }
  return false;
}

}  // namespace qlm_core::master
