#include "icons/icons.h"

#include <system_error>

#include "icons/assets.h"

namespace icons {

namespace {
// A two-byte stem is valid UTF-8 when both bytes are ASCII or they form one character.
bool valid_utf8_pair(const std::string& s) {
  const auto a = static_cast<unsigned char>(s[0]);
  const auto b = static_cast<unsigned char>(s[1]);
  if (a < 0x80) return b < 0x80;
  return a >= 0xC2 && a <= 0xDF && b >= 0x80 && b <= 0xBF;
}
}  // namespace

Icons Icons::load() {
  return load_from(assets_dir());
}

Icons Icons::load_from(const std::filesystem::path& assets) {
  Icons out;
  out.app_icon_ = std::make_shared<const std::filesystem::path>(assets / "icons" / "icon64x64.png");
  std::error_code ec;
  std::filesystem::directory_iterator it(assets / "icons" / "countries", ec);
  if (ec) return out;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const auto& path = it->path();
    const std::string name = path.filename().string();
    // Split at the last dot; a name whose only dot leads it is all stem.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;
    std::string key = name.substr(0, dot);
    if (name.compare(dot + 1, std::string::npos, "png") != 0 || key.size() != 2 ||
        !valid_utf8_pair(key)) {
      continue;
    }
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    out.flags_[key] = std::make_shared<const std::filesystem::path>(path);
  }
  return out;
}

SharedPath Icons::flag(std::string_view code) const {
  auto it = flags_.find(std::string(code));
  return it == flags_.end() ? nullptr : it->second;
}

}  // namespace icons
