#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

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
  const std::filesystem::path& path() const { return path_; }
  // The socket as a bus address (DBUS_SESSION_BUS_ADDRESS).
  std::string bus_address() const { return "unix:path=" + path_.string(); }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace fakes
