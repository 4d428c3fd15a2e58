/*
 * Plays a Source RCON server on loopback TCP: one thread accepts connections and starts a worker
 * for each, which reads length-prefixed packets and turns them into a list of steps to send, pause
 * or close. Tests set behaviour and inspect traffic through members that one mutex guards, and
 * workers copy what they need before doing slow work. An eventfd that is written once and never
 * read tells all threads to stop. Sockets that a worker does not close itself stay listed until
 * the destructor closes them.
 */
#include "fakes/rcon_source_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace fakes {

namespace {

constexpr std::int32_t kAuth = 3;
constexpr std::int32_t kAuthResponse = 2;
// Shares the value 2 with kAuthResponse; direction tells them apart, as one is received and the
// other sent.
constexpr std::int32_t kCommand = 2;
constexpr std::int32_t kResponse = 0;

// Lowest byte first, so 10 becomes 0A 00 00 00. The unsigned copy makes the shifts well defined
// for negative ids such as -1.
void put_i32(std::string& out, std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((u >> shift) & 0xFF));
}

std::int32_t get_i32(const char* p) {
  std::uint32_t u = 0;
  // The cast to unsigned char stops bytes from 0x80 up being sign-extended, which would overwrite
  // the bytes already gathered.
  for (int i = 3; i >= 0; --i) u = u << 8 | static_cast<unsigned char>(p[i]);
  return static_cast<std::int32_t>(u);
}

// Waits until fd is readable; false once the server is shutting down or, with a limit,
// when nothing came within it.
bool wait_readable(int fd, int wake_fd, int limit_ms = -1) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 2, limit_ms);
    if (n < 0 && errno == EINTR) continue;
    // A timeout (0) and a shutdown both give false; a caller that needs to tell them apart has to
    // check wake_fd again.
    if (n <= 0 || (fds[1].revents & POLLIN)) return false;
    return true;
  }
}

// TCP may deliver a packet in pieces, so this loops until size bytes are in. The limit applies to
// each wait, not to the whole read. False also covers a peer that closed midway, and out may then
// be partly filled.
bool read_all(int fd, int wake_fd, char* out, std::size_t size, int limit_ms = -1) {
  std::size_t got = 0;
  while (got < size) {
    if (!wait_readable(fd, wake_fd, limit_ms)) return false;
    ssize_t n = ::recv(fd, out + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that would end the test process.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

RconSourceServer::Step RconSourceServer::Step::send(std::int32_t id, std::int32_t type,
                                                    std::string body) {
  Step step;
  step.packet = Packet{id, type, std::move(body)};
  return step;
}

RconSourceServer::Step RconSourceServer::Step::raw(std::string bytes) {
  Step step;
  step.kind = Kind::Raw;
  step.bytes = std::move(bytes);
  return step;
}

RconSourceServer::Step RconSourceServer::Step::close() {
  Step step;
  step.kind = Kind::Close;
  return step;
}

RconSourceServer::Step RconSourceServer::Step::wait(std::chrono::milliseconds pause) {
  Step step;
  step.kind = Kind::Pause;
  step.pause = pause;
  return step;
}

std::string RconSourceServer::frame(std::int32_t id, std::int32_t type, const std::string& body) {
  std::string out;
  // The size leaves out its own four bytes but counts id, type and the two closing zeros: a body
  // of 4 bytes gives 14, and 18 bytes on the wire.
  put_i32(out, static_cast<std::int32_t>(body.size() + 10));
  put_i32(out, id);
  put_i32(out, type);
  out += body;
  out.append(2, '\0');
  return out;
}

std::vector<RconSourceServer::Step> RconSourceServer::output_steps(std::int32_t id,
                                                                   const std::string& output,
                                                                   std::size_t chunk) {
  std::vector<Step> steps;
  // Ten bytes with a chunk of 4 become packets of 4, 4 and 2. The chunk must be above zero, which
  // set_chunk_size ensures for the stored value.
  for (std::size_t at = 0; at < output.size(); at += chunk) {
    steps.push_back(Step::send(id, kResponse, output.substr(at, chunk)));
  }
  // Empty output still yields one empty packet, so the client gets an answer to its command.
  if (steps.empty()) steps.push_back(Step::send(id, kResponse, ""));
  return steps;
}

RconSourceServer::RconSourceServer(std::string password) : password_(std::move(password)) {
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (wake_fd_ < 0)
    throw std::runtime_error(std::string("fake rcon server: ") + std::strerror(errno));
  // The same number is held over UDP too: a test that lists this server beside a UDP fake
  // (GoldSrc RCON, A2S, a log sender) at the same address would otherwise pick one row for
  // both whenever the system hands both sockets one port number.
  for (int attempt = 0; attempt < 64 && reserved_udp_fd_ < 0; ++attempt) {
    // Releases the listener of the previous attempt, whose port number was already taken over UDP.
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error(std::string("fake rcon server: ") + std::strerror(errno));
    }
    port_ = ntohs(addr.sin_port);
    const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // getsockname left the chosen TCP port in addr, so this asks for the same number over UDP. If
    // it is taken, the next round starts with a fresh port.
    if (udp >= 0 && ::bind(udp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      reserved_udp_fd_ = udp;
    } else if (udp >= 0) {
      ::close(udp);
    }
  }
  if (reserved_udp_fd_ < 0)
    throw std::runtime_error("fake rcon server: no port free over TCP and UDP");
  // Comes last, once both sockets are held, because the thread uses the listener at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

RconSourceServer::~RconSourceServer() {
  std::uint64_t one = 1;
  // Nothing reads the eventfd, so this one write keeps it readable and every thread's poll sees
  // it.
  [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
  ::shutdown(listen_fd_, SHUT_RDWR);
  {
    std::lock_guard lock(mutex_);
    // Releases workers that are blocked in a send, which the eventfd alone would not wake.
    for (int fd : client_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  if (acceptor_.joinable()) acceptor_.join();
  // No new workers can start once the acceptor is gone.
  for (auto& worker : workers_) worker.join();
  // With all threads joined, the list can be read without the lock; it holds just the sockets that
  // no worker has closed.
  for (int fd : client_fds_) ::close(fd);
  ::close(listen_fd_);
  ::close(reserved_udp_fd_);
  ::close(wake_fd_);
}

std::string RconSourceServer::address() const {
  return "127.0.0.1:" + std::to_string(port_);
}

void RconSourceServer::set_output(const std::string& command, std::string output) {
  std::lock_guard lock(mutex_);
  outputs_[command] = std::move(output);
}

void RconSourceServer::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void RconSourceServer::set_chunk_size(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  // Zero would make the loop in output_steps run forever.
  chunk_ = bytes == 0 ? 1 : bytes;
}

void RconSourceServer::set_empty_before_auth(bool on) {
  std::lock_guard lock(mutex_);
  empty_before_auth_ = on;
}

void RconSourceServer::set_double_marker_echo(bool on) {
  std::lock_guard lock(mutex_);
  double_marker_ = on;
}

void RconSourceServer::set_silent(bool on) {
  std::lock_guard lock(mutex_);
  silent_ = on;
}

void RconSourceServer::drop_clients(bool reset) {
  std::lock_guard lock(mutex_);
  // Read later by each worker in serve(), which chooses between a reset and an ordinary close.
  reset_on_drop_ = reset;
  for (int fd : client_fds_) {
    // The mark has to be in place before the shutdown; the worker takes the same lock, so it
    // cannot look for the mark too early.
    dropped_fds_.push_back(fd);
    // Wakes the connection's own thread, which closes the socket.
    ::shutdown(fd, SHUT_RD);
  }
}

void RconSourceServer::send_unasked(const std::string& bytes) {
  std::lock_guard lock(mutex_);
  // Goes to each listed client, logged in or not, exactly as given: the caller adds any framing.
  for (int fd : client_fds_) (void)write_all(fd, bytes);
}

void RconSourceServer::set_idle_close(std::chrono::milliseconds idle) {
  std::lock_guard lock(mutex_);
  // Workers read this before each packet, so a wait already under way keeps its old limit.
  idle_close_ = idle;
}

std::vector<RconSourceServer::Packet> RconSourceServer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::string> RconSourceServer::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

void RconSourceServer::accept_loop() {
  for (;;) {
    if (!wait_readable(listen_fd_, wake_fd_)) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // An interrupted call or a client that gave up while queued is no reason to stop accepting.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ++connections_;
    std::lock_guard lock(mutex_);
    // Listing the socket and starting its worker under one lock means that drop_clients and the
    // destructor find a connection as soon as it is being served.
    client_fds_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

// Copies the settings under the lock and calls the handler outside it, so the handler can use the
// setters without a deadlock. A handler replaces the table and the echo rule entirely.
std::vector<RconSourceServer::Step> RconSourceServer::answer(const Packet& command) {
  Handler handler;
  std::string output;
  std::size_t chunk = 0;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
    chunk = chunk_;
    auto it = outputs_.find(command.body);
    if (it != outputs_.end()) {
      output = it->second;
    } else if (command.body.rfind("echo ", 0) == 0) {
      output = command.body.substr(5) + "\n";
    }
  }
  if (handler) return handler(command);
  return output_steps(command.id, output, chunk);
}

void RconSourceServer::serve(int fd) {
  const bool idle_closed = serve_packets(fd);
  std::lock_guard lock(mutex_);
  const bool dropped =
      std::find(dropped_fds_.begin(), dropped_fds_.end(), fd) != dropped_fds_.end();
  // After a protocol error, a Close step or a client's own goodbye, the descriptor stays open and
  // listed for the destructor. Only dropped and idle connections are closed here.
  if (!dropped && !idle_closed) return;
  if (dropped && reset_on_drop_) {
    // Lingering for zero seconds makes close() send a reset instead of an orderly end.
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }
  ::close(fd);
  // The number leaves both lists under the same lock as the close, since the system may hand it to
  // the next connection.
  client_fds_.erase(std::remove(client_fds_.begin(), client_fds_.end(), fd), client_fds_.end());
  dropped_fds_.erase(std::remove(dropped_fds_.begin(), dropped_fds_.end(), fd), dropped_fds_.end());
}

// True when the connection ends because it stayed idle past the limit.
bool RconSourceServer::serve_packets(int fd) {
  bool authed = false;
  for (;;) {
    char head[4];
    int idle_ms = -1;
    {
      std::lock_guard lock(mutex_);
      if (idle_close_.count() > 0) idle_ms = static_cast<int>(idle_close_.count());
    }
    if (!wait_readable(fd, wake_fd_, idle_ms)) {
      // The wait failed through silence or shutdown. A zero-timeout poll of the eventfd settles
      // which: nothing readable there means that the idle limit ran out.
      pollfd wake{wake_fd_, POLLIN, 0};
      return idle_ms >= 0 && ::poll(&wake, 1, 0) == 0;
    }
    if (!read_all(fd, wake_fd_, head, 4)) return false;
    const std::int32_t size = get_i32(head);
    // Ten is the smallest valid size: id, type and two zeros. The upper bound of 1 MiB keeps a
    // garbled length from causing a huge allocation.
    if (size < 10 || size > (1 << 20)) return false;
    std::string payload(static_cast<std::size_t>(size), '\0');
    if (!read_all(fd, wake_fd_, payload.data(), payload.size())) return false;
    Packet packet{get_i32(payload.data()), get_i32(payload.data() + 4), {}};
    // The body starts after id and type and ends at its first zero: for "status" the zero is at
    // 14, giving 6 bytes. If there is none, the length is huge and substr stops at the end.
    packet.body = payload.substr(8, payload.find('\0', 8) - 8);

    bool empty_first = false;
    bool double_marker = false;
    bool silent = false;
    {
      std::lock_guard lock(mutex_);
      received_.push_back(packet);
      // Commands sent before a login appear in received() but not in commands().
      if (authed && packet.type == kCommand) commands_.push_back(packet.body);
      empty_first = empty_before_auth_;
      double_marker = double_marker_;
      silent = silent_;
    }

    std::vector<Step> steps;
    if (packet.type == kAuth) {
      // Each login attempt decides anew, so a wrong password also ends an earlier login on this
      // connection.
      authed = packet.body == password_;
      if (empty_first) steps.push_back(Step::send(packet.id, kResponse, ""));
      // A refusal is signalled by id -1 in place of the request's own id.
      steps.push_back(Step::send(authed ? packet.id : -1, kAuthResponse, ""));
    } else if (!authed || silent) {
      continue;
    } else if (packet.type == kCommand) {
      steps = answer(packet);
    } else if (packet.type == kResponse) {
      // Both echoes in one write: once the client has read the first, the second is there
      // too, so bytes a test sends unasked afterwards cannot land between them.
      std::string echoes = frame(packet.id, kResponse, "");
      // The explicit length 4 is needed because the literal starts with a zero byte and would
      // otherwise become an empty string.
      if (double_marker) echoes += frame(packet.id, kResponse, std::string("\0\x01\0\0", 4));
      steps.push_back(Step::raw(std::move(echoes)));
    }
    for (const auto& step : steps) {
      switch (step.kind) {
        case Step::Kind::Send:
          if (!write_all(fd, frame(step.packet.id, step.packet.type, step.packet.body))) {
            return false;
          }
          break;
        case Step::Kind::Raw:
          if (!write_all(fd, step.bytes)) return false;
          break;
        case Step::Kind::Close:
          ::shutdown(fd, SHUT_RDWR);
          // The peer already sees the end of the stream through the shutdown; false makes serve()
          // leave the descriptor to the destructor.
          return false;
        case Step::Kind::Pause:
          // Delays this connection alone. The eventfd does not cut the sleep short, so the
          // destructor waits it out.
          std::this_thread::sleep_for(step.pause);
          break;
      }
    }
  }
}

}  // namespace fakes
