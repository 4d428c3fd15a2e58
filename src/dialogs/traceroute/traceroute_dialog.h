#pragma once

#include <QString>
#include <asio/ip/address.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dialogs/traceroute/report.h"
#include "services/stream.h"
#include "services/traceroute/trace.h"
#include "ui/entity.h"

namespace icons {
class Icons;
}
namespace qlm_core::runtime {
class Runtime;
}
namespace services::geoip {
class Geo;
}

namespace dialogs::traceroute {

// The server a dialog traces, from the focused row.
struct Target {
  std::string address;
  std::string name;
  bool demo = false;
};

inline constexpr const char* kDemoText = "Demo servers can't be traced.";
inline constexpr const char* kLookingGlassPath = "/api/v1/pages/vantro/looking-glass";
inline constexpr const char* kLookingGlassLinkPath = "/lg";

// Where a dialog gets its machinery; tests replace parts of it.
struct Source {
  qlm_core::runtime::Runtime* runtime = nullptr;
  std::shared_ptr<services::geoip::Geo> geo;
  // The maker's status service ("https://host"); empty: no looking-glass check.
  std::string status_base;
  std::string version;
  services::traceroute::Options trace;
  static Source from_services();
};

// The maker's status service address of this build (empty when none is built in).
std::string status_service();

// Run parameters from the settings: 0 becomes 1; rounds at most 1000, hops at most 255;
// 30 each without settings.
std::uint64_t clamp_rounds(std::optional<std::uint32_t> setting);
std::uint8_t clamp_hops(std::optional<std::uint32_t> setting);

// The traceroute dialog's state: one run at a time (lookup, then the trace), the hops of
// its latest snapshot, and whether the looking glass is offered.
class TracerouteDialog : public ui::Entity {
  Q_OBJECT
 public:
  TracerouteDialog(Target target, std::shared_ptr<const icons::Icons> icons, Source source,
                   QObject* parent = nullptr);
  ~TracerouteDialog() override;

  // Ends the current run and begins a new one ("Run again").
  void start();
  // Stops the trace and asks to be closed.
  void close();
  // Puts the report on the clipboard; the button then reads "Copied".
  void copy_report();

  const Run& run() const { return run_; }
  bool demo() const { return demo_; }
  bool looking_glass() const { return looking_glass_; }
  bool copied() const { return copied_; }
  const std::shared_ptr<const icons::Icons>& icons() const { return icons_; }
  const std::string& version() const { return source_.version; }
  const std::string& status_base() const { return source_.status_base; }
  bool tracing() const { return trace_.has_value(); }

  // Applies one trace event (the event task's step).
  void apply(services::traceroute::Event event);
  // Applies the lookup's result: an address starts the trace, a text fails the run.
  void apply_lookup(std::optional<std::variant<asio::ip::address, std::string>> result);
  void apply_looking_glass(std::optional<bool> result);

 Q_SIGNALS:
  void close_requested();

 private:
  void read_settings();

  std::string address_;
  std::string name_;
  bool demo_ = false;
  std::shared_ptr<const icons::Icons> icons_;
  Source source_;
  Run run_;
  std::optional<services::traceroute::Trace> trace_;
  bool looking_glass_ = false;
  bool copied_ = false;
  // The UI side of the lookup in flight; replacing it drops an earlier lookup's result.
  std::unique_ptr<QObject> lookup_task_;
  QObject glass_task_;
  services::Streams events_;
};

}  // namespace dialogs::traceroute
