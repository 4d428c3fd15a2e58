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

std::optional<std::string> lookup(const GeoIp& db, const char* address) {
  return db.country(asio::ip::make_address(address));
}

std::shared_ptr<const GeoIp> open_fixture(const MmdbWriter& writer) {
  auto db = GeoIp::from_bytes(writer.build());
  EXPECT_TRUE(db.ok()) << db.error().text();
  return db.ok() ? *db : nullptr;
}

TEST(GeoIp, ReadsBothRecordLayoutsAndTheRegisteredCountry) {
  MmdbWriter writer(6);
  writer.insert("192.0.2.0/24", MmdbWriter::country("DE"));
  writer.insert("198.51.100.0/24", Map{{"registered_country", Map{{"iso_code", "FR"}}}});
  writer.insert("203.0.113.0/25", Map{{"country_code", "JP"}});
  writer.insert("203.0.113.128/26", Map{{"country", Map{{"iso_code", "XYZ"}}},
                                        {"registered_country", Map{{"iso_code", "nL"}}}});
  writer.insert("203.0.113.192/26", Map{{"country", Map{{"iso_code", std::uint32_t{7}}}}});
  writer.insert("2001:db8::/32", MmdbWriter::country("Ca"));
  writer.insert("2001:db8:1::/48", Map{{"country", "US"}});
  writer.insert("2001:db8:2::/48", Map{{"country", Map{{"iso_code", "1A"}}}});
  auto db = open_fixture(writer);
  ASSERT_TRUE(db);

  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"192.0.2.1", "de"},         {"::ffff:192.0.2.200", "de"},    {"198.51.100.7", "fr"},
      {"203.0.113.5", "jp"},       {"203.0.113.130", "nl"},         {"203.0.113.200", std::nullopt},
      {"2001:db8:ffff::1", "ca"},  {"2001:db8:1::1", std::nullopt}, {"2001:db8:2::1", std::nullopt},
      {"127.0.0.1", std::nullopt}, {"203.0.113.201", std::nullopt}, {"::1", std::nullopt},
  };
  for (const auto& [address, want] : cases) EXPECT_EQ(lookup(*db, address), want) << address;
}

TEST(GeoIp, Ipv6InAnIpv4DatabaseHasNoCountry) {
  MmdbWriter writer(4);
  writer.insert("192.0.2.0/24", MmdbWriter::country("SE"));
  auto db = open_fixture(writer);
  ASSERT_TRUE(db);
  EXPECT_EQ(lookup(*db, "192.0.2.9"), "se");
  EXPECT_EQ(lookup(*db, "2001:db8::1"), std::nullopt);
}

TEST(GeoIp, BadDatabasesAreInvalidInput) {
  auto garbage = GeoIp::from_bytes("not a database");
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.error().kind(), qlm_core::Error::Kind::InvalidInput);

  auto dir = std::filesystem::path(testing::TempDir()) / "geoip-missing";
  std::filesystem::create_directories(dir);
  auto missing = dir / "none.mmdb";
  auto opened = GeoIp::open_file(missing);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(
      opened.error().text().rfind("invalid input: geoip database " + missing.string() + ": ", 0),
      0u)
      << opened.error().text();

  auto cut = dir / "cut.mmdb";
  MmdbWriter writer;
  writer.insert("192.0.2.0/24", MmdbWriter::country("DE"));
  auto bytes = writer.build();
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 20);
  EXPECT_FALSE(GeoIp::open_file(cut).ok());
}

// A database read from a file is held in memory: the file may be replaced or cut afterwards.
TEST(GeoIp, ReadFileKeepsTheDatabaseInMemory) {
  auto dir = std::filesystem::path(testing::TempDir()) / "geoip-read";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  MmdbWriter writer;
  writer.insert("192.0.2.0/24", MmdbWriter::country("DE"));
  const auto file = dir / "db.mmdb";
  std::ofstream(file, std::ios::binary) << writer.build();
  auto db = GeoIp::read_file(file);
  ASSERT_TRUE(db.ok()) << db.error().text();
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "cut";
  EXPECT_EQ(lookup(**db, "192.0.2.7"), "de");
  EXPECT_EQ(lookup(**db, "198.51.100.7"), std::nullopt);

  // Not a database, no file, a folder: each is invalid input with its reason.
  const std::pair<std::filesystem::path, std::string> bad[] = {
      {file, ""}, {dir / "none.mmdb", "No such file or directory"}, {dir, "Is a directory"}};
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
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (const auto& name : c.present) std::ofstream(dir / name) << "x";
    EXPECT_EQ(qlm_core::geoip::database_path(dir), dir / c.chosen) << c.present.size();
  }
}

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
