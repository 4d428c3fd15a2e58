#include "core/keychain/secret_service_store.h"

#include <gio/gio.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/keychain/secret_calls.h"
#include "core/text/utf8.h"

namespace qlm_core::keychain {

namespace {

constexpr char kBusName[] = "org.freedesktop.secrets";
constexpr int kProbeTimeoutMs = 3000;

}  // namespace

Result<std::string, Failure> SecretServiceStore::get(std::string_view service,
                                                     std::string_view account) {
  if (auto ok = check_entry(service, account); !ok) return ok.error();
  return secret_calls::run(secret_calls::Action::Get, std::string(service), std::string(account),
                           {}, limit_);
}

Result<void, Failure> SecretServiceStore::set(std::string_view service, std::string_view account,
                                              std::string_view secret) {
  if (auto ok = check_entry(service, account); !ok) return ok.error();
  if (!text::valid_utf8(secret)) return Failure::invalid("secret", "not valid UTF-8");
  auto done = secret_calls::run(secret_calls::Action::Set, std::string(service),
                                std::string(account), std::string(secret), limit_);
  if (!done) return done.error();
  return Ok{};
}

Result<void, Failure> SecretServiceStore::remove(std::string_view service,
                                                 std::string_view account) {
  if (auto ok = check_entry(service, account); !ok) return ok.error();
  auto done = secret_calls::run(secret_calls::Action::Remove, std::string(service),
                                std::string(account), {}, limit_);
  if (!done) return done.error();
  return Ok{};
}

bool SecretServiceStore::bus_lost() {
  return secret_calls::bus_lost();
}

bool SecretServiceStore::session_bus_named() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) {
    return std::strncmp(address, "autolaunch:", 11) != 0 &&
           std::strcmp(address, kNoSessionBus) != 0;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat info {};
  const std::string socket = std::string(runtime) + "/bus";
  return ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

namespace {

// Why connecting failed, as far as the log needs to tell: the bus library says a connection
// that ended before its handshake's first line as "lack of content".
SecretServiceStore::Bus connect_failure(const GError* error) {
  using Bus = SecretServiceStore::Bus;
  if (!error || error->domain != G_IO_ERROR) return Bus::Garbled;
  switch (error->code) {
    case G_IO_ERROR_NOT_FOUND:
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_CONNECTION_CLOSED:
      return Bus::Closed;
    default:
      return std::strstr(error->message, "lack of content") ? Bus::Closed : Bus::Garbled;
  }
}

SecretServiceStore::Bus ask_bus() {
  using Bus = SecretServiceStore::Bus;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    const Bus failure = connect_failure(error);
    if (error) g_error_free(error);
    return failure;
  }
  auto ask = [&](const char* method, GVariant* args) {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, args, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, nullptr);
  };
  bool found = false;
  if (GVariant* reply = ask("NameHasOwner", g_variant_new("(s)", kBusName))) {
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    found = owned;
    g_variant_unref(reply);
  }
  if (!found) {
    if (GVariant* reply = ask("ListActivatableNames", nullptr)) {
      GVariantIter* names = nullptr;
      const gchar* name = nullptr;
      g_variant_get(reply, "(as)", &names);
      while (!found && g_variant_iter_loop(names, "&s", &name))
        found = std::strcmp(name, kBusName) == 0;
      g_variant_iter_free(names);
      g_variant_unref(reply);
    }
  }
  g_object_unref(bus);
  return found ? Bus::Service : Bus::NoService;
}

// Connecting to the bus cannot be interrupted, and a bus that accepts but never answers
// holds the call for good. So it runs on a thread of its own that nobody joins; a late
// answer is dropped.
SecretServiceStore::Bus ask_bus_within(std::chrono::milliseconds limit) {
  auto verdict = std::make_shared<std::promise<SecretServiceStore::Bus>>();
  auto answer = verdict->get_future();
  std::thread([verdict] { verdict->set_value(ask_bus()); }).detach();
  if (answer.wait_for(limit) != std::future_status::ready) return SecretServiceStore::Bus::Silent;
  return answer.get();
}

}  // namespace

SecretServiceStore::Bus SecretServiceStore::session_bus(std::chrono::milliseconds limit) {
  // The first answer holds for the run, so every user of the bus agrees on it and a stuck
  // bus costs one wait, not one per caller.
  static std::mutex lock;
  static std::optional<Bus> verdict;
  std::lock_guard hold(lock);
  if (!verdict) verdict = session_bus_named() ? ask_bus_within(limit) : Bus::Unnamed;
  return *verdict;
}

}  // namespace qlm_core::keychain
