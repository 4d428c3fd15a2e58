/*
 * Runs a traceroute in steps: look up the address, start a trace on the result, fold the trace's
 * events into run_, and notify listeners after each step. The constructor begins the first run,
 * and start() begins a later one after ending the trace, the event stream and the lookup of the
 * run before. Results come in through apply_lookup() and apply(), which move run_.phase on. The
 * looking-glass check is separate: it is spawned once per dialog and decides whether the link is
 * offered, whatever becomes of the run.
 */
#include "dialogs/traceroute/traceroute_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>

#include "core/master/http.h"
#include "core/resolve.h"
#include "services/geoip/geo.h"
#include "services/services.h"
#include "services/spawn.h"
#include "state/settings/settings.h"
#include "ui/global.h"

namespace dialogs::traceroute {

namespace {

namespace tr = services::traceroute;
using LookupResult = std::variant<asio::ip::address, std::string>;

// Folds both outcomes into one variant, so apply_lookup() can tell them apart by type: a string is
// the error text, an address is a success.
asio::awaitable<LookupResult> resolve_task(std::string address) {
  auto resolved = co_await qlm_core::resolve(std::move(address));
  if (!resolved) co_return LookupResult(resolved.error().text());
  co_return LookupResult(resolved->address());
}

// Whether the maker's looking-glass page is up: true for a 2xx answer within 5 s, false for
// another status, none when no answer came.
asio::awaitable<std::optional<bool>> looking_glass_task(std::string base, std::string version) {
  if (base.empty()) co_return std::nullopt;
  qlm_core::master::HttpLimits limits;
  limits.connect_timeout = std::chrono::milliseconds(5000);
  limits.total = std::chrono::milliseconds(5000);
  // 1 << 20 is 1 MiB. The body itself is not used, so hitting this limit still counts as an answer
  // below.
  limits.max_body = 1 << 20;
  limits.user_agent = "Tarvik/" + version;
  auto answer = co_await qlm_core::master::http_fetch(base + kLookingGlassPath, limits);
  if (answer) co_return answer->status >= 200 && answer->status <= 299;
  // Only a success body can be too large.
  if (answer.error().kind == qlm_core::master::HttpFailure::TooLarge) co_return true;
  co_return std::nullopt;
}

}  // namespace

std::string status_service() {
#ifdef TARVIK_STATUS_SERVICE
  return TARVIK_STATUS_SERVICE;
#else
  return {};
#endif
}

Source Source::from_services() {
  Source source;
  source.status_base = status_service();
  source.version = TARVIK_VERSION;
  // Without the services, runtime and geo stay null: a lookup then fails at once with "lookup
  // stopped", and hops get no country code. The base and version are set before this return, so
  // they are there either way.
  if (!services::ServicesGlobal::has()) return source;
  auto hub = services::services();
  source.runtime = &hub->runtime();
  source.geo = hub->geo();
  return source;
}

std::uint64_t clamp_rounds(std::optional<std::uint32_t> setting) {
  if (!setting) return 30;
  return std::clamp<std::uint64_t>(*setting, 1, 1000);
}

std::uint8_t clamp_hops(std::optional<std::uint32_t> setting) {
  if (!setting) return 30;
  // Clamping comes before the narrowing cast: 300 becomes 255, where the cast alone would wrap it
  // to 44.
  return static_cast<std::uint8_t>(std::clamp<std::uint32_t>(*setting, 1, 255));
}

// Members are initialised in the order of their declaration, and this list relies on it. address_
// must come before name_, which compares against it because target.address has been moved from by
// then, and source_ must come before events_, which takes its runtime.
TracerouteDialog::TracerouteDialog(Target target, std::shared_ptr<const icons::Icons> icons,
                                   Source source, QObject* parent)
    : ui::Entity(parent),
      address_(std::move(target.address)),
      // A row that never answered is named by its address: that is no name of its own.
      name_(target.name == address_ ? std::string() : std::move(target.name)),
      demo_(target.demo),
      icons_(std::move(icons)),
      source_(std::move(source)),
      events_(this, source_.runtime) {
  run_.address = address_;
  run_.name = name_;
  read_settings();
  if (source_.runtime) {
    services::spawn_on<std::optional<bool>>(
        *source_.runtime, &glass_task_, looking_glass_task(source_.status_base, source_.version),
        [this](std::optional<std::optional<bool>> r) {
          // An empty outer optional means the task gave no result; it is treated like a failed
          // check.
          apply_looking_glass(r ? *r : std::optional<bool>(false));
        });
  }
  start();
}

TracerouteDialog::~TracerouteDialog() = default;

// start() calls this too, so changed settings take effect at the next run and leave a running
// trace alone.
void TracerouteDialog::read_settings() {
  std::optional<std::uint32_t> rounds, hops;
  using state::settings::SettingsGlobal;
  if (ui::Global<SettingsGlobal>::has()) {
    const auto& s = ui::Global<SettingsGlobal>::get().settings();
    rounds = s.tracerouteRounds;
    hops = s.tracerouteMaxHops;
  }
  run_.rounds = clamp_rounds(rounds);
  run_.max_hops = clamp_hops(hops);
}

void TracerouteDialog::start() {
  if (trace_) {
    trace_->stop();
    trace_.reset();
  }
  // Events the stopped run had queued are not applied to the new one.
  events_.stop();
  lookup_task_.reset();
  run_.hops.clear();
  run_.basic.reset();
  run_.round = 0;
  read_settings();
  copied_ = false;
  // A demo server fails here, before the lookup, so no runtime is needed and no trace is started
  // for it.
  if (demo_) {
    run_.phase = Phase::failed(kDemoText);
    notify();
    return;
  }
  run_.phase = Phase{};
  if (source_.runtime) {
    lookup_task_ = std::make_unique<QObject>();
    services::spawn_on<LookupResult>(
        *source_.runtime, lookup_task_.get(), resolve_task(address_),
        [this](std::optional<LookupResult> r) { apply_lookup(std::move(r)); });
  } else {
    // Takes the same path as a lookup that ended without a result, so the run ends as failed
    // instead of waiting.
    apply_lookup(std::nullopt);
  }
  notify();
}

void TracerouteDialog::apply_lookup(std::optional<LookupResult> result) {
  lookup_task_.reset();
  if (!result) result = LookupResult(std::string("lookup stopped"));
  if (auto* text = std::get_if<std::string>(&*result)) {
    run_.phase = Phase::failed("Couldn't look up " + address_ + ": " + *text);
    notify();
    return;
  }
  const auto address = std::get<asio::ip::address>(*result);
  run_.resolved = address;
  run_.phase = Phase{Phase::Kind::Tracing, {}};
  auto [sender, receiver] = qlm_core::runtime::make_channel<tr::Event>();
  // start() has already cleared trace_, but this method is public and may be called while a trace
  // runs; that one is stopped before emplace replaces it.
  if (trace_) trace_->stop();
  trace_.emplace(
      tr::Trace::start(address, run_.rounds, run_.max_hops, std::move(sender), source_.trace));
  events_.start<tr::Event>({
      .receiver = std::move(receiver),
      .period = std::chrono::milliseconds(0),
      .on_batch =
          [this](std::vector<tr::Event> batch) {
            for (auto& e : batch) apply(std::move(e));
          },
  });
  notify();
}

// A snapshot replaces the whole table, while Done and Failed change the phase alone, so the last
// hops stay on show and in the report.
void TracerouteDialog::apply(tr::Event event) {
  if (auto* snap = std::get_if<tr::Snapshot>(&event)) {
    std::vector<HopRow> rows;
    rows.reserve(snap->hops.size());
    for (auto& h : snap->hops) {
      HopRow row{std::move(h), std::nullopt};
      // h was moved into the row one line up, so the address must be read from row.stats.
      if (row.stats.addr && source_.geo) row.country_code = source_.geo->country(*row.stats.addr);
      rows.push_back(std::move(row));
    }
    run_.hops = std::move(rows);
    run_.round = snap->round;
    run_.basic = snap->basic;
  } else if (std::holds_alternative<tr::Done>(event)) {
    run_.phase = Phase{Phase::Kind::Done, {}};
  } else if (auto* failed = std::get_if<tr::Failed>(&event)) {
    run_.phase = Phase::failed(failed->text);
  }
  notify();
}

void TracerouteDialog::apply_looking_glass(std::optional<bool> result) {
  looking_glass_ = result == std::optional<bool>(true);
  notify();
}

void TracerouteDialog::copy_report() {
  if (auto* clipboard = QGuiApplication::clipboard()) {
    clipboard->setText(QString::fromStdString(report_text(run_, source_.version)));
  }
  copied_ = true;
  notify();
}

// May be called twice: the second call finds trace_ empty and just emits the signal again, which
// the view ignores once it is closed.
void TracerouteDialog::close() {
  if (trace_) {
    trace_->stop();
    trace_.reset();
  }
  Q_EMIT close_requested();
}

}  // namespace dialogs::traceroute
