/*
 * Plays a GoldSrc RCON server on a loopback UDP socket, with a background thread that polls for
 * datagrams and answers them one at a time. Tests adjust the replies through setters and read back
 * what arrived; both sides share that state under one mutex. Each datagram is recorded and its
 * replies are chosen under the lock, then sent after it is released. An eventfd ends the thread
 * when the object is destroyed.
 */
#include "fakes/rcon_goldsrc_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace fakes {

namespace {

const std::string kGoldsrcHeader = "\xFF\xFF\xFF\xFF";

// Binds to port 0, so the system picks a free port, and reads the choice back with getsockname. A
// null port pointer means the caller has no use for the number.
int bind_loopback(std::uint16_t* port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error(std::string("fake goldsrc server: ") + std::strerror(errno));
  }
  if (port) *port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

std::string RconGoldSrcServer::single(const std::string& text) {
  return kGoldsrcHeader + "l" + text;
}

std::vector<std::string> RconGoldSrcServer::split(std::int32_t id, const std::string& payload,
                                                  int count) {
  std::vector<std::string> parts;
  // Rounds up so that count parts cover the payload: 10 bytes in 3 parts give a step of 4 and
  // pieces of 4, 4 and 2. The count must be at least 1.
  const std::size_t step = (payload.size() + count - 1) / static_cast<std::size_t>(count);
  for (int i = 0; i < count; ++i) {
    std::string part = "\xFE\xFF\xFF\xFF";
    const auto u = static_cast<std::uint32_t>(id);
    for (int shift = 0; shift < 32; shift += 8) part.push_back(static_cast<char>(u >> shift));
    // The part's index goes in the high four bits and the total in the low four, so part 1 of 3 is
    // 0x13. This holds for counts up to 15.
    part.push_back(static_cast<char>(i << 4 | count));
    const std::size_t at = step * static_cast<std::size_t>(i);
    // Rounding up can use the payload early; later parts then carry just their header.
    if (at < payload.size()) part += payload.substr(at, step);
    parts.push_back(std::move(part));
  }
  return parts;
}

RconGoldSrcServer::RconGoldSrcServer(std::string password) : password_(std::move(password)) {
  fd_ = bind_loopback(&port_);
  other_fd_ = bind_loopback(nullptr);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  // Started last, because the thread uses the descriptors set above.
  thread_ = std::thread([this] { run(); });
}

RconGoldSrcServer::~RconGoldSrcServer() {
  std::uint64_t one = 1;
  // Makes the eventfd readable, which ends the poll in run(). The join has to finish before the
  // descriptors are closed, since the thread may still be sending on them.
  [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
  thread_.join();
  ::close(fd_);
  ::close(other_fd_);
  ::close(wake_fd_);
}

std::string RconGoldSrcServer::address() const {
  return "127.0.0.1:" + std::to_string(port_);
}

void RconGoldSrcServer::set_output(const std::string& command, std::string output) {
  std::lock_guard lock(mutex_);
  outputs_[command] = std::move(output);
}

void RconGoldSrcServer::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void RconGoldSrcServer::set_chunk_size(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  // A zero chunk would keep the cutting loop in handle() from ever advancing.
  chunk_ = bytes == 0 ? 1 : bytes;
}

void RconGoldSrcServer::set_challenge(std::string number) {
  std::lock_guard lock(mutex_);
  challenge_ = std::move(number);
}

void RconGoldSrcServer::set_challenge_noise(std::vector<std::string> datagrams) {
  std::lock_guard lock(mutex_);
  challenge_noise_ = std::move(datagrams);
}

void RconGoldSrcServer::set_bad_challenges(int n) {
  std::lock_guard lock(mutex_);
  bad_challenges_ = n;
}

void RconGoldSrcServer::set_silent(bool on) {
  std::lock_guard lock(mutex_);
  silent_ = on;
}

std::vector<std::string> RconGoldSrcServer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::string> RconGoldSrcServer::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

int RconGoldSrcServer::challenge_requests() const {
  std::lock_guard lock(mutex_);
  return challenge_requests_;
}

// peer_addr holds the raw bytes of the socket address as recvfrom filled it in, not printable
// text.
void RconGoldSrcServer::send_to(int fd, const std::string& bytes,
                                const std::string& peer_addr) const {
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(peer_addr.data()),
           static_cast<socklen_t>(peer_addr.size()));
}

void RconGoldSrcServer::run() {
  std::string buffer(65536, '\0');
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // Shutdown takes priority over a datagram that is waiting at the same moment.
    if (n < 0 || (fds[1].revents & POLLIN)) return;
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    ssize_t got =
        ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&peer), &len);
    if (got < 0) continue;
    handle(buffer.substr(0, static_cast<std::size_t>(got)),
           std::string(reinterpret_cast<const char*>(&peer), len));
  }
}

// Works out the replies under the lock but runs the handler, sleeps and sends without it. A
// handler can therefore call the setters, and a long delay does not block the test's thread.
void RconGoldSrcServer::handle(const std::string& datagram, const std::string& peer_addr) {
  std::vector<Datagram> out;
  Handler handler;
  std::string command;
  {
    std::lock_guard lock(mutex_);
    received_.push_back(datagram);
    if (datagram == kGoldsrcHeader + "challenge rcon\n") {
      ++challenge_requests_;
      // Silence comes after the bookkeeping, so unanswered requests are still recorded and
      // counted.
      if (silent_) return;
      for (const auto& noise : challenge_noise_) out.push_back({noise});
      out.push_back({kGoldsrcHeader + "challenge rcon " + challenge_ + "\n"});
    } else if (datagram.rfind(kGoldsrcHeader + "rcon ", 0) == 0) {
      // rcon <challenge> "<password>" <command>\n
      std::string line = datagram.substr(kGoldsrcHeader.size() + 5);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      const auto blank = line.find(' ');
      // For `42 "pw" status` the challenge is 42, the password pw and the command status. A line
      // of another shape leaves password and command empty but is still recorded.
      const std::string challenge = line.substr(0, blank);
      std::string password;
      if (blank != std::string::npos && line.compare(blank, 2, " \"") == 0) {
        const auto close = line.find('"', blank + 2);
        if (close != std::string::npos) {
          password = line.substr(blank + 2, close - blank - 2);
          // Skips the closing quote and the blank after it; min() keeps the start in range when
          // the line ends at the quote.
          command = line.substr(std::min(line.size(), close + 2));
        }
      }
      commands_.push_back(command);
      if (silent_) return;
      // A command with a stale challenge is refused here and does not use up one of the planned
      // refusals below.
      if (challenge != challenge_) {
        out.push_back({single("Bad challenge.\n")});
      } else if (bad_challenges_ > 0) {
        // Counted down before the password is checked, so a command with a wrong password uses one
        // up too. The new numbers run 1001, 1002 and so on, and the client must ask again to learn
        // them.
        --bad_challenges_;
        challenge_ = std::to_string(1000 + ++rotations_);
        out.push_back({single("Bad challenge.\n")});
      } else if (password != password_) {
        out.push_back({single("Bad rcon_password.\n")});
      } else if (handler_) {
        // Copied for use after unlocking; the output table is not consulted while a handler is
        // set.
        handler = handler_;
      } else {
        std::string output;
        if (auto it = outputs_.find(command); it != outputs_.end()) {
          output = it->second;
        } else if (command.rfind("echo ", 0) == 0) {
          output = command.substr(5) + "\n";
        }
        for (std::size_t at = 0; at < output.size(); at += chunk_) {
          out.push_back({single(output.substr(at, chunk_))});
        }
        // A command without output still gets one reply, so the client need not wait for a
        // timeout.
        if (out.empty()) out.push_back({single(std::string(2, '\0'))});
      }
    }
  }
  if (handler) out = handler(command);
  for (const auto& d : out) {
    if (d.delay.count() > 0) std::this_thread::sleep_for(d.delay);
    send_to(d.from_other_port ? other_fd_ : fd_, d.bytes, peer_addr);
  }
}

}  // namespace fakes
