/*
 * Checks how the query client's replies, errors, player times and time-out settings are turned
 * into the core's values and texts. Replies and errors are built by hand, so no server is needed.
 * Most tests run a table of cases through one conversion, and several stream the input into the
 * assertion so that a failure names its row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <asio/error.hpp>
#include <cerrno>
#include <system_error>

#include "core/a2s/query.h"
#include "core/error.h"

namespace {

using qlm_core::Error;
using qlm_core::a2s::ClientError;
using qlm_core::a2s::Duration;
using qlm_core::a2s::Environment;
using qlm_core::a2s::ErrorKind;
using qlm_core::a2s::InfoReply;

// The three player counts differ (7, 24 and 2), so a mix-up between those fields would fail.
TEST(A2sConvert, KeepsTheInformationFields) {
  InfoReply reply;
  reply.name = "Pinewood";
  reply.map = "cs_office";
  reply.folder = "cstrike";
  reply.game = "Counter-Strike: Source";
  reply.version = "1.0.0.71";
  reply.app_id = 240;
  reply.players = 7;
  reply.max_players = 24;
  reply.bots = 2;
  reply.visibility = 1;
  reply.vac = 1;
  reply.environment = Environment::Windows;
  reply.extra = qlm_core::a2s::ExtraData{};
  auto info = qlm_core::a2s::convert_info(reply);
  EXPECT_EQ(info.name, "Pinewood");
  EXPECT_EQ(info.map, "cs_office");
  EXPECT_EQ(info.folder, "cstrike");
  EXPECT_EQ(info.game, "Counter-Strike: Source");
  EXPECT_EQ(info.version, "1.0.0.71");
  EXPECT_EQ(info.app_id, 240u);
  EXPECT_EQ(info.players, 7);
  EXPECT_EQ(info.max_players, 24);
  EXPECT_EQ(info.bots, 2);
  EXPECT_TRUE(info.password);
  EXPECT_TRUE(info.vac);
  // The environment is a C string, so STREQ compares its characters; EXPECT_EQ would compare
  // pointers.
  EXPECT_STREQ(info.environment, "windows");

  // Only the byte value 1 means yes.
  reply.visibility = 2;
  reply.vac = 7;
  info = qlm_core::a2s::convert_info(reply);
  EXPECT_FALSE(info.password);
  EXPECT_FALSE(info.vac);
}

// A reported id of zero is replaced by the one known for the folder, and any other id stands:
// "cstrike" gives 10 for 0 but stays 240 for 240. The folder is matched with its case, so
// "CStrike" stays 0, as does the unlisted "tf".
TEST(A2sConvert, AppIdZeroComesFromTheFolder) {
  struct Case {
    std::uint16_t reported;
    const char* folder;
    std::uint32_t app_id;
  };
  const Case cases[] = {
      {0, "cstrike", 10},    {0, "tfc", 20},         {0, "dod", 30},    {0, "dmc", 40},
      {0, "gearbox", 50},    {0, "ricochet", 60},    {0, "valve", 70},  {0, "czero", 80},
      {0, "czeror", 100},    {0, "bshift", 130},     {0, "CStrike", 0}, {0, "tf", 0},
      {240, "cstrike", 240}, {240, "whatever", 240},
  };
  for (const auto& c : cases) {
    InfoReply reply;
    reply.app_id = c.reported;
    reply.folder = c.folder;
    EXPECT_EQ(qlm_core::a2s::convert_info(reply).app_id, c.app_id) << c.folder << " " << c.reported;
  }
}

// Goes from the raw byte to the final text, covering both steps at once. Two letters may share a
// text, and a byte with no meaning here, such as 'x', gives "unknown" instead of an error.
TEST(A2sConvert, EnvironmentTexts) {
  const std::pair<char, const char*> cases[] = {
      {'l', "linux"}, {'w', "windows"}, {'W', "windows"},
      {'m', "mac"},   {'o', "mac"},     {'x', "unknown"},
  };
  for (auto [byte, text] : cases) {
    InfoReply reply;
    reply.environment = qlm_core::a2s::environment_from_byte(static_cast<std::uint8_t>(byte));
    EXPECT_STREQ(qlm_core::a2s::convert_info(reply).environment, text) << byte;
  }
}

// The kind decides how much of the reason survives. Send and receive failures share one fixed
// text, the socket kinds show the reason after "network error: ", and the remaining kinds show
// their own name.
TEST(A2sConvert, ClientFailuresBecomeCoreErrors) {
  struct Case {
    ErrorKind kind;
    std::string text;
  };
  const Case cases[] = {
      {ErrorKind::PacketSend, "no response from server"},
      {ErrorKind::PacketReceive, "no response from server"},
      {ErrorKind::SocketConnect, "network error: network unreachable"},
      {ErrorKind::SocketBind, "network error: address family not available"},
      {ErrorKind::PacketBad, "protocol error: PacketBad"},
      {ErrorKind::PacketOverflow, "protocol error: PacketOverflow"},
      {ErrorKind::PacketUnderflow, "protocol error: PacketUnderflow"},
      {ErrorKind::Decompress, "protocol error: Decompress"},
  };
  for (const auto& c : cases) {
    // Each kind but SocketConnect carries the address family reason. Only the SocketBind row
    // expects to see it, so the other rows also prove that the reason is left out of their texts.
    const auto code = c.kind == ErrorKind::SocketConnect
                          ? std::make_error_code(std::errc::network_unreachable)
                          : std::make_error_code(std::errc::address_family_not_supported);
    const auto failure = ClientError::make(c.kind, qlm_core::plain_reason(code));
    EXPECT_EQ(qlm_core::a2s::map_error(failure).text(), c.text);
  }
}

// System failures reach users in plain words, from the error codes sockets give.
TEST(A2sConvert, SystemFailuresReadAsPlainWords) {
  // These codes use the system category, while the test above makes its codes from std::errc in
  // the generic one, so plain_reason has to understand both. The end-of-file code comes from
  // asio's own category.
  const std::pair<std::error_code, const char*> cases[] = {
      {std::error_code(ENETUNREACH, std::system_category()), "network unreachable"},
      {std::error_code(EHOSTUNREACH, std::system_category()), "host unreachable"},
      {std::error_code(ECONNREFUSED, std::system_category()), "connection refused"},
      {std::error_code(ECONNRESET, std::system_category()), "connection reset"},
      {std::error_code(ETIMEDOUT, std::system_category()), "timed out"},
      {std::error_code(EADDRINUSE, std::system_category()), "address already in use"},
      {asio::error::eof, "connection closed"},
      {std::error_code(EIO, std::system_category()), "input/output error"},
  };
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(qlm_core::plain_reason(code), text) << code.message();
    // The same reason must reappear unchanged behind the prefix.
    EXPECT_EQ(qlm_core::network_error(code).text(), std::string("network error: ") + text);
  }
}

// Seconds are split into whole seconds and nanoseconds. Values that cannot be a duration
// (negative, NaN, infinite, or 2^64 and so too large for 64 bits) become zero and are not reported
// as errors.
TEST(A2sConvert, PlayerTimesBecomeDurations) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double seconds;
    Duration expected;
  };
  // 0.1f widened to double is about 0.10000000149, hence 100000001 ns. 1.9999999999 has
  // 999999999.9 ns after the point, which rounds to a full second and must carry, giving {2, 0}
  // and not a nanosecond part of 1000000000. 9007199254740992 is 2^53 and must come through
  // exactly.
  const Case cases[] = {
      {61.25, {61, 250000000}},
      {0.0, {0, 0}},
      {-1.5, {0, 0}},
      {std::nan(""), {0, 0}},
      {inf, {0, 0}},
      {-inf, {0, 0}},
      {18446744073709551616.0, {0, 0}},  // 2^64
      {static_cast<double>(0.1f), {0, 100000001}},
      {1.9999999999, {2, 0}},
      {9007199254740992.0, {9007199254740992ull, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qlm_core::a2s::duration_from_seconds(c.seconds), c.expected) << c.seconds;
  }
}

// One time-out fills both the read and the write setting and leaves connect unset.
TEST(A2sConvert, TimeoutSettingsRefuseZero) {
  auto ok = qlm_core::a2s::timeout_settings(std::chrono::milliseconds(1500), 3);
  // ASSERT ends the test here on failure, so the value is not read from a failed result.
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->read(), std::chrono::milliseconds(1500));
  EXPECT_EQ(ok->write(), std::chrono::milliseconds(1500));
  EXPECT_FALSE(ok->connect());
  EXPECT_EQ(ok->retries(), 3u);
  auto zero = qlm_core::a2s::timeout_settings(std::chrono::milliseconds(0), 3);
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error().kind(), Error::Kind::InvalidInput);
  // The text names the read time-out although the one zero was meant for both settings.
  EXPECT_EQ(zero.error().text(), "invalid input: InvalidTimeout: read time-out must be above zero");
}

}  // namespace
