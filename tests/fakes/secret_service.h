#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/temp_folder.h"

namespace fakes {

// A session bus of its own (a dbus-daemon on a unix socket in a temporary folder) with a
// secret service on it that holds one item and answers as its mode says. It records the
// names of the methods called on it.
class SecretService {
 public:
  enum class Mode {
    Answer,  // the item is unlocked and its secret is kSecret
    // The item is locked; its unlock prompt never completes, and neither does dismissing it.
    PromptNeverCompletes,
    Silent,  // no call is ever answered
    Late,    // the search is answered `delay` after it came, then as Answer
  };
  static constexpr char kSecret[] = "s3cret";

  explicit SecretService(Mode mode, std::chrono::milliseconds delay = {});
  ~SecretService();
  SecretService(const SecretService&) = delete;
  SecretService& operator=(const SecretService&) = delete;

  // Whether the bus runs and the service owns its name on it.
  bool running() const { return running_; }
  // The bus, for DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }
  // Ends the bus daemon at once, as if it crashed.
  void kill_bus();
  // Waits until a method of that name was called (`times` times), at most `limit`.
  bool wait_for_call(const std::string& method, std::chrono::milliseconds limit) {
    return wait_for_calls(method, 1, limit);
  }
  bool wait_for_calls(const std::string& method, std::size_t times,
                      std::chrono::milliseconds limit);
  std::vector<std::string> calls() const;

  struct Service;  // the bus side, on the fake's own thread

 private:
  void serve();

  Mode mode_;
  std::chrono::milliseconds delay_;
  TempFolder dir_;
  pid_t daemon_ = -1;
  std::string address_;
  bool running_ = false;
  bool settled_ = false;  // the service has owned its name or given up
  Service* service_ = nullptr;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable called_;
  std::vector<std::string> calls_;
  friend struct Service;
};

}  // namespace fakes
