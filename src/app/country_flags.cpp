#include "app/country_flags.h"

#include <QImage>
#include <QString>

namespace app {

CountryFlags::CountryFlags(std::shared_ptr<const icons::Icons> icons) : icons_(std::move(icons)) {}

model::list::FlagImage CountryFlags::flag(std::string_view code) const {
  if (!icons_) return nullptr;
  std::lock_guard lock(mutex_);
  auto found = decoded_.find(std::string(code));
  if (found != decoded_.end()) return found->second;
  model::list::FlagImage image;
  if (auto path = icons_->flag(code)) {
    QImage decoded(QString::fromStdString(path->string()));
    if (!decoded.isNull()) image = std::make_shared<const QImage>(std::move(decoded));
  }
  decoded_.emplace(std::string(code), image);
  return image;
}

}  // namespace app
