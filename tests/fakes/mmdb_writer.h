#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace fakes {

// A value of a MaxMind DB data section: text, unsigned number, boolean or map.
struct MmdbValue {
  using Map = std::vector<std::pair<std::string, MmdbValue>>;
  std::variant<std::string, std::uint32_t, bool, Map> data;

  MmdbValue(const char* text) : data(std::string(text)) {}
  MmdbValue(std::string text) : data(std::move(text)) {}
  MmdbValue(std::uint32_t number) : data(number) {}
  MmdbValue(bool flag) : data(flag) {}
  MmdbValue(Map map) : data(std::move(map)) {}
};

// Builds a small MaxMind DB in memory for tests: a search tree of networks with 32-bit
// records, the data section and the metadata.
class MmdbWriter {
 public:
  explicit MmdbWriter(int ip_version = 6) : ip_version_(ip_version) {}

  // network is "192.0.2.0/24" or "2001:db8::/32"; an IPv4 network in an IPv6 tree goes
  // where IPv4 lookups find it (::a.b.c.d). Insert wider networks before narrower ones.
  void insert(std::string_view network, MmdbValue value);

  std::string build() const;
  void write(const std::filesystem::path& path) const;

  // A record holding only country.iso_code = code.
  static MmdbValue country(std::string_view code);

 private:
  struct Network {
    std::vector<bool> bits;
    MmdbValue value;
  };
  int ip_version_;
  std::vector<Network> networks_;
};

}  // namespace fakes
