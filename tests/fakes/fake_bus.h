#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/keychain/bus_wire.h"
#include "fakes/mute_socket.h"

namespace fakes {

// A session bus on a unix socket that speaks as its script says: a bus that answers like
// the real one, or one that lies in the login, in its replies' types, in its timing or by
// going away. Serves each connection on a thread of its own; records the calls it received
// and when each connection ended.
class FakeBus {
 public:
  enum class Login {
    Accept,       // OK to any AUTH, as a bus does
    Reject,       // REJECTED to every AUTH
    EndlessData,  // DATA lines without end
    Endless,      // bytes without end and without a line end
    Trickle,      // the OK line one byte per `trickle`
  };
  enum class Calls {
    Answer,           // replies of the right types
    WrongTypes,       // NameHasOwner and ListActivatableNames answered with a string
    Error,            // NameHasOwner and ListActivatableNames answered with an error
    CloseAfterHello,  // the connection closes once Hello is answered
  };
  struct Script {
    Login login = Login::Accept;
    Calls calls = Calls::Answer;
    bool owned = false;                 // NameHasOwner's answer for the secret service
    std::size_t activatable = 0;        // made-up names that ListActivatableNames lists
    bool service_listed = false;        // the secret service's name comes last in that list
    std::chrono::milliseconds late{0};  // waited before answering ListActivatableNames
    std::chrono::milliseconds trickle{1000};
    qlm_core::keychain::bus::Endian endian = qlm_core::keychain::bus::Endian::Little;
  };

  FakeBus(std::filesystem::path path, Script script);
  ~FakeBus();
  FakeBus(const FakeBus&) = delete;
  FakeBus& operator=(const FakeBus&) = delete;

  bool listening() const { return listener_.listening(); }
  std::string bus_address() const { return listener_.bus_address(); }

  // Waits until at least `count` connections have ended; false when `bound` passes first.
  bool wait_ended(std::size_t count, std::chrono::milliseconds bound);
  // How long each ended connection lasted, in the order they ended.
  std::vector<std::chrono::milliseconds> lifetimes() const;
  // The members of the calls received on every connection, in order.
  std::vector<std::string> members() const;

 private:
  void serve(int peer);
  bool login(int peer, std::string& rest);
  void answer(int peer, std::string& in);

  MuteSocket listener_;
  Script script_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<int> peers_;
  std::vector<std::thread> threads_;
  std::size_t came_ = 0;
  std::vector<std::chrono::milliseconds> lifetimes_;
  std::vector<std::string> members_;
  bool stopping_ = false;
  std::thread acceptor_;
};

}  // namespace fakes
