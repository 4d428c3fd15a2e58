/*
 * Turns the asynchronous work of RconState into plain test steps. A test starts something, pumps
 * the event loop by hand until a condition holds, then reads the session's state and lines. SetUp
 * builds the hub and password store before the state that takes both, and the helpers address
 * sessions by the id that server_ref builds.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/runtime.h"
#include "services/services.h"
#include "state/rcon/password_store.h"
#include "state/rcon/rcon_state.h"
#include "support/kit_fixture.h"

namespace rcon_test {

using namespace std::chrono_literals;
using state::rcon::LineKind;
using state::rcon::RconState;
using state::rcon::ServerRef;
using state::rcon::SessionState;

// Runs the event loop until `done` holds; fails the test after a generous minute rather
// than hanging when it never does.
template <typename F>
bool pump_until(F done) {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) {
      ADD_FAILURE() << "the awaited event never came";
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::msleep(1);
  }
  return true;
}

inline ServerRef server_ref(const std::string& address,
                            qlm_core::a2s::Engine engine = qlm_core::a2s::Engine::Source,
                            bool demo = false) {
  const std::string name = engine == qlm_core::a2s::Engine::Source ? "source" : "goldsrc";
  return ServerRef{name + ":" + address, address, engine, demo};
}

// An RCON state on its own runtime with passwords in memory.
class RconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_app();
    hub = services::Services::with_runtime(std::make_unique<qlm_core::runtime::Runtime>());
    store = std::make_shared<state::rcon::MemoryStore>();
    rcon = std::make_unique<RconState>(hub, store);
    // Keeps 5000 lines a session, waits 3 s on the network and counts bots as fresh for 120 s.
    rcon->set_limits(5000, 3s, 120s);
  }

  std::vector<std::string> texts(const std::string& id) const {
    std::vector<std::string> out;
    if (const auto* s = rcon->session(id)) {
      for (const auto& line : s->lines) out.push_back(*line.text);
    }
    return out;
  }
  std::string last_line(const std::string& id) const {
    auto t = texts(id);
    return t.empty() ? std::string() : t.back();
  }
  // Dereferences without a check, so the session must already exist.
  const state::rcon::Session& session(const std::string& id) const { return *rcon->session(id); }
  // Connects and waits until the login and its automatic "status" are done.
  bool connect_and_settle(const ServerRef& server, const std::string& password,
                          bool remember = false) {
    rcon->connect(server, password, remember);
    // A refused login also ends the wait with true; callers must check the state themselves.
    return pump_until([&] {
      const auto* s = rcon->session(server.id);
      return s && s->state != SessionState::Connecting && !s->status_in_flight;
    });
  }
  state::rcon::ExecResult run(const std::string& id, const std::string& command, bool echo = true) {
    auto task = rcon->exec(id, command, echo);
    pump_until([&] { return task.finished(); });
    // A task without a result yields a default ExecResult.
    return task.result().value_or(state::rcon::ExecResult{});
  }

  // Members are destroyed in reverse order, so the state goes before the store and hub.
  std::shared_ptr<services::Services> hub;
  std::shared_ptr<state::rcon::MemoryStore> store;
  std::unique_ptr<RconState> rcon;
};

}  // namespace rcon_test
