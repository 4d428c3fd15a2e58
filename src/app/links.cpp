/*
 * Hands a non-empty address to the replacement opener if one is set, else to the desktop's URL
 * handler.
 */
#include "app/links.h"

#include <QDesktopServices>
#include <QUrl>

namespace app {

namespace {
// A function-local static is built on first use, whatever the initialisation order.
std::function<bool(const std::string&)>& opener() {
  static std::function<bool(const std::string&)> f;
  return f;
}
}  // namespace

bool open_link(const std::string& url) {
  if (url.empty()) return false;
  if (opener()) return opener()(url);
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void set_link_opener(std::function<bool(const std::string&)> f) {
  opener() = std::move(f);
}

}  // namespace app
