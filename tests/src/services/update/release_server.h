/*
 * Builds a fake app bundle, packs it and serves it with signed checksums and a manifest, so update
 * code can run against a complete release over HTTP. The constructor fills the public fields and
 * publishes once. publish() hashes the archive, signs the checksums and then writes the manifest,
 * in that order, because each step uses the result of the one before.
 */
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bundle.h"
#include "fakes/http_server.h"
#include "minisign.h"
#include "services/update/trust.h"

namespace update_test {

// A release on the fake HTTP server: latest.json, SHA256SUMS with its signature inside the
// manifest, and the archive (a tar of a fake app bundle, as the ditto stand-in reads it).
class ReleaseServer {
 public:
  explicit ReleaseServer(std::string version = "2.3.0", std::string bundle_version = "")
      : version_(std::move(version)) {
    // An empty bundle_version gives the bundle the release's own version; another value makes the
    // bundle disagree with its manifest.
    write_bundle(tree_, "Tarvik.app", bundle_version.empty() ? version_ : bundle_version);
    pack(tree_.path(), packed_ / "archive");
    archive = packed_.read("archive");
    name = "Tarvik-" + version_ + "-macos-universal.zip";
    publish();
  }

  // Serves the current fields; call after changing them.
  void publish() {
    // With keep_sums set, the test's own checksum text stays and is still signed, so a wrong hash
    // can arrive under a valid signature.
    if (!keep_sums) sums = sha256_hex(archive) + "  " + name + "\n";
    signature = key.sign(sums, "tarvik " + version_ + " SHA256SUMS");
    server.on("/d/" + name, archive_reply());
    server.on("/d/SHA256SUMS", fakes::HttpReply::json(sums));
    server.on("/latest.json", fakes::HttpReply::json(manifest()));
  }
  fakes::HttpReply archive_reply() const {
    fakes::HttpReply r;
    // The checksum is taken from archive, so a different served_archive gives a download that does
    // not match it.
    r.body = served_archive.empty() ? archive : served_archive;
    return r;
  }
  std::string manifest() const {
    nlohmann::json m = {
        {"version", version_},
        {"sha256sums", server.url("/d/SHA256SUMS")},
        {"files",
         {{"macos-zip",
           {{"url", server.url("/d/" + name)}, {"size", size ? *size : archive.size()}}}}}};
    if (signed_) m["sha256sums_minisig"] = signature;
    // Applied last, so an extra entry can replace a field above as well as add one.
    for (auto& [k, v] : extra) m[k] = v;
    return m.dump();
  }
  std::string url() const { return server.url("/latest.json"); }
  services::update::trust::KeyList keys() const {
    return *services::update::trust::parse_keys(key.public_file());
  }

  static std::string sha256_hex(const std::string& bytes) {
    fakes::TempFolder dir;
    dir.write("f", bytes);
    return *services::update::trust::sha256_file(dir / "f");
  }

  fakes::HttpServer server;
  Minisign key{"maker"};
  std::string archive, served_archive, name, sums, signature;
  std::optional<std::uint64_t> size;
  bool signed_ = true;
  bool keep_sums = false;
  std::map<std::string, nlohmann::json> extra;

 private:
  std::string version_;
  fakes::TempFolder tree_, packed_;
};

}  // namespace update_test
