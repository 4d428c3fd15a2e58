// Runs the updater's check against a release server and prints every step and refusal as
// the update log words them ("[update] ..." on standard error), without installing:
//   update-check --manifest URL --pubkey FILE [--download DIR]
// It reads the manifest, checks the release's signature with the key in FILE (a minisign
// public key file) and, with --download, downloads the macOS package into DIR and checks
// its SHA-256 against the signed checksums.
#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <cstdio>
#include <string>
#include <variant>

#include "app/status_texts.h"
#include "core/runtime/runtime.h"
#include "persist/files.h"
#include "services/update/check.h"
#include "services/update/log.h"
#include "services/update/pipeline.h"

namespace {

namespace upd = services::update;

int usage() {
  std::fputs("usage: update-check --manifest URL --pubkey FILE [--download DIR]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string manifest, pubkey, download;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    if (arg == "--manifest") {
      manifest = argv[++i];
    } else if (arg == "--pubkey") {
      pubkey = argv[++i];
    } else if (arg == "--download") {
      download = argv[++i];
    } else {
      return usage();
    }
  }
  if (manifest.empty() || pubkey.empty()) return usage();
  auto key_text = persist::read_file(pubkey);
  if (!key_text) {
    std::fprintf(stderr, "%s: %s\n", pubkey.c_str(), key_text.error().text().c_str());
    return 2;
  }
  auto keys = upd::trust::parse_keys(*key_text);
  if (!keys) {
    std::fprintf(stderr, "%s: %s\n", pubkey.c_str(), keys.error().c_str());
    return 2;
  }

  qlm_core::runtime::Runtime runtime;
  // The tool reads a macOS release whatever system it runs on.
  const upd::install::InstallKind kind{upd::install::MacApp{}};
  auto checked =
      asio::co_spawn(runtime.executor(),
                     upd::check(manifest, app::kVersion, upd::offer_kinds(kind)), asio::use_future)
          .get();
  if (!checked) {
    upd::log::line(fmt::format("check failed: {}", checked.error()));
    return 1;
  }
  upd::log::line(fmt::format("check: latest is {}{}", checked->version,
                             checked->signed_sums ? " (signed)" : ""));

  auto [sender, receiver] = qlm_core::runtime::make_channel<upd::pipeline::Event>();
  upd::pipeline::Inputs in{manifest,
                           app::kVersion,
                           kind,
                           std::move(*keys),
                           download,
                           upd::CancelReceiver{},
                           std::move(sender),
                           {}};
  in.until = download.empty() ? upd::pipeline::Inputs::Until::Signed
                              : upd::pipeline::Inputs::Until::Downloaded;
  asio::co_spawn(runtime.executor(), upd::pipeline::run(std::move(in)), asio::use_future).get();
  int status = 1;
  for (const auto& event : receiver.drain()) {
    if (auto* ready = std::get_if<upd::pipeline::Ready>(&event)) {
      status = 0;
      if (!ready->staged.path.empty()) std::printf("%s\n", ready->staged.path.c_str());
    }
  }
  return status;
}
