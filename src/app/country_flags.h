#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "icons/icons.h"
#include "model/list/row.h"

namespace app {

// The rows' country lookup over the assets' flags: each flag is decoded once, on first use.
class CountryFlags final : public model::list::CountryLookup {
 public:
  explicit CountryFlags(std::shared_ptr<const icons::Icons> icons);
  model::list::FlagImage flag(std::string_view code) const override;

 private:
  std::shared_ptr<const icons::Icons> icons_;
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string, model::list::FlagImage> decoded_;
};

}  // namespace app
