#include "app/links.h"

#include <QDesktopServices>
#include <QUrl>

namespace app {

namespace {
std::function<void(const std::string&)>& opener() {
  static std::function<void(const std::string&)> f;
  return f;
}
}  // namespace

void open_link(const std::string& url) {
  if (opener()) {
    opener()(url);
    return;
  }
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void set_link_opener(std::function<void(const std::string&)> f) {
  opener() = std::move(f);
}

}  // namespace app
