#include "services/services.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "services/geoip/geo.h"
#include "services/history/recorder.h"

namespace services {

namespace {

// A missing or damaged database is reported once here; the run goes on without countries.
std::shared_ptr<geoip::Geo> open_geo() {
  return geoip::Geo::open();
}

}  // namespace

std::shared_ptr<Services> Services::start(std::optional<std::filesystem::path> history_path) {
  std::unique_ptr<qlm_core::runtime::Runtime> runtime;
  try {
    runtime = std::make_unique<qlm_core::runtime::Runtime>();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "could not build the async runtime: %s\n", e.what());
    std::exit(EXIT_FAILURE);
  }
  auto hub = with_runtime(std::move(runtime));
  hub->geo_ = open_geo();
  // The recorder's open runs later on the runtime, so nothing here can fail.
  if (history_path) hub->recorder_ = history::Recorder::start(hub->runtime(), *history_path);
  hub->history_path_ = std::move(history_path);
  return hub;
}

std::shared_ptr<Services> Services::with_runtime(
    std::unique_ptr<qlm_core::runtime::Runtime> runtime) {
  std::shared_ptr<Services> hub(new Services());
  hub->runtime_ = std::move(runtime);
  return hub;
}

std::shared_ptr<Services> services() {
  ServicesGlobal::get();  // stops the program with its message when not installed
  return ServicesGlobal::handle();
}

}  // namespace services
