/*
 * Rebuilds the text of one command's answer from UDP datagrams. A datagram with the plain header
 * goes straight to take_single; one with the split header is stored by id and slot in pending
 * until its set is full, then joined and passed through take_single too.
 */
#include "core/rcon/goldsrc/reply.h"

#include <algorithm>

#include "core/rcon/text.h"

namespace qlm_core::rcon::goldsrc {

namespace {

constexpr std::string_view kSingleHeader = "\xFF\xFF\xFF\xFF";
constexpr std::string_view kSplitHeader = "\xFE\xFF\xFF\xFF";

}  // namespace

bool Reply::take_single(std::string_view bytes) {
  if (bytes.size() < 5 || bytes.substr(0, 4) != kSingleHeader || bytes[4] != 'l') return false;
  std::string_view out = bytes.substr(5);
  while (!out.empty() && out.back() == '\0') out.remove_suffix(1);
  text.append(out);
  started = true;
  return true;
}

Result<bool> Reply::push(std::string_view datagram) {
  total += datagram.size();
  if (total > kMaxOutputBytes) return output_too_large();
  if (datagram.size() < 4 || datagram.substr(0, 4) != kSplitHeader) return take_single(datagram);
  if (datagram.size() < 9) return false;
  const auto u = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(datagram[k]));
  };
  const auto id = static_cast<std::int32_t>(u(4) | u(5) << 8 | u(6) << 16 | u(7) << 24);
  // The high four bits are the fragment's index and the low four the fragment count: 0x12 is index
  // 1 of 2, the last one. A count of 0 fails the next check for any index.
  const unsigned index = u(8) >> 4;
  const unsigned count = u(8) & 0x0F;
  if (index >= count) return false;
  auto it = pending.find(id);
  if (it == pending.end()) {
    if (pending.size() >= kMaxPendingSplits) return false;
    it = pending.emplace(id, std::vector<std::optional<std::string>>(count)).first;
  } else if (it->second.size() != count) {
    return false;
  }
  auto& slots = it->second;
  // A repeated fragment overwrites its own slot, so duplicates do not lengthen the text.
  slots[index] = std::string(datagram.substr(9));
  if (std::any_of(slots.begin(), slots.end(), [](const auto& s) { return !s.has_value(); })) {
    return true;
  }
  std::string joined;
  for (const auto& slot : slots) joined += *slot;
  pending.erase(it);
  take_single(joined);
  return true;
}

}  // namespace qlm_core::rcon::goldsrc
