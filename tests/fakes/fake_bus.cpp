/*
 * Accepts peers on a unix socket in one thread and gives each a thread of its own, which runs the
 * text login line by line and then decodes binary calls and replies as the script directs. One
 * input buffer passes from the login to the message loop, so bytes that arrive together with BEGIN
 * are kept. A single mutex guards the peer and thread lists, the connection count and the records
 * that tests read. Teardown shuts the sockets down to wake blocked calls, then joins the acceptor
 * before the peer threads.
 */
#include "fakes/fake_bus.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace fakes {

namespace {

namespace bus = qlm_core::keychain::bus;
using Clock = std::chrono::steady_clock;

constexpr char kGuid[] = "0123456789abcdef0123456789abcdef";
constexpr char kSecrets[] = "org.freedesktop.secrets";

// Repeats until the kernel has taken all bytes, as one send may take only part. An empty view
// succeeds without a send, which the message loop uses for calls that get no reply.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; a SIGPIPE would end the
    // whole test process.
    const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Waits `span` while reading and dropping what the peer sends; true when the peer went.
bool gone_within(int fd, std::chrono::milliseconds span) {
  const auto deadline = Clock::now() + span;
  for (;;) {
    // Rounded up, so 0.4 ms left becomes a 1 ms poll; truncation would give 0 and end the wait
    // early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the deadline decides whether time is
    // left.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char sink[4096];
    if (::recv(fd, sink, sizeof sink, 0) <= 0) return true;
  }
}

// Reads more of the peer's bytes into `in`; false when it went.
bool more(int fd, std::string& in) {
  char chunk[64 * 1024];
  const auto n = ::recv(fd, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  in.append(chunk, static_cast<std::size_t>(n));
  return true;
}

// Takes one line off the front of `in` and leaves the rest for the next call: "AUTH\r\nBEGIN\r\n"
// yields "AUTH" and keeps "BEGIN\r\n".
bool read_line(int fd, std::string& in, std::string& line) {
  for (;;) {
    const auto end = in.find("\r\n");
    if (end != std::string::npos) {
      line = in.substr(0, end);
      in.erase(0, end + 2);
      // The login starts with one nul byte.
      if (!line.empty() && line.front() == '\0') line.erase(0, 1);
      return true;
    }
    // Gives up once more than 64 KiB are buffered without a line end, so the buffer stays bounded.
    if (in.size() > 64 * 1024 || !more(fd, in)) return false;
  }
}

// Reads the fixed head first, because the full size is computed from it, then waits for the
// remainder. False means that the peer went or the bytes were no valid message; either ends the
// connection.
bool read_message(int fd, std::string& in, bus::Message& out) {
  while (in.size() < bus::kHeadBytes) {
    if (!more(fd, in)) return false;
  }
  const auto size = bus::message_size(in, 64 * 1024 * 1024);
  if (!size) return false;
  while (in.size() < *size) {
    if (!more(fd, in)) return false;
  }
  // Only the first `*size` bytes are decoded, since the buffer may already hold the start of the
  // next message.
  auto message = bus::decode(std::string_view(in).substr(0, *size));
  in.erase(0, *size);
  if (!message) return false;
  out = std::move(*message);
  return true;
}

}  // namespace

FakeBus::FakeBus(std::filesystem::path path, Script script)
    : listener_(std::move(path)), script_(script) {
  // Without a listening socket no thread starts, which is why the destructor tests joinable().
  if (!listener_.listening()) return;
  acceptor_ = std::thread([this] {
    for (;;) {
      // Blocks until a peer comes or the destructor shuts the listener down, which makes it fail
      // and ends the loop.
      const int peer = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) return;
      // The stop check and the registration share one hold of the lock. A peer is thus either in
      // `peers_` when the destructor walks it, or closed here; otherwise its thread could block
      // for ever and hang the join.
      std::lock_guard hold(lock_);
      if (stopping_) {
        ::close(peer);
        return;
      }
      peers_.push_back(peer);
      ++came_;
      threads_.emplace_back([this, peer] { serve(peer); });
    }
  });
}

FakeBus::~FakeBus() {
  {
    std::lock_guard hold(lock_);
    stopping_ = true;
    // Shutdown wakes a thread blocked in recv or send but leaves the descriptor open, as serve()
    // does the closing.
    for (const int peer : peers_) ::shutdown(peer, SHUT_RDWR);
  }
  ::shutdown(listener_.fd(), SHUT_RDWR);
  // Joined with the lock released, because the acceptor and the peer threads need it to finish.
  if (acceptor_.joinable()) acceptor_.join();
  // No thread is added once the acceptor has ended.
  for (auto& thread : threads_) thread.join();
}

bool FakeBus::wait_ended(std::size_t count, std::chrono::milliseconds bound) {
  std::unique_lock hold(lock_);
  return changed_.wait_for(hold, bound, [&] { return lifetimes_.size() >= count; });
}

std::vector<std::chrono::milliseconds> FakeBus::lifetimes() const {
  std::lock_guard hold(lock_);
  return lifetimes_;
}

std::vector<std::string> FakeBus::members() const {
  std::lock_guard hold(lock_);
  return members_;
}

void FakeBus::serve(int peer) {
  const auto start = Clock::now();
  std::string in;
  if (login(peer, in)) answer(peer, in);
  std::lock_guard hold(lock_);
  // The entry is there, as the acceptor adds it before starting this thread. It goes before the
  // close and under the lock, so the destructor cannot shut down a descriptor number that has
  // since been reused.
  peers_.erase(std::find(peers_.begin(), peers_.end(), peer));
  ::close(peer);
  lifetimes_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start));
  changed_.notify_all();
}

// True only after BEGIN; any bytes behind that line stay in `in` as the start of the first
// message.
bool FakeBus::login(int peer, std::string& in) {
  if (script_.login == Login::Endless || script_.login == Login::EndlessData) {
    // The unit is repeated whole: "DATA\r\n" has 6 bytes, so the chunk ends at 65538 bytes and no
    // line is split between two chunks.
    const std::string unit = script_.login == Login::Endless ? "x" : "DATA\r\n";
    std::string chunk;
    while (chunk.size() < 64 * 1024) chunk += unit;
    // Runs until the peer closes or the destructor shuts the socket down, and reads nothing
    // meanwhile.
    while (send_all(peer, chunk)) {
    }
    return false;
  }
  std::string line;
  while (read_line(peer, in, line)) {
    const std::string_view word = std::string_view(line).substr(0, line.find(' '));
    std::string reply;
    if (word == "BEGIN") return true;
    // A bare AUTH asks which mechanisms exist, so even an accepting script answers it with the
    // list.
    if (word == "AUTH" && line.find(' ') == std::string::npos) {
      reply = "REJECTED EXTERNAL\r\n";
    } else if (word == "AUTH" && script_.login == Login::Reject) {
      reply = "REJECTED EXTERNAL\r\n";
    } else if (word == "AUTH" && line == "AUTH EXTERNAL") {
      reply = "DATA\r\n";  // the client sends its name when asked
    } else if (word == "AUTH" || word == "DATA") {
      reply = std::string("OK ") + kGuid + "\r\n";
      if (script_.login == Login::Trickle) {
        // The line has 3 + 32 + 2 = 37 bytes, so the default of 1000 ms per byte stretches it to
        // about 37 seconds. Each pause also notices a peer that hangs up.
        for (const char c : reply) {
          if (!send_all(peer, std::string_view(&c, 1)) || gone_within(peer, script_.trickle)) {
            return false;
          }
        }
        continue;
      }
    } else if (word == "CANCEL") {
      reply = "REJECTED EXTERNAL\r\n";
    } else {
      reply = "ERROR\r\n";  // NEGOTIATE_UNIX_FD among others: no file descriptors here
    }
    if (!send_all(peer, reply)) return false;
  }
  return false;
}

void FakeBus::answer(int peer, std::string& in) {
  const auto endian = script_.endian;
  std::string unique;
  {
    std::lock_guard hold(lock_);
    unique = ":1." + std::to_string(came_);
  }
  // The reply's serial is the call's plus 1000: call 2 gets serial 1002 and reply_serial 2. The
  // client matches on reply_serial.
  auto reply = [&](const bus::Message& call, std::string signature, std::string body) {
    bus::Message m;
    m.endian = endian;
    m.type = static_cast<std::uint8_t>(bus::Type::Return);
    m.serial = call.serial + 1000;
    m.reply_serial = call.serial;
    m.sender = "org.freedesktop.DBus";
    m.destination = unique;
    m.signature = std::move(signature);
    m.body = std::move(body);
    return bus::encode(m);
  };
  auto error = [&](const bus::Message& call, const char* name) {
    bus::Message m;
    m.endian = endian;
    m.type = static_cast<std::uint8_t>(bus::Type::Error);
    m.serial = call.serial + 1000;
    m.reply_serial = call.serial;
    m.error_name = name;
    m.sender = "org.freedesktop.DBus";
    m.destination = unique;
    m.signature = "s";
    m.body = bus::Writer(endian).string("refused by the fake bus").take();
    return bus::encode(m);
  };
  auto text = [&](std::string_view value) { return bus::Writer(endian).string(value).take(); };

  bus::Message call;
  while (read_message(peer, in, call)) {
    // Other message types are skipped without being recorded or answered.
    if (call.type != static_cast<std::uint8_t>(bus::Type::Call)) continue;
    {
      std::lock_guard hold(lock_);
      members_.push_back(call.member);
    }
    std::string out;
    // Marks the two calls whose answers the script can falsify; the rest are answered alike under
    // each setting.
    const bool asked = call.member == "NameHasOwner" || call.member == "ListActivatableNames";
    if (call.member == "Hello") {
      out = reply(call, "s", text(unique));
      // As a bus does, the new name is announced right after.
      bus::Message signal;
      signal.endian = endian;
      signal.type = static_cast<std::uint8_t>(bus::Type::Signal);
      signal.serial = 1;
      signal.path = "/org/freedesktop/DBus";
      signal.interface = "org.freedesktop.DBus";
      signal.member = "NameAcquired";
      signal.sender = "org.freedesktop.DBus";
      signal.destination = unique;
      signal.signature = "s";
      signal.body = text(unique);
      out += bus::encode(signal);
      // Reply and signal leave in one write, so a client can find both in a single read and must
      // keep the second.
      if (!send_all(peer, out) || script_.calls == Calls::CloseAfterHello) return;
      continue;
    }
    // Whatever the client sends during this wait is dropped, so such calls are neither recorded
    // nor answered.
    if (asked && call.member == "ListActivatableNames" && script_.late.count() > 0 &&
        gone_within(peer, script_.late)) {
      return;
    }
    if (asked && script_.calls == Calls::WrongTypes) {
      out = reply(call, "s", text("yes"));
    } else if (asked && script_.calls == Calls::Error) {
      out = error(call, "org.freedesktop.DBus.Error.AccessDenied");
    } else if (call.member == "NameHasOwner") {
      // The name in the call is not looked at: each one asked about gets the same answer.
      out = reply(call, "b", bus::Writer(endian).boolean(script_.owned).take());
    } else if (call.member == "ListActivatableNames") {
      std::vector<std::string> names;
      names.reserve(script_.activatable + 1);
      for (std::size_t i = 0; i < script_.activatable; ++i) {
        names.push_back("org.example.Activatable" + std::to_string(i));
      }
      // Being last, it is found only by a client that reads the list to its end.
      if (script_.service_listed) names.push_back(kSecrets);
      out = reply(call, "as", bus::Writer(endian).strings(names).take());
    } else if (call.member == "AddMatch" || call.member == "RemoveMatch") {
      out = reply(call, "", "");
    } else if (!(call.flags & bus::kNoReplyExpected)) {
      out = error(call, "org.freedesktop.DBus.Error.UnknownMethod");
    }
    if (!send_all(peer, out)) return;
  }
}

}  // namespace fakes
