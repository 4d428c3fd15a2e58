/*
 * Checks country lookups against a small database written for the test. The fixture writes and
 * loads the file, run_lookup runs the lookup coroutine on its own runtime and collects the answers
 * by id, and the tests compare the resulting map. The last test opens databases that can't be read
 * and checks what is printed to stderr.
 */
#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <map>

#include "core/runtime/runtime.h"
#include "fakes/mmdb_writer.h"
#include "fakes/temp_folder.h"
#include "services/geoip/geo.h"
#include "services/geoip/lookup.h"

namespace {

using services::geoip::CountryAnswer;
using services::geoip::Geo;

// A globally routed block, put together from its parts: lookup input only, nothing is sent.
const std::string kRouted = std::to_string(11) + ".0.0";

// Gives null when the load fails, after recording the failure, so callers must assert the handle
// before using it: a null Geo is itself valid lookup input and would answer none for everything.
std::shared_ptr<Geo> fixture(const fakes::TempFolder& dir) {
  fakes::MmdbWriter writer;
  writer.insert(kRouted + ".0/24", fakes::MmdbWriter::country("DE"));
  // A single address inside the /24 above: the narrower entry wins for .2, while .1 keeps the
  // wider one. The mixed case of the codes shows that answers come out in lower case.
  writer.insert(kRouted + ".2/32", fakes::MmdbWriter::country("fr"));
  // Loopback is never a place, whatever the file says.
  writer.insert("127.0.0.0/8", fakes::MmdbWriter::country("NL"));
  writer.write(dir / "countries.mmdb");
  auto geo = Geo::load(dir / "countries.mmdb");
  EXPECT_TRUE(geo) << geo.error().text();
  return geo ? *geo : nullptr;
}

std::map<std::string, std::optional<std::string>> run_lookup(
    std::vector<services::geoip::LocatePair> pairs, std::shared_ptr<Geo> geo) {
  qlm_core::runtime::Runtime rt(1, 1);
  auto [tx, rx] = qlm_core::runtime::make_channel<CountryAnswer>();
  // Blocks until the coroutine has finished, so the drain below finds every answer already queued.
  // An exception in the lookup would be rethrown here.
  asio::co_spawn(rt.executor(),
                 services::geoip::lookup_countries(std::move(pairs), std::move(geo), std::move(tx)),
                 asio::use_future)
      .get();
  std::map<std::string, std::optional<std::string>> out;
  for (auto& answer : rx.drain()) out[answer.id] = answer.country;
  // The only sender was moved into the lookup, so a closed channel shows that it was released at
  // the end.
  EXPECT_TRUE(rx.is_closed());
  return out;
}

TEST(Geo, LooksUpCountriesOfResolvedAddresses) {
  fakes::TempFolder dir;
  auto geo = fixture(dir);
  ASSERT_TRUE(geo);
  // Every id gets an answer, even when the address can't be parsed: "bad" must appear with no
  // country rather than be missing.
  auto answers = run_lookup({{"a", kRouted + ".1:27015"},
                             {"b", kRouted + ".2:27015"},
                             {"loopback", "127.0.0.1:27015"},
                             {"v6 loopback", "[::1]:27015"},
                             {"bad", "not an address"}},
                            geo);
  using Map = std::map<std::string, std::optional<std::string>>;
  EXPECT_EQ(answers, (Map{{"a", "de"},
                          {"b", "fr"},
                          {"loopback", std::nullopt},
                          {"v6 loopback", std::nullopt},
                          {"bad", std::nullopt}}));
}

TEST(Geo, WithoutDatabaseEveryAnswerIsNone) {
  auto answers = run_lookup({{"a", "127.0.0.1:27015"}, {"b", "127.0.0.2:27015"}}, nullptr);
  // The size has to be checked first: operator[] adds an empty entry for a missing id, which would
  // pass the two checks below.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers["a"]);
  EXPECT_FALSE(answers["b"]);
}

TEST(Geo, UnreadableDatabaseGivesOneLineAndNoHandle) {
  fakes::TempFolder dir;
  dir.write("corrupt.mmdb", "this is not a database");
  const std::pair<std::string, std::string> cases[] = {
      {"missing.mmdb", "No such file"},
      {"corrupt.mmdb", ""},
  };
  for (const auto& [name, reason] : cases) {
    const auto path = dir / name;
    // Captures only what this one open prints, so the newline count below is that of a single
    // message.
    testing::internal::CaptureStderr();
    auto geo = Geo::open_path(path);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(geo);
    const std::string prefix = "[geoip] invalid input: geoip database " + path.string() + ": ";
    EXPECT_TRUE(err.starts_with(prefix)) << err;
    EXPECT_NE(err.find(reason), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

}  // namespace
