#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "icons/icons.h"
#include "model/list/row.h"

namespace app {

// The rows' country lookup over the assets' flags: each flag is decoded once, on first use.
// Rows are built on several threads and remade on every answer, so a code already decoded
// (two lower-case letters, as every code is) is read without a lock.
class CountryFlags final : public model::list::CountryLookup {
 public:
  explicit CountryFlags(std::shared_ptr<const icons::Icons> icons);
  ~CountryFlags() override;
  model::list::FlagImage flag(std::string_view code) const override;

 private:
  model::list::FlagImage decode(std::string_view code) const;

  std::shared_ptr<const icons::Icons> icons_;
  // Slot (a − 'a') · 26 + (b − 'a') of a code "ab": set once, under the mutex, and never
  // changed until the lookup goes; an empty image inside means the code has no flag.
  mutable std::array<std::atomic<const model::list::FlagImage*>, 26 * 26> table_{};
  mutable std::mutex mutex_;
  // Codes of another shape.
  mutable std::unordered_map<std::string, model::list::FlagImage> other_;
};

}  // namespace app
