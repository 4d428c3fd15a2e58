#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

// A Source RCON server over TCP on 127.0.0.1, on its own threads. It checks the password,
// answers commands from a table (or a handler) in packets of chunk_size bytes, echoes end
// markers, and records every packet it receives.
class RconSourceServer {
 public:
  struct Packet {
    std::int32_t id = 0;
    std::int32_t type = 0;
    std::string body;
    bool operator==(const Packet&) const = default;
  };

  // One thing the server does in answer to a command.
  struct Step {
    enum class Kind { Send, Raw, Close, Pause };
    Kind kind = Kind::Send;
    Packet packet;      // Send
    std::string bytes;  // Raw: written as they are
    std::chrono::milliseconds pause{0};

    static Step send(std::int32_t id, std::int32_t type, std::string body);
    static Step raw(std::string bytes);
    static Step close();
    static Step wait(std::chrono::milliseconds pause);
  };
  using Handler = std::function<std::vector<Step>(const Packet& command)>;

  explicit RconSourceServer(std::string password);
  ~RconSourceServer();
  RconSourceServer(const RconSourceServer&) = delete;
  RconSourceServer& operator=(const RconSourceServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string address() const;  // "127.0.0.1:<port>"

  // The output of a command; commands not in the table have an empty output.
  void set_output(const std::string& command, std::string output);
  // Takes over the answers to commands entirely.
  void set_handler(Handler handler);
  // Output is cut into packets of at most this many bytes (default 4096).
  void set_chunk_size(std::size_t bytes);
  // Real servers send an empty response packet ahead of the auth reply (default on).
  void set_empty_before_auth(bool on);
  // Answer each end marker with two packets, an empty one and a second one (default off).
  void set_double_marker_echo(bool on);
  // Answer nothing to commands or markers (default off).
  void set_silent(bool on);

  // Closes every open connection from the server's side: with a reset when asked, else
  // with the end of the stream.
  void drop_clients(bool reset = false);
  // Writes these bytes to every open connection at once, unasked.
  void send_unasked(const std::string& bytes);
  // Closes a connection that has sent nothing for this long (zero: never, the default).
  void set_idle_close(std::chrono::milliseconds idle);

  // Every packet received, auth requests included, in order of arrival.
  std::vector<Packet> received() const;
  // The bodies of the command packets received after a successful login.
  std::vector<std::string> commands() const;
  int connections() const { return connections_.load(); }

  // Packets that carry output, cut at the chunk size.
  static std::vector<Step> output_steps(std::int32_t id, const std::string& output,
                                        std::size_t chunk);
  // One packet in wire form.
  static std::string frame(std::int32_t id, std::int32_t type, const std::string& body);

 private:
  void accept_loop();
  void serve(int fd);
  bool serve_packets(int fd);
  std::vector<Step> answer(const Packet& command);

  std::string password_;
  int listen_fd_ = -1;
  int reserved_udp_fd_ = -1;  // holds the port number over UDP
  int wake_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};

  mutable std::mutex mutex_;
  std::map<std::string, std::string> outputs_;
  Handler handler_;
  std::size_t chunk_ = 4096;
  bool empty_before_auth_ = true;
  bool double_marker_ = false;
  bool silent_ = false;
  std::chrono::milliseconds idle_close_{0};
  bool reset_on_drop_ = false;
  std::vector<int> dropped_fds_;
  std::vector<Packet> received_;
  std::vector<std::string> commands_;
  std::vector<int> client_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace fakes
