#include "app/startup.h"

#include <QFontDatabase>
#include <QStringDecoder>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#if defined(__GLIBC__)
#include <fmt/format.h>
#include <malloc.h>
#endif

#include "core/keychain/secret_service_store.h"

// Outside any namespace, as Qt requires; forces the embedded fonts into the link.
static void init_font_resources() {
  Q_INIT_RESOURCE(fonts);
}

namespace app {

namespace {

// Larger than any real display arrangement: such a value is a typo, not a wish.
constexpr double kMaxWindowSide = 32767;

std::optional<double> parse_decimal(const QString& text) {
  std::string s = text.toStdString();
  std::string_view digits = s;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') return std::nullopt;
  }
  if (digits.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> env_text(const char* name) {
  const char* raw = std::getenv(name);
  if (!raw) return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString decoded = decoder(QByteArrayView(raw));
  if (decoder.hasError()) return std::nullopt;
  return std::string(raw);
}

std::optional<std::filesystem::path> history_path(const std::filesystem::path& config_dir,
                                                  const std::optional<std::string>& perf_file,
                                                  const std::optional<std::string>& no_history) {
  if (perf_file && !perf_file->empty()) return std::nullopt;
  if (no_history) return std::nullopt;
  return config_dir / "history.sqlite";
}

std::optional<std::filesystem::path> history_path(const std::filesystem::path& config_dir) {
  // Only its presence counts, so a value in another encoding still turns history off.
  const char* no_history = std::getenv("QLM_NO_HISTORY");
  return history_path(config_dir, env_text("QLM_PERF_FILE"),
                      no_history ? std::optional<std::string>(no_history) : std::nullopt);
}

QSize window_size(const std::optional<std::string>& value) {
  if (!value) return kDefaultWindowSize;
  const QString text = QString::fromStdString(*value);
  const auto x = text.indexOf(u'x');
  if (x < 0) return kDefaultWindowSize;
  const auto w = parse_decimal(text.left(x).trimmed());
  const auto h = parse_decimal(text.mid(x + 1).trimmed());
  if (!w || !h) return kDefaultWindowSize;
  // Not a number is below every size, so it gives the minimum; an infinite or absurdly large
  // side would open a broken window, so the default is used instead.
  for (double side : {*w, *h}) {
    if (std::isinf(side) || side > kMaxWindowSide) return kDefaultWindowSize;
  }
  auto at_least = [](double side, int minimum) {
    return std::isnan(side) ? minimum
                            : static_cast<int>(std::lround(std::max(side, double(minimum))));
  };
  return QSize(at_least(*w, kMinimumWindowSize.width()), at_least(*h, kMinimumWindowSize.height()));
}

QSize window_size() {
  return window_size(env_text("QLM_WINDOW_SIZE"));
}

bool background_start() {
  const auto value = env_text("QLM_BACKGROUND");
  return value && *value == "1";
}

std::string session_bus_note(qlm_core::keychain::SecretServiceStore::Bus bus) {
  using Bus = qlm_core::keychain::SecretServiceStore::Bus;
  std::string what;
  switch (bus) {
    case Bus::Silent:
      what = fmt::format("did not answer within {} s",
                         std::chrono::duration_cast<std::chrono::seconds>(
                             qlm_core::keychain::SecretServiceStore::kProbeLimit)
                             .count());
      break;
    case Bus::Closed:
      what = "closed the connection";
      break;
    case Bus::Garbled:
      what = "answered in something other than the bus protocol";
      break;
    case Bus::Refused:
      what = "refused the login";
      break;
    case Bus::Invalid:
      what = "address is not valid";
      break;
    case Bus::Absent:
      what = "has nothing listening at its address";
      break;
    case Bus::ErrorReply:
      what = "answered a call with an error";
      break;
    case Bus::WrongReply:
      what = "answered a call with a reply of the wrong type";
      break;
    default:
      return {};
  }
  return fmt::format(
      "[keychain] the session bus {}: no keychain is available, keys and passwords are kept for "
      "this session only\n",
      what);
}

void settle_session_bus() {
  using qlm_core::keychain::SecretServiceStore;
  const auto& answer = qlm_core::keychain::session_bus_answer();
  if (answer.bus == SecretServiceStore::Bus::Service ||
      answer.bus == SecretServiceStore::Bus::NoService) {
    // Only the element that answered stays, so nothing later dials an "autolaunch:" one.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", answer.address.c_str(), 1);
    }
    return;
  }
  if (const auto note = session_bus_note(answer.bus); !note.empty()) {
    std::fputs(note.c_str(), stderr);
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", qlm_core::keychain::kNoSessionBus, 1);
}

void tune_allocator() {
#if defined(__GLIBC__)
  // Setting the threshold at all turns glibc's dynamic raise off; the trim threshold follows
  // it, so freed space at the top of the heap is given back once it passes twice as much.
  mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
  mallopt(M_TRIM_THRESHOLD, 2 * kLargeBlockBytes);
#endif
}

std::vector<QString> embedded_fonts() {
  init_font_resources();
  return {":/fonts/Geist-Regular.ttf",     ":/fonts/Geist-Medium.ttf",
          ":/fonts/Geist-SemiBold.ttf",    ":/fonts/Geist-Bold.ttf",
          ":/fonts/GeistMono-Regular.ttf", ":/fonts/GeistMono-Medium.ttf",
          ":/fonts/GeistMono-Bold.ttf"};
}

std::optional<std::string> register_fonts(const std::vector<QString>& files) {
  for (const QString& file : files) {
    if (QFontDatabase::addApplicationFont(file) < 0) {
      return "cannot register " + file.toStdString();
    }
  }
  return std::nullopt;
}

}  // namespace app
