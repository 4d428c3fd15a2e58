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

}  // namespace qlm_core::keychain
