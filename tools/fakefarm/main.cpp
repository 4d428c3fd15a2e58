// Starts N fake A2S servers on 127.0.0.1 and prints their addresses, one a line, then
// serves until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fakes/a2s_farm.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: fakefarm [N] [--latency MS] [--seed S] [--no-challenge]\n"
               "  N             servers to start (default 10)\n"
               "  --latency MS  added before every reply (default 0)\n"
               "  --seed S      picks names, maps and player counts (default 1)\n"
               "  --no-challenge  answer without the challenge exchange\n");
}

// Accepts text that strtoul reads to its end with a value up to and including max. The output is
// set even when the result is false.
bool parse_number(const char* text, unsigned long max, unsigned long& out) {
  char* end = nullptr;
  out = std::strtoul(text, &end, 10);
  return end && *end == '\0' && end != text && out <= max;
}

}  // namespace

int main(int argc, char** argv) {
  fakes::A2sFarmOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    unsigned long value = 0;
    if ((arg == "--latency" || arg == "--seed") && i + 1 < argc) {
      // The seed may use all 32 bits, which keeps the cast below lossless; latency stops at 600000
      // ms, ten minutes.
      if (!parse_number(argv[++i], arg == "--seed" ? 0xFFFFFFFFul : 600000ul, value)) {
        usage();
        return 2;
      }
      if (arg == "--latency")
        options.latency = std::chrono::milliseconds(value);
      else
        options.seed = static_cast<std::uint32_t>(value);
    } else if (arg == "--no-challenge") {
      options.challenge = false;
    } else if (parse_number(argv[i], 20000, value) && value > 0) {
      options.servers = value;
    } else {
      usage();
      return 2;
    }
  }
  // Block the stop signals before any thread starts, so only sigwait sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  fakes::A2sFarm farm(options);
  // A shortfall is a warning, not an error: the farm goes on with the servers that did bind.
  if (farm.addresses().size() != options.servers) {
    std::fprintf(stderr, "fakefarm: only %zu of %zu servers could bind\n", farm.addresses().size(),
                 options.servers);
  }
  for (const auto& address : farm.addresses()) std::printf("%s\n", address.c_str());
  // Output to a pipe is buffered, and the process now blocks, so without this flush a reader would
  // wait for the addresses.
  std::fflush(stdout);
  int sig = 0;
  // Blocks until a stop signal arrives; returning from main then destroys the farm.
  sigwait(&stop, &sig);
  return 0;
}
