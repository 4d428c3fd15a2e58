#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace fakes {

// A listening unix socket that never answers, like a wedged bus daemon: the kernel completes
// each connection (up to a large backlog) and nothing is ever read or written.
class MuteSocket {
 public:
  explicit MuteSocket(std::filesystem::path path) : path_(std::move(path)) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    if (fd_ >= 0 && (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                     ::listen(fd_, 64) != 0)) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  MuteSocket(const MuteSocket&) = delete;
  MuteSocket& operator=(const MuteSocket&) = delete;
  ~MuteSocket() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool listening() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  // The socket as a bus address (DBUS_SESSION_BUS_ADDRESS).
  std::string bus_address() const { return "unix:path=" + path_.string(); }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// A listening unix socket that answers each connection at once, in no protocol: it closes
// it unread (Close) or sends a line of junk and waits for the peer to go (Junk).
class RudeSocket {
 public:
  enum class Mode { Close, Junk };
  RudeSocket(std::filesystem::path path, Mode mode) : listener_(std::move(path)), mode_(mode) {
    if (!listener_.listening()) return;
    const int fd = listener_.fd();
    // Ends when the listener is shut down.
    thread_ = std::thread([fd, mode] {
      for (;;) {
        const int peer = ::accept(fd, nullptr, nullptr);
        if (peer < 0) return;
        if (mode == Mode::Junk) {
          static constexpr char kJunk[] = "HTTP/1.1 400 Bad Request\r\n\r\n";
          [[maybe_unused]] auto sent = ::send(peer, kJunk, sizeof kJunk - 1, MSG_NOSIGNAL);
          char sink[256];
          while (::recv(peer, sink, sizeof sink, 0) > 0) {
          }
        }
        ::close(peer);
      }
    });
  }
  RudeSocket(const RudeSocket&) = delete;
  RudeSocket& operator=(const RudeSocket&) = delete;
  ~RudeSocket() {
    ::shutdown(listener_.fd(), SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
  }

  bool listening() const { return listener_.listening(); }
  std::string bus_address() const { return listener_.bus_address(); }
  Mode mode() const { return mode_; }

 private:
  MuteSocket listener_;
  Mode mode_;
  std::thread thread_;
};

}  // namespace fakes
