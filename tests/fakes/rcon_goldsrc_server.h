#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

// A GoldSrc RCON server over UDP on 127.0.0.1, on its own thread. It hands out challenge
// numbers, checks challenge and password in every command line, answers from a table (or
// a handler) in single-reply datagrams of chunk_size bytes, and records every datagram.
class RconGoldSrcServer {
 public:
  // One datagram the server sends, after a pause, from its own port or from another one.
  struct Datagram {
    std::string bytes;
    std::chrono::milliseconds delay{0};
    bool from_other_port = false;
  };
  using Handler = std::function<std::vector<Datagram>(const std::string& command)>;

  explicit RconGoldSrcServer(std::string password);
  ~RconGoldSrcServer();
  RconGoldSrcServer(const RconGoldSrcServer&) = delete;
  RconGoldSrcServer& operator=(const RconGoldSrcServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string address() const;  // "127.0.0.1:<port>"

  // The output of a command; "echo X" answers "X\n", other unknown commands nothing.
  void set_output(const std::string& command, std::string output);
  // Takes over the answers to accepted commands (right challenge and password).
  void set_handler(Handler handler);
  // Output is cut into single replies of at most this many bytes (default 1200).
  void set_chunk_size(std::size_t bytes);
  // The challenge number handed out (default "123456789").
  void set_challenge(std::string number);
  // Datagrams sent ahead of each challenge reply (malformed replies, noise).
  void set_challenge_noise(std::vector<std::string> datagrams);
  // The next n accepted commands get "Bad challenge." and a new number is drawn each time.
  void set_bad_challenges(int n);
  // Answer nothing at all (default off).
  void set_silent(bool on);

  std::vector<std::string> received() const;  // every datagram, in order
  std::vector<std::string> commands() const;  // the command of every rcon line
  int challenge_requests() const;

  // "\xFF\xFF\xFF\xFF" "l" + text.
  static std::string single(const std::string& text);
  // The parts of a split reply carrying payload (a whole single reply) in count parts.
  static std::vector<std::string> split(std::int32_t id, const std::string& payload, int count);

 private:
  void run();
  void handle(const std::string& datagram, const std::string& peer_addr);
  void send_to(int fd, const std::string& bytes, const std::string& peer_addr) const;

  std::string password_;
  int fd_ = -1;
  int other_fd_ = -1;
  int wake_fd_ = -1;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::map<std::string, std::string> outputs_;
  Handler handler_;
  std::size_t chunk_ = 1200;
  std::string challenge_ = "123456789";
  std::vector<std::string> challenge_noise_;
  int bad_challenges_ = 0;
  int rotations_ = 0;
  bool silent_ = false;
  int challenge_requests_ = 0;
  std::vector<std::string> received_;
  std::vector<std::string> commands_;
  std::thread thread_;
};

}  // namespace fakes
