#pragma once

#include <asio/ip/udp.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/runtime/lookups.h"

namespace fakes {

// A name server on loopback that answers PTR and TXT questions from a table, as written
// (any bytes inside labels and strings), and A and AAAA questions for the hosts it is given.
// A test can make it answer from another socket (another port) or for another question, or
// never answer, and reads the questions it received.
class DnsServer {
 public:
  struct Record {
    std::uint16_t type = 12;           // 12 PTR, 16 TXT
    std::vector<std::string> labels;   // PTR: the labels of the name, bytes as given
    std::vector<std::string> strings;  // TXT: its character strings
  };

  explicit DnsServer(const std::string& host = "127.0.0.1");
  ~DnsServer();
  DnsServer(const DnsServer&) = delete;
  DnsServer& operator=(const DnsServer&) = delete;

  asio::ip::udp::endpoint local() const { return local_; }
  // Lookup settings that ask this server alone, each lookup ending after `limit`.
  qlm_core::runtime::LookupConfig lookups(std::chrono::milliseconds limit) const {
    qlm_core::runtime::LookupConfig config;
    config.servers = {local_};
    config.limit = limit;
    return config;
  }
  // Answers questions for `name` (lower case, no final dot) with `record`.
  void add(const std::string& name, Record record);
  // Replies leave from a second socket on another port of the same address.
  void answer_from_elsewhere(bool on) { elsewhere_ = on; }
  // Replies carry this question name instead of the one asked (empty: the one asked).
  void answer_for(const std::string& name);
  // Answers A or AAAA questions for `name` with `address`.
  void add_host(const std::string& name, const asio::ip::address& address);
  // Records questions and answers none, like a server that has gone away.
  void silent(bool on) { silent_ = on; }
  // Waits until `count` different names have been asked; false when `limit` passes first.
  bool wait_asked(std::size_t count,
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // The names asked so far, in order.
  std::vector<std::string> questions() const;

 private:
  void serve();

  int fd_ = -1;
  int other_fd_ = -1;
  asio::ip::udp::endpoint local_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> elsewhere_{false};
  std::atomic<bool> silent_{false};
  std::multimap<std::string, asio::ip::address> hosts_;
  mutable std::mutex mutex_;
  mutable std::condition_variable asked_;
  std::multimap<std::string, Record> records_;
  std::string answer_for_;
  std::vector<std::string> questions_;
  std::thread thread_;
};

}  // namespace fakes
