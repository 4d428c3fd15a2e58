#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fakes/temp_folder.h"

namespace update_test {

// A key pair made by Debian's minisign tool, for signing test releases as the maker would.
class Minisign {
 public:
  explicit Minisign(const std::string& name = "k") {
    pub_ = dir_ / (name + ".pub");
    sec_ = dir_ / (name + ".key");
    ok_ = sh("minisign -G -W -p '" + pub_.string() + "' -s '" + sec_.string() + "' >/dev/null");
  }
  bool ok() const { return ok_; }
  // The key file's text ("untrusted comment: ..." and the base64 line).
  std::string public_file() const { return read(pub_); }
  // The base64 line alone.
  std::string public_key() const {
    auto text = public_file();
    auto lf = text.find('\n');
    auto line = text.substr(lf + 1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
  }
  // The signature file of the bytes with that trusted comment; legacy signs the whole file.
  std::string sign(const std::string& bytes, const std::string& trusted,
                   bool legacy = false) const {
    auto file = dir_ / "payload";
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    auto sig = dir_ / "payload.minisig";
    std::filesystem::remove(sig);
    sh("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + sec_.string() + "' -m '" +
       file.string() + "' -x '" + sig.string() + "' -t '" + trusted + "' >/dev/null");
    return read(sig);
  }

 private:
  static bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fakes::TempFolder dir_;
  std::filesystem::path pub_, sec_;
  bool ok_ = false;
};

}  // namespace update_test
