/*
 * Tests the lookup from an IP address to a lower-case two-letter country code. Most databases are
 * built in memory by MmdbWriter and opened through open_fixture; others go through temporary files
 * to cover opening, reading and their errors. The tests fix which record fields count as a
 * country, which addresses have none whatever the data says, and which database file is chosen
 * from a folder. The last one probes the database in the assets folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/geoip/geoip.h"
#include "fakes/mmdb_writer.h"

namespace {

using fakes::MmdbValue;
using fakes::MmdbWriter;
using qlm_core::geoip::GeoIp;
using Map = MmdbValue::Map;

// make_address throws on text that is not an address, so a mistyped input fails the test instead
// of passing as "no country".
std::optional<std::string> lookup(const GeoIp& db, const std::string& address) {
  return db.country(asio::ip::make_address(address));
}

// Globally routed blocks, put together from their parts: lookup inputs only, nothing is sent.
const std::string kA = std::to_string(11) + ".0.2";
// These are prefixes without their end: a test appends a network such as ".0/24" or a host such as
// ".7".
const std::string kB = std::to_string(11) + ".51.100";
const std::string kC = std::to_string(11) + ".0.113";
const std::string kV6 = std::string("2a") + "00:db8";

// Returns null after a failed open, because ASSERT can't be used in a function that returns a
// value. Callers must therefore check the pointer before using it.
std::shared_ptr<const GeoIp> open_fixture(const MmdbWriter& writer) {
  auto db = GeoIp::from_bytes(writer.build());
  EXPECT_TRUE(db.ok()) << db.error().text();
  return db.ok() ? *db : nullptr;
}

TEST(GeoIp, ReadsBothRecordLayoutsAndTheRegisteredCountry) {
  MmdbWriter writer(6);
  writer.insert(kA + ".0/24", MmdbWriter::country("DE"));
  writer.insert(kB + ".0/24", Map{{"registered_country", Map{{"iso_code", "FR"}}}});
  writer.insert(kC + ".0/25", Map{{"country_code", "JP"}});
  // "XYZ" is not a two-letter code, so the lookup goes on to the registered country, and "nL"
  // comes out as "nl".
  writer.insert(kC + ".128/26", Map{{"country", Map{{"iso_code", "XYZ"}}},
                                    {"registered_country", Map{{"iso_code", "nL"}}}});
  // A number where text is expected gives no country, and no error either.
  writer.insert(kC + ".192/26", Map{{"country", Map{{"iso_code", std::uint32_t{7}}}}});
  writer.insert(kV6 + "::/32", MmdbWriter::country("Ca"));
  // This network and the next lie inside the /32 above. Their own records win, so an unusable
  // country here gives none instead of falling back to "ca".
  writer.insert(kV6 + ":1::/48", Map{{"country", "US"}});
  writer.insert(kV6 + ":2::/48", Map{{"country", Map{{"iso_code", "1A"}}}});
  auto db = open_fixture(writer);
  ASSERT_TRUE(db);

  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {kA + ".1", "de"},
      {"::ffff:" + kA + ".200", "de"},
      {kB + ".7", "fr"},
      {kC + ".5", "jp"},
      {kC + ".130", "nl"},
      {kC + ".200", std::nullopt},
      {kV6 + ":ffff::1", "ca"},
      {kV6 + ":1::1", std::nullopt},
      {kV6 + ":2::1", std::nullopt},
      {"127.0.0.1", std::nullopt},
      {kC + ".201", std::nullopt},
      {"::1", std::nullopt},
  };
  // The three networks under kC split one /24: hosts 0 to 127, 128 to 191 and 192 to 255. That is
  // why .5, .130 and .200 get different answers. The ::ffff: form must find the same record as the
  // plain IPv4 address.
  for (const auto& [address, want] : cases) EXPECT_EQ(lookup(*db, address), want) << address;
}

asio::ip::address v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return asio::ip::address_v4(asio::ip::address_v4::bytes_type{a, b, c, d});
}

// The first two and the last group of an IPv6 address; the rest are zero.
asio::ip::address v6(std::uint16_t first, std::uint16_t second, std::uint16_t last) {
  asio::ip::address_v6::bytes_type bytes{};
  const std::uint16_t groups[] = {first, second};
  // Groups are stored high byte first: 0x2001 and 0xdb8 become 20 01 0d b8.
  for (int i = 0; i < 2; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xff);
  }
  bytes[14] = static_cast<std::uint8_t>(last >> 8);
  bytes[15] = static_cast<std::uint8_t>(last & 0xff);
  return asio::ip::address_v6(bytes);
}

// A database that gives every address a country still gives none to an address that is
// no place: private, loopback, link-local, shared, documentation or otherwise reserved.
TEST(GeoIp, ReservedAddressesHaveNoCountryWhateverTheDatabaseHolds) {
  MmdbWriter writer(6);
  // The two halves together cover the whole IPv6 space. IPv4 addresses are kept in the low end of
  // an IPv6 tree, so they get AU too.
  writer.insert("::/1", MmdbWriter::country("AU"));
  writer.insert("8000::/1", MmdbWriter::country("AU"));
  auto db = open_fixture(writer);
  ASSERT_TRUE(db);

  const asio::ip::address reserved[] = {
      v4(0, 1, 2, 3),
      v4(10, 20, 30, 40),
      v4(100, 64, 0, 1),
      v4(100, 127, 255, 254),
      v4(127, 0, 0, 1),
      v4(169, 254, 1, 1),
      v4(172, 16, 0, 1),
      v4(172, 30, 0, 2),
      v4(172, 31, 255, 254),
      v4(192, 0, 0, 9),
      v4(192, 0, 2, 1),
      v4(192, 88, 99, 1),
      v4(192, 168, 1, 1),
      v4(198, 18, 0, 1),
      v4(198, 19, 255, 1),
      v4(198, 51, 100, 7),
      v4(203, 0, 113, 5),
      v4(224, 0, 0, 1),
      v4(239, 1, 2, 3),
      v4(240, 0, 0, 1),
      v4(255, 255, 255, 255),
      asio::ip::make_address_v6(asio::ip::v4_mapped, v4(172, 30, 0, 2).to_v4()),
      v6(0, 0, 0),
      v6(0, 0, 1),
      v6(0x100, 0, 1),
      v6(0x1fff, 0, 1),
      v6(0x2001, 0, 1),
      v6(0x2001, 0x2, 1),
      v6(0x2001, 0x1ff, 1),
      v6(0x2001, 0xdb8, 1),
      v6(0x3fff, 0xfff, 1),
      v6(0x4000, 0, 1),
      v6(0xfc00, 0, 1),
      v6(0xfd12, 0x3456, 1),
      v6(0xfe80, 0, 1),
      v6(0xfec0, 0, 1),
      v6(0xff02, 0, 1),
  };
  for (const auto& address : reserved) {
    EXPECT_EQ(db->country(address), std::nullopt) << address.to_string();
  }
  // Their neighbours are places.
  const asio::ip::address routed[] = {
      v4(1, 0, 0, 1),
      v4(11, 0, 0, 1),
      v4(100, 63, 255, 255),
      v4(100, 128, 0, 0),
      v4(169, 253, 1, 1),
      v4(172, 15, 255, 255),
      v4(172, 32, 0, 0),
      v4(192, 0, 1, 1),
      v4(192, 88, 98, 1),
      v4(192, 169, 0, 1),
      v4(198, 17, 255, 255),
      v4(198, 20, 0, 0),
      v4(223, 255, 255, 1),
      asio::ip::make_address_v6(asio::ip::v4_mapped, v4(11, 0, 0, 1).to_v4()),
      v6(0x2001, 0x200, 1),
      v6(0x2001, 0xdb9, 1),
      v6(0x2a00, 0, 1),
      v6(0x3ffe, 0xffff, 1),
      v6(0x3fff, 0x1000, 1),
  };
  for (const auto& address : routed) {
    EXPECT_EQ(db->country(address), "au") << address.to_string();
  }
}

TEST(GeoIp, Ipv6InAnIpv4DatabaseHasNoCountry) {
  MmdbWriter writer(4);
  writer.insert(kA + ".0/24", MmdbWriter::country("SE"));
  auto db = open_fixture(writer);
  ASSERT_TRUE(db);
  EXPECT_EQ(lookup(*db, kA + ".9"), "se");
  // A tree of 32-bit addresses can't hold an IPv6 one, which must read as no country and not as a
  // failure.
  EXPECT_EQ(lookup(*db, kV6 + "::1"), std::nullopt);
}

TEST(GeoIp, BadDatabasesAreInvalidInput) {
  auto garbage = GeoIp::from_bytes("not a database");
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.error().kind(), qlm_core::Error::Kind::InvalidInput);

  auto dir = std::filesystem::path(testing::TempDir()) / "geoip-missing";
  // The folder exists, so the file itself is what is missing.
  std::filesystem::create_directories(dir);
  auto missing = dir / "none.mmdb";
  auto opened = GeoIp::open_file(missing);
  ASSERT_FALSE(opened.ok());
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // system's reason after it open.
  EXPECT_EQ(
      opened.error().text().rfind("invalid input: geoip database " + missing.string() + ": ", 0),
      0u)
      << opened.error().text();

  auto cut = dir / "cut.mmdb";
  MmdbWriter writer;
  writer.insert(kA + ".0/24", MmdbWriter::country("DE"));
  auto bytes = writer.build();
  // The format keeps its metadata at the end, so losing 20 bytes damages it. The temporary stream
  // closes at the end of the statement, before the file is opened.
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 20);
  EXPECT_FALSE(GeoIp::open_file(cut).ok());
}

// A database read from a file is held in memory: the file may be replaced or cut afterwards.
TEST(GeoIp, ReadFileKeepsTheDatabaseInMemory) {
  auto dir = std::filesystem::path(testing::TempDir()) / "geoip-read";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  MmdbWriter writer;
  writer.insert(kA + ".0/24", MmdbWriter::country("DE"));
  const auto file = dir / "db.mmdb";
  std::ofstream(file, std::ios::binary) << writer.build();
  auto db = GeoIp::read_file(file);
  ASSERT_TRUE(db.ok()) << db.error().text();
  // Truncates the same file in place, which a mapping of it would notice.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "cut";
  EXPECT_EQ(lookup(**db, kA + ".7"), "de");
  EXPECT_EQ(lookup(**db, kB + ".7"), std::nullopt);

  // Not a database, no file, a folder: each is invalid input with its reason.
  const std::pair<std::filesystem::path, std::string> bad[] = {
      {file, ""}, {dir / "none.mmdb", "No such file or directory"}, {dir, "Is a directory"}};
  // By now the first path holds just "cut", so it serves as the file that is no database.
  for (const auto& [path, reason] : bad) {
    auto opened = GeoIp::read_file(path);
    ASSERT_FALSE(opened.ok()) << path;
    EXPECT_EQ(opened.error().kind(), qlm_core::Error::Kind::InvalidInput);
    EXPECT_NE(opened.error().text().find(reason), std::string::npos) << opened.error().text();
  }
}

// With no database at all the path, and so the start-up "[geoip]" line, names the DB-IP file.
TEST(GeoIp, DatabasePathPrefersTheDbIpFile) {
  const std::string dbip = "dbip-country-lite.mmdb";
  const std::string whois = "geo-whois-asn-country.mmdb";
  struct Case {
    std::vector<std::string> present;
    std::string chosen;
  };
  const Case cases[] = {
      {{}, dbip},
      {{whois}, whois},
      {{dbip}, dbip},
      {{dbip, whois}, dbip},
  };
  for (const auto& c : cases) {
    auto dir = std::filesystem::path(testing::TempDir()) / "geoip-assets";
    // The folder name is fixed, so files of an earlier run could remain. A leftover DB-IP file
    // would win in the case that expects the other one.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (const auto& name : c.present) std::ofstream(dir / name) << "x";
    EXPECT_EQ(qlm_core::geoip::database_path(dir), dir / c.chosen) << c.present.size();
  }
}

// The environment variable wins if it is set and not empty. Otherwise the path climbs three
// folders from this source file to the root; if the compiler was given a relative path, that
// depends on the working directory.
std::filesystem::path assets_dir() {
  if (const char* root = std::getenv("TARVIK_SOURCE_DIR"); root && *root) {
    return std::filesystem::path(root) / "assets";
  }
  return std::filesystem::path(__FILE__).parent_path() / "../../../assets";
}

TEST(GeoIp, ShippedDatabaseKnowsMostOfTheAddressSpace) {
  auto db = GeoIp::open_file(qlm_core::geoip::database_path(assets_dir()));
  ASSERT_TRUE(db.ok()) << db.error().text();
  EXPECT_EQ((*db)->country(asio::ip::address_v4::loopback()), std::nullopt);
  // Probe the middle of every unicast /8: nearly all of them are allocated to a country.
  int known = 0;
  for (unsigned first = 1; first < 224; ++first) {
    // 0x808080 fills the last three bytes with 128, so first = 11 probes 11.128.128.128. Reserved
    // blocks such as 10 and 127 give no code, which the threshold below leaves room for.
    auto code = (*db)->country(asio::ip::address_v4((first << 24) | 0x808080));
    if (code) {
      ASSERT_EQ(code->size(), 2u);
      EXPECT_TRUE(std::islower(static_cast<unsigned char>((*code)[0]))) << *code;
      ++known;
    }
  }
  EXPECT_GT(known, 150);
}

}  // namespace
