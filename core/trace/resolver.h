#pragma once

#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

// Reverse names and AS numbers of the addresses a trace finds, looked up in the background
// and kept for a while, so asking never waits.
namespace qlm_core::trace {

// One origin record of an address, as the AS lookup zone writes it: "64500 | 198.18.0.0/15 |
// ZZ | registry | date", and the AS's name record's last field.
struct AsRecord {
  std::string asn;  // may carry several numbers; the first one is used
  std::string prefix;
  std::string cc;
  std::string registry;
  std::string allocated;
  std::string name;
};

struct Answer {
  enum class Status { Pending, Resolved, NotFound, Failed, Timeout };
  Status status = Status::Pending;
  std::vector<std::string> names;
  std::optional<AsRecord> as;
};

struct ResolverConfig {
  std::chrono::milliseconds timeout{3000};
  std::chrono::seconds cache_for{300};
  // Only addresses of the target's family are looked up.
  bool v6 = false;
  // The zones of the AS lookups (public DNS names of the AS data service).
  std::string origin_v4_zone = "origin.asn.cymru.com";
  std::string origin_v6_zone = "origin6.asn.cymru.com";
  std::string as_zone = "asn.cymru.com";
  std::size_t workers = 8;
};

class Resolver {
 public:
  // Asks these name servers itself (names and AS numbers); fails without any.
  static Result<std::unique_ptr<Resolver>> start_dns(ResolverConfig config,
                                                     std::vector<asio::ip::udp::endpoint> servers);
  // The name servers of a resolv.conf file.
  static Result<std::unique_ptr<Resolver>> start_resolv_conf(
      ResolverConfig config, const std::filesystem::path& file = "/etc/resolv.conf");
  // The operating system's resolver: names only, no AS numbers.
  static Result<std::unique_ptr<Resolver>> start_system(ResolverConfig config);
  ~Resolver();
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  // The cached answer, or Pending with a lookup started in the background. Never waits.
  Answer lazy_lookup_with_asinfo(const asio::ip::address& address);

  struct Shared;

 private:
  explicit Resolver(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

// "64500 | 198.18.0.0/15 | ZZ | test | 2020-01-01" into its fields (the name stays empty).
std::optional<AsRecord> parse_origin(const std::string& text);
// The last field of "64500 | ZZ | test | 2020-01-01 | NAME - Company, ZZ".
std::string parse_as_name(const std::string& text);
// An AS number is at most ten digits (32 bits), nothing else.
inline constexpr std::size_t kMaxAsDigits = 10;
bool is_as_number(std::string_view text);

}  // namespace qlm_core::trace
