// Runs one traceroute with the application's trace service and prints each snapshot's hops
// as one JSON line (a snapshot equal to the one before is not printed again), then the
// verdict and the report:
//   trace HOST [--rounds N] [--max-hops N] [--fallback] [--dns IP:PORT] [--stop-after MS]
// HOST is a name or address, with or without ":port". --dns asks that name server instead of
// those of /etc/resolv.conf. --stop-after stops the trace after MS milliseconds as closing
// the dialog would, and keeps the process 2 s longer so a watcher can see probing end.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/status_texts.h"
#include "core/resolve.h"
#include "dialogs/traceroute/report.h"
#include "services/traceroute/trace.h"

namespace {

namespace tr = services::traceroute;
namespace dt = dialogs::traceroute;

int usage() {
  std::fputs(
      "usage: trace HOST [--rounds N] [--max-hops N] [--fallback] [--dns IP:PORT] "
      "[--stop-after MS]\n",
      stderr);
  return 2;
}

nlohmann::json number(const std::optional<double>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

nlohmann::json hop_json(const tr::HopStats& h) {
  nlohmann::json j;
  j["ttl"] = h.ttl;
  j["addr"] = h.addr ? nlohmann::json(h.addr->to_string()) : nlohmann::json(nullptr);
  j["host"] = h.host ? nlohmann::json(*h.host) : nlohmann::json(nullptr);
  j["asn"] = h.asn ? nlohmann::json(h.asn->first) : nlohmann::json(nullptr);
  j["as_name"] = h.asn ? nlohmann::json(h.asn->second) : nlohmann::json(nullptr);
  j["sent"] = h.sent;
  j["received"] = h.received;
  j["last"] = number(h.last);
  j["avg"] = number(h.avg);
  j["best"] = number(h.best);
  j["worst"] = number(h.worst);
  j["stddev"] = number(h.stddev);
  return j;
}

std::optional<unsigned long> count(const char* text) {
  try {
    std::size_t used = 0;
    const unsigned long v = std::stoul(text, &used);
    if (text[used] != 0) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string host;
  unsigned long rounds = 30, hops = 30;
  std::optional<unsigned long> stop_after;
  tr::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--fallback") {
      options.force_fallback = true;
    } else if (arg == "--rounds" || arg == "--max-hops" || arg == "--dns" ||
               arg == "--stop-after") {
      if (i + 1 >= argc) return usage();
      const char* value = argv[++i];
      if (arg == "--dns") {
        auto ep = qlm_core::parse_socket_address(value);
        if (!ep) {
          std::fprintf(stderr, "not an IP:PORT address: %s\n", value);
          return 2;
        }
        options.nameservers = std::vector<asio::ip::udp::endpoint>{*ep};
        continue;
      }
      auto v = count(value);
      if (!v) {
        std::fprintf(stderr, "not a number: %s\n", value);
        return 2;
      }
      if (arg == "--stop-after") {
        stop_after = *v;
      } else {
        (arg == "--rounds" ? rounds : hops) = *v;
      }
    } else if (host.empty() && !arg.starts_with("--")) {
      host = arg;
    } else {
      return usage();
    }
  }
  if (host.empty()) return usage();

  dt::Run run;
  run.address = host;
  run.rounds = std::clamp<unsigned long>(rounds, 1, 1000);
  run.max_hops = static_cast<std::uint8_t>(std::clamp<unsigned long>(hops, 1, 255));
  std::string lookup = host;
  std::error_code ec;
  (void)asio::ip::make_address_v6(lookup, ec);
  if (!ec) {
    lookup = "[" + lookup + "]:27015";  // a bare IPv6 address
  } else if (lookup.find(':') == std::string::npos) {
    lookup += ":27015";
  }
  auto resolved = qlm_core::resolve_blocking(lookup);
  if (!resolved) {
    std::fprintf(stderr, "Couldn't look up %s: %s\n", host.c_str(),
                 resolved.error().text().c_str());
    return 1;
  }
  run.resolved = resolved->address();
  run.phase = dt::Phase{dt::Phase::Kind::Tracing, {}};

  auto [sender, receiver] = qlm_core::runtime::make_channel<tr::Event>();
  auto trace =
      tr::Trace::start(*run.resolved, run.rounds, run.max_hops, std::move(sender), options);
  const auto started = std::chrono::steady_clock::now();
  bool stopped = false;
  std::string printed;
  for (;;) {
    if (stop_after && !stopped &&
        std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(*stop_after)) {
      trace.stop();
      stopped = true;
      std::fputs("stopped\n", stderr);
    }
    tr::Event event;
    const auto got = receiver.try_recv(event);
    if (got == qlm_core::runtime::TryRecv::Closed) break;
    if (got == qlm_core::runtime::TryRecv::Empty) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (auto* snap = std::get_if<tr::Snapshot>(&event)) {
      nlohmann::json line;
      line["round"] = snap->round;
      line["basic"] = snap->basic;
      line["hops"] = nlohmann::json::array();
      for (const auto& h : snap->hops) line["hops"].push_back(hop_json(h));
      // The engine sends its whole state every poll; unchanged polls add nothing.
      std::string text = line.dump();
      if (text != printed) {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
        printed = std::move(text);
      }
      run.hops.clear();
      for (const auto& h : snap->hops) run.hops.push_back({h, std::nullopt});
      run.round = snap->round;
      run.basic = snap->basic;
    } else if (std::holds_alternative<tr::Done>(event)) {
      run.phase = dt::Phase{dt::Phase::Kind::Done, {}};
    } else if (auto* failed = std::get_if<tr::Failed>(&event)) {
      run.phase = dt::Phase::failed(failed->text);
    }
  }
  if (stopped) std::this_thread::sleep_for(std::chrono::seconds(2));
  std::printf("%s\n\n%s", dt::status_text(run).text.c_str(),
              dt::report_text(run, app::kVersion).c_str());
  return run.phase.kind == dt::Phase::Kind::Done ? 0 : 1;
}
