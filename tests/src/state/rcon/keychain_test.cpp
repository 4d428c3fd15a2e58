#include <gtest/gtest.h>

#include <string>

#include "core/keychain/secret_service_store.h"
#include "fakes/rcon_source_server.h"
#include "fakes/secret_service.h"
#include "rcon_fixture.h"
#include "support/env_var.h"

namespace {

using namespace rcon_test;
using fakes::RconSourceServer;
using fakes::SecretService;
using Packet = RconSourceServer::Packet;

// A keychain whose unlock prompt nobody answers holds a connect only for the password's
// limit: the login then goes on without the remembered password, as when nothing is stored,
// and the log says why.
TEST_F(RconTest, AStalledKeychainHoldsAConnectOnlyForThePasswordsLimit) {
  SecretService keychain(SecretService::Mode::PromptNeverCompletes);
  ASSERT_TRUE(keychain.running());
  test_support::EnvVar bus("DBUS_SESSION_BUS_ADDRESS", keychain.address().c_str());
  // The store's own limit is far longer: the connect must not wait for it.
  auto stalled = std::make_shared<state::rcon::Keychain>(
      std::make_shared<qlm_core::keychain::SecretServiceStore>(10s));
  rcon = std::make_unique<RconState>(hub, stalled);
  rcon->set_limits(5000, 3s, 120s);
  rcon->set_password_limit(300ms);

  RconSourceServer server("");
  const auto s = server_ref(server.address());
  testing::internal::CaptureStderr();
  const bool settled = connect_and_settle(s, "");
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(settled);
  EXPECT_EQ(session(s.id).state, SessionState::Connected);
  EXPECT_EQ(server.received().front(), (Packet{1, 3, ""}));
  EXPECT_TRUE(keychain.wait_for_call("Prompt", 10s)) << "the keychain was not asked";
  EXPECT_NE(said.find("[rcon] keychain: no remembered password within 300 ms; connecting "
                      "without it\n"),
            std::string::npos)
      << said;
}

}  // namespace
