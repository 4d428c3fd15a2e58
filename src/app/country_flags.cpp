/*
 * Turns a country code into a shared flag image, decoding it at most once. Codes of two lower-case
 * letters are first read from an atomic table; a miss takes the mutex, looks again, then decodes
 * and publishes the pointer. Other codes go through a map under the same mutex.
 */
#include "app/country_flags.h"

#include <QImage>
#include <QString>
#include <optional>

namespace app {

namespace {

// The table slot of a code of two lower-case letters.
std::optional<std::size_t> slot_of(std::string_view code) {
  if (code.size() != 2) return std::nullopt;
  const auto a = static_cast<unsigned char>(code[0]);
  const auto b = static_cast<unsigned char>(code[1]);
  if (a < 'a' || a > 'z' || b < 'a' || b > 'z') return std::nullopt;
  // "ab" gives 0 * 26 + 1 = 1 and "zz" gives 675, the last slot.
  return static_cast<std::size_t>(a - 'a') * 26 + (b - 'a');
}

}  // namespace

CountryFlags::CountryFlags(std::shared_ptr<const icons::Icons> icons) : icons_(std::move(icons)) {}

CountryFlags::~CountryFlags() {
  for (auto& slot : table_) delete slot.load(std::memory_order_relaxed);
}

model::list::FlagImage CountryFlags::decode(std::string_view code) const {
  model::list::FlagImage image;
  if (auto path = icons_->flag(code)) {
    QImage decoded(QString::fromStdString(path->string()));
    if (!decoded.isNull()) image = std::make_shared<const QImage>(std::move(decoded));
  }
  return image;
}

model::list::FlagImage CountryFlags::flag(std::string_view code) const {
  if (!icons_) return nullptr;
  const auto slot = slot_of(code);
  if (slot) {
    // Pairs with the release store below, so a thread that sees the pointer also sees the finished
    // image behind it.
    if (const auto* known = table_[*slot].load(std::memory_order_acquire)) return *known;
  }
  std::lock_guard lock(mutex_);
  if (slot) {
    // Another thread may have decoded it while this one waited.
    if (const auto* known = table_[*slot].load(std::memory_order_relaxed)) return *known;
    // An empty image is stored too, so a code without a flag is not tried again.
    auto* made = new model::list::FlagImage(decode(code));
    table_[*slot].store(made, std::memory_order_release);
    return *made;
  }
  auto found = other_.find(std::string(code));
  if (found != other_.end()) return found->second;
  return other_.emplace(std::string(code), decode(code)).first->second;
}

}  // namespace app
