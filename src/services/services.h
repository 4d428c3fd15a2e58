#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "core/runtime/runtime.h"
#include "ui/global.h"

namespace services {

namespace geoip {
class Geo;
}
namespace history {
class Recorder;
}

// The services hub: the program's background machinery, built once by main() before the
// application exists and kept until the process ends. Immutable after start(); shared by
// handle between threads.
class Services {
 public:
  // Builds the runtime (two "qlm-io" workers and the blocking pool; a failure stops the
  // program), opens the country database and, when a history path is given, starts the
  // history recorder on the new runtime.
  static std::shared_ptr<Services> start(std::optional<std::filesystem::path> history_path);

  qlm_core::runtime::Runtime& runtime() const { return *runtime_; }
  // The country reader; absent when the database could not be opened.
  const std::shared_ptr<geoip::Geo>& geo() const { return geo_; }
  // The history recorder; absent when history recording is off for this run.
  const std::shared_ptr<history::Recorder>& recorder() const { return recorder_; }
  const std::optional<std::filesystem::path>& history_path() const { return history_path_; }

  // For tests: a hub around an existing runtime, without geolocation or recorder.
  static std::shared_ptr<Services> with_runtime(
      std::unique_ptr<qlm_core::runtime::Runtime> runtime);

 private:
  Services() = default;
  std::unique_ptr<qlm_core::runtime::Runtime> runtime_;
  std::shared_ptr<geoip::Geo> geo_;
  std::shared_ptr<history::Recorder> recorder_;
  std::optional<std::filesystem::path> history_path_;
};

// The application-wide hub, installed by launch before any view is built.
using ServicesGlobal = ui::Global<Services>;

// A new handle to the installed hub; asking before launch installed it stops the program.
std::shared_ptr<Services> services();

}  // namespace services
