#include "core/geoip/geoip.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <maxminddb.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace qlm_core::geoip {

struct GeoIp::Impl {
  MMDB_s db{};
  bool open = false;
  ~Impl() {
    if (open) MMDB_close(&db);
  }
};

namespace {

std::string open_error(int status) {
  if (status == MMDB_IO_ERROR)
    return fmt::format("{} ({})", MMDB_strerror(status), std::strerror(errno));
  return MMDB_strerror(status);
}

// A code counts only when it is exactly two ASCII letters.
std::optional<std::string> two_letters(const MMDB_entry_data_s& data) {
  if (!data.has_data || data.type != MMDB_DATA_TYPE_UTF8_STRING || data.data_size != 2) {
    return std::nullopt;
  }
  std::string code(data.utf8_string, 2);
  for (char& c : code) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c < 'a' || c > 'z') return std::nullopt;
  }
  return code;
}

std::optional<std::string> code_at(MMDB_entry_s entry, const char* const* path) {
  MMDB_entry_data_s data{};
  if (MMDB_aget_value(&entry, &data, path) != MMDB_SUCCESS) return std::nullopt;
  return two_letters(data);
}

struct Block {
  std::array<std::uint8_t, 4> base;
  int bits;
};

// Networks that are never a place, whatever a database holds for them: this network,
// private, shared, loopback, link-local, protocol assignments, documentation, the old
// 6to4 relay, benchmarking, multicast and the reserved rest up to the broadcast address.
constexpr Block kReservedV4[] = {
    {{0, 0, 0, 0}, 8},      {{10, 0, 0, 0}, 8},     {{100, 64, 0, 0}, 10}, {{127, 0, 0, 0}, 8},
    {{169, 254, 0, 0}, 16}, {{172, 16, 0, 0}, 12},  {{192, 0, 0, 0}, 24},  {{192, 0, 2, 0}, 24},
    {{192, 88, 99, 0}, 24}, {{192, 168, 0, 0}, 16}, {{198, 18, 0, 0}, 15}, {{198, 51, 100, 0}, 24},
    {{203, 0, 113, 0}, 24}, {{224, 0, 0, 0}, 4},    {{240, 0, 0, 0}, 4},
};

bool in_block(std::uint32_t address, const Block& block) {
  const std::uint32_t base = (std::uint32_t{block.base[0]} << 24) |
                             (std::uint32_t{block.base[1]} << 16) |
                             (std::uint32_t{block.base[2]} << 8) | block.base[3];
  const std::uint32_t mask = ~std::uint32_t{0} << (32 - block.bits);
  return (address & mask) == base;
}

bool reserved(const asio::ip::address_v4& address) {
  const std::uint32_t value = address.to_uint();
  for (const Block& block : kReservedV4) {
    if (in_block(value, block)) return true;
  }
  return false;
}

// Only global unicast (2000::/3) is ever a place; in it, the protocol assignments
// (2001::/23, Teredo and benchmarking among them) and documentation (2001:db8::/32,
// 3fff::/20) are not. Unique-local, link-local and multicast lie outside it.
bool reserved(const asio::ip::address_v6& address) {
  const auto b = address.to_bytes();
  if ((b[0] & 0xe0) != 0x20) return true;
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] < 0x02) return true;
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) return true;
  return b[0] == 0x3f && b[1] == 0xff && (b[2] & 0xf0) == 0;
}

}  // namespace

std::filesystem::path database_path(const std::filesystem::path& assets_dir) {
  auto preferred = assets_dir / kPreferredDatabase;
  auto fallback = assets_dir / kFallbackDatabase;
  std::error_code ec;
  if (std::filesystem::exists(preferred, ec)) return preferred;
  if (std::filesystem::exists(fallback, ec)) return fallback;
  return preferred;
}

GeoIp::GeoIp(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GeoIp::~GeoIp() = default;

Result<std::shared_ptr<const GeoIp>> GeoIp::open_file(const std::filesystem::path& path) {
  auto impl = std::make_unique<Impl>();
  int status = MMDB_open(path.c_str(), MMDB_MODE_MMAP, &impl->db);
  if (status != MMDB_SUCCESS) {
    return Error::invalid_input(
        fmt::format("geoip database {}: {}", path.string(), open_error(status)));
  }
  impl->open = true;
  return std::shared_ptr<const GeoIp>(new GeoIp(std::move(impl)));
}

namespace {

// Writes all of `bytes` to `fd`; the error text on failure.
std::optional<std::string> write_all(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fmt::format("write: {}", std::strerror(errno));
    written += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

}  // namespace

// The reader maps files only: it is handed an anonymous in-memory file, which `fill` writes.
template <typename Fill>
Result<std::shared_ptr<const GeoIp>> GeoIp::from_memory_file(Fill fill) {
  int fd = memfd_create("geoip", MFD_CLOEXEC);
  if (fd < 0) return Error::invalid_input(fmt::format("memfd_create: {}", std::strerror(errno)));
  if (auto failed = fill(fd)) {
    ::close(fd);
    return Error::invalid_input(*failed);
  }
  auto impl = std::make_unique<Impl>();
  auto proc_path = fmt::format("/proc/self/fd/{}", fd);
  int status = MMDB_open(proc_path.c_str(), MMDB_MODE_MMAP, &impl->db);
  ::close(fd);
  if (status != MMDB_SUCCESS) {
    return Error::invalid_input(open_error(status));
  }
  impl->open = true;
  return std::shared_ptr<const GeoIp>(new GeoIp(std::move(impl)));
}

Result<std::shared_ptr<const GeoIp>> GeoIp::from_bytes(std::string_view bytes) {
  return from_memory_file([bytes](int fd) { return write_all(fd, bytes); });
}

Result<std::shared_ptr<const GeoIp>> GeoIp::read_file(const std::filesystem::path& path) {
  return from_memory_file([&path](int out) -> std::optional<std::string> {
    int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return std::error_code(errno, std::generic_category()).message();
    // The kernel copies the file into the in-memory one: no buffer of the program's own,
    // whose fresh pages would cost more than the copy.
    std::optional<std::string> failed;
    for (;;) {
      const ssize_t n = ::sendfile(out, in, nullptr, 1 << 30);
      if (n > 0) continue;
      if (n == 0) break;
      if (errno == EINTR) continue;
      if (errno != EINVAL && errno != ENOSYS) {
        failed = std::error_code(errno, std::generic_category()).message();
        break;
      }
      // No sendfile between these two files: read and write through a buffer.
      char buffer[65536];
      for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = std::error_code(errno, std::generic_category()).message();
        if (got <= 0) break;
        if ((failed = write_all(out, std::string_view(buffer, static_cast<std::size_t>(got)))))
          break;
      }
      break;
    }
    ::close(in);
    return failed;
  });
}

std::optional<std::string> GeoIp::country(const asio::ip::address& address) const {
  asio::ip::address addr = address;
  // ::ffff:a.b.c.d is the IPv4 address a.b.c.d.
  if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
    addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
  }
  if (addr.is_v4() ? reserved(addr.to_v4()) : reserved(addr.to_v6())) return std::nullopt;
  sockaddr_storage storage{};
  if (addr.is_v4()) {
    auto* sa = reinterpret_cast<sockaddr_in*>(&storage);
    sa->sin_family = AF_INET;
    auto bytes = addr.to_v4().to_bytes();
    std::memcpy(&sa->sin_addr, bytes.data(), bytes.size());
  } else {
    auto* sa = reinterpret_cast<sockaddr_in6*>(&storage);
    sa->sin6_family = AF_INET6;
    auto bytes = addr.to_v6().to_bytes();
    std::memcpy(&sa->sin6_addr, bytes.data(), bytes.size());
  }
  int mmdb_error = MMDB_SUCCESS;
  auto found =
      MMDB_lookup_sockaddr(&impl_->db, reinterpret_cast<const sockaddr*>(&storage), &mmdb_error);
  if (mmdb_error != MMDB_SUCCESS || !found.found_entry) return std::nullopt;

  static const char* const kCountry[] = {"country", "iso_code", nullptr};
  static const char* const kTopLevel[] = {"country_code", nullptr};
  static const char* const kRegistered[] = {"registered_country", "iso_code", nullptr};
  for (const char* const* path : {kCountry, kTopLevel, kRegistered}) {
    if (auto code = code_at(found.entry, path)) return code;
  }
  return std::nullopt;
}

}  // namespace qlm_core::geoip
