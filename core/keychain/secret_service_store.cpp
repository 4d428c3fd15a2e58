#include "core/keychain/secret_service_store.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/text/utf8.h"

namespace qlm_core::keychain {

namespace {

constexpr char kBusName[] = "org.freedesktop.secrets";
constexpr int kProbeTimeoutMs = 3000;

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema value;
    std::memset(&value, 0, sizeof value);
    value.name = "com.vantro.tarvik.Password";
    // Match by service and account only, whatever tool created the item.
    value.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    value.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    value.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return value;
  }();
  return &s;
}

Failure translate(GError* error) {
  std::string message = error->message ? error->message : "unknown error";
  bool denied =
      g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_AUTH_FAILED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);  // a dismissed unlock prompt
  g_error_free(error);
  return denied ? Failure::no_access(std::move(message)) : Failure::platform(std::move(message));
}

struct ListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

}  // namespace

Result<std::string, Failure> SecretServiceStore::get(std::string_view service,
                                                     std::string_view account) {
  if (auto ok = check_entry(service, account); !ok) return ok.error();
  std::string svc(service), acc(account);
  GError* error = nullptr;
  auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
  std::unique_ptr<GList, ListFree> items(secret_password_search_sync(
      schema(), flags, nullptr, &error, "service", svc.c_str(), "account", acc.c_str(), nullptr));
  if (error) return translate(error);
  auto count = g_list_length(items.get());
  if (count == 0) return Failure::no_entry();
  if (count > 1) return Failure::ambiguous();

  auto* item = SECRET_RETRIEVABLE(items->data);
  SecretValue* value = secret_retrievable_retrieve_secret_sync(item, nullptr, &error);
  if (error) return translate(error);
  if (!value) return Failure::no_access("the item is locked");
  gsize size = 0;
  const gchar* bytes = secret_value_get(value, &size);
  std::string secret(bytes ? bytes : "", bytes ? size : 0);
  secret_value_unref(value);
  if (!text::valid_utf8(secret)) return Failure::bad_encoding();
  return secret;
}

Result<void, Failure> SecretServiceStore::set(std::string_view service, std::string_view account,
                                              std::string_view secret) {
  if (auto ok = check_entry(service, account); !ok) return ok.error();
  if (!text::valid_utf8(secret)) return Failure::invalid("secret", "not valid UTF-8");
  std::string svc(service), acc(account), pw(secret);
  std::string label = svc + " (" + acc + ")";
  GError* error = nullptr;
  // Replaces the item with the same attributes, so storing twice keeps one item.
  secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), pw.c_str(),
                             nullptr, &error, "service", svc.c_str(), "account", acc.c_str(),
                             nullptr);
  if (error) return translate(error);
  return Ok{};
}

Result<void, Failure> SecretServiceStore::remove(std::string_view service,
                                                 std::string_view account) {
  if (auto ok = check_entry(service, account); !ok) return ok.error();
  std::string svc(service), acc(account);
  GError* error = nullptr;
  gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", svc.c_str(),
                                                "account", acc.c_str(), nullptr);
  if (error) return translate(error);
  if (!removed) return Failure::no_entry();
  return Ok{};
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
