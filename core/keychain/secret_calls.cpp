#include "core/keychain/secret_calls.h"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "core/text/utf8.h"

namespace qlm_core::keychain::secret_calls {

namespace {

using Outcome = Result<std::string, Failure>;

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

struct Call {
  Call(Action a, std::string s, std::string acc, std::string pw)
      : action(a), service(std::move(s)), account(std::move(acc)), secret(std::move(pw)) {}
  ~Call() { g_object_unref(cancellable); }

  const Action action;
  const std::string service, account, secret;
  GCancellable* const cancellable = g_cancellable_new();
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<Outcome> outcome;  // the first outcome holds: the answer, a limit or a cancel

  // Ends the wait for this call; true when this was the first outcome.
  bool settle(Outcome value) {
    std::lock_guard lock(mutex);
    if (outcome) return false;
    outcome = std::move(value);
    answered.notify_all();
    return true;
  }
};
using CallRef = std::shared_ptr<Call>;

// Calls whose work on the keychain thread has not ended yet. Never destroyed: the keychain
// thread may still run while the program exits.
struct Registry {
  std::mutex mutex;
  std::set<CallRef> pending;
  bool cancelled = false;
};
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}
std::atomic<bool> g_lost{false};
std::atomic<bool> g_started{false};

GMainContext* context() {
  static GMainContext* const c = [] {
    g_started = true;
    GMainContext* made = g_main_context_new();
    std::thread([made] {
      pthread_setname_np(pthread_self(), "qlm-keychain");
      g_main_context_push_thread_default(made);
      for (;;) g_main_context_iteration(made, TRUE);
    }).detach();
    return made;
  }();
  return c;
}

// Cancels the call's work on the keychain thread, where libsecret expects it.
void cancel(const CallRef& call) {
  g_main_context_invoke_full(
      context(), G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        g_cancellable_cancel((*static_cast<CallRef*>(data))->cancellable);
        return G_SOURCE_REMOVE;
      },
      new CallRef(call), [](gpointer data) { delete static_cast<CallRef*>(data); });
}

std::vector<CallRef> pending_calls() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return {r.pending.begin(), r.pending.end()};
}

// Ends every call in flight with `outcome` and cancels its work.
void end_all(const Failure& outcome) {
  for (const auto& call : pending_calls()) {
    call->settle(outcome);
    cancel(call);
  }
}

// The session bus and the secret service on it, kept for the run; keychain thread only.
struct Link {
  GDBusConnection* bus = nullptr;
  SecretService* service = nullptr;
  bool opening = false;
  std::vector<CallRef*> waiting;                    // calls that came while it opened
  GCancellable* cancellable = g_cancellable_new();  // the opening's, cancelled by cancel_all
};
Link& link() {
  static auto* l = new Link;
  return *l;
}

void lose_bus() {
  if (g_lost.exchange(true)) return;
  std::fputs(
      "[keychain] the session bus closed the connection: no keychain is available, keys and "
      "passwords are kept for this session only\n",
      stderr);
  std::fflush(stderr);
  end_all(Failure::platform(kBusLost));
}

void on_closed(GDBusConnection*, gboolean, GError*, gpointer) {
  lose_bus();
}

// The call's work has ended: its last step hands over the holder it was given.
void finish(CallRef* holder, Outcome outcome) {
  CallRef call = std::move(*holder);
  delete holder;
  if (!outcome && link().bus && g_dbus_connection_is_closed(link().bus)) {
    lose_bus();
    outcome = Failure::platform(kBusLost);
  }
  call->settle(std::move(outcome));
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.pending.erase(call);
}

void on_retrieved(GObject* source, GAsyncResult* result, gpointer data) {
  auto* holder = static_cast<CallRef*>(data);
  GError* error = nullptr;
  SecretValue* value =
      secret_retrievable_retrieve_secret_finish(SECRET_RETRIEVABLE(source), result, &error);
  g_object_unref(source);
  if (error) return finish(holder, translate(error));
  if (!value) return finish(holder, Failure::no_access("the item is locked"));
  gsize size = 0;
  const gchar* bytes = secret_value_get(value, &size);
  std::string secret(bytes ? bytes : "", bytes ? size : 0);
  secret_value_unref(value);
  if (!text::valid_utf8(secret)) return finish(holder, Failure::bad_encoding());
  finish(holder, std::move(secret));
}

void on_searched(GObject* source, GAsyncResult* result, gpointer data) {
  auto* holder = static_cast<CallRef*>(data);
  GError* error = nullptr;
  GList* items = secret_service_search_finish(SECRET_SERVICE(source), result, &error);
  if (error) return finish(holder, translate(error));
  const auto count = g_list_length(items);
  if (count != 1) {
    g_list_free_full(items, g_object_unref);
    return finish(holder, count == 0 ? Failure::no_entry() : Failure::ambiguous());
  }
  auto* item = SECRET_RETRIEVABLE(g_object_ref(items->data));
  g_list_free_full(items, g_object_unref);
  secret_retrievable_retrieve_secret(item, (*holder)->cancellable, on_retrieved, holder);
}

void on_stored(GObject* source, GAsyncResult* result, gpointer data) {
  auto* holder = static_cast<CallRef*>(data);
  GError* error = nullptr;
  secret_service_store_finish(SECRET_SERVICE(source), result, &error);
  if (error) return finish(holder, translate(error));
  finish(holder, std::string());
}

void on_cleared(GObject* source, GAsyncResult* result, gpointer data) {
  auto* holder = static_cast<CallRef*>(data);
  GError* error = nullptr;
  const gboolean removed = secret_service_clear_finish(SECRET_SERVICE(source), result, &error);
  if (error) return finish(holder, translate(error));
  if (!removed) return finish(holder, Failure::no_entry());
  finish(holder, std::string());
}

// Asks the service for the call's action.
void perform(CallRef* holder) {
  if (g_lost.load()) return finish(holder, Failure::platform(kBusLost));
  Call& call = **holder;
  SecretService* service = link().service;
  // The table borrows the call's texts, which live as long as the call.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"),
                      const_cast<char*>(call.service.c_str()));
  g_hash_table_insert(attributes, const_cast<char*>("account"),
                      const_cast<char*>(call.account.c_str()));
  switch (call.action) {
    case Action::Get: {
      auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
      secret_service_search(service, schema(), attributes, flags, call.cancellable, on_searched,
                            holder);
      break;
    }
    case Action::Set: {
      const std::string label = call.service + " (" + call.account + ")";
      SecretValue* value = secret_value_new(call.secret.c_str(),
                                            static_cast<gssize>(call.secret.size()), "text/plain");
      // Replaces the item with the same attributes, so storing twice keeps one item.
      secret_service_store(service, schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(),
                           value, call.cancellable, on_stored, holder);
      secret_value_unref(value);
      break;
    }
    case Action::Remove:
      secret_service_clear(service, schema(), attributes, call.cancellable, on_cleared, holder);
      break;
  }
  g_hash_table_unref(attributes);
}

// Ends the opening: the calls that waited for it go on, or fail with its error.
void opened(std::optional<Failure> failure) {
  auto& l = link();
  l.opening = false;
  auto waiting = std::move(l.waiting);
  l.waiting.clear();
  for (auto* holder : waiting) {
    if (failure) {
      finish(holder, *failure);
    } else {
      perform(holder);
    }
  }
}

void on_service(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  SecretService* service = secret_service_open_finish(result, &error);
  if (!service) return opened(error ? translate(error) : Failure::platform("no secret service"));
  link().service = service;
  opened(std::nullopt);
}

void on_bus(GObject*, GAsyncResult* result, gpointer) {
  auto& l = link();
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) return opened(error ? translate(error) : Failure::platform("no session bus"));
  if (!l.bus) {
    // The bus library ends the process when this shared connection closes unless told not
    // to; made here, its "closed" is told on this thread.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_signal_connect(bus, "closed", G_CALLBACK(on_closed), nullptr);
    l.bus = bus;
  } else {
    g_object_unref(bus);
  }
  if (g_dbus_connection_is_closed(l.bus)) {
    lose_bus();
    return opened(Failure::platform(kBusLost));
  }
  secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, l.cancellable, on_service,
                      nullptr);
}

// Connects to the session bus and its secret service once, kept for the run; a failed
// attempt is tried again by the next call.
void open() {
  auto& l = link();
  l.opening = true;
  g_bus_get(G_BUS_TYPE_SESSION, l.cancellable, on_bus, nullptr);
}

gboolean start(gpointer data) {
  auto* holder = static_cast<CallRef*>(data);
  auto& l = link();
  if (g_lost.load()) {
    finish(holder, Failure::platform(kBusLost));
  } else if (l.service) {
    perform(holder);
  } else {
    l.waiting.push_back(holder);
    if (!l.opening) open();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

Outcome run(Action action, std::string service, std::string account, std::string secret,
            std::chrono::milliseconds limit) {
  auto call =
      std::make_shared<Call>(action, std::move(service), std::move(account), std::move(secret));
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.cancelled) return Failure::cancelled();
    if (g_lost.load()) return Failure::platform(kBusLost);
    if (r.pending.size() >= kMaxPending) return Failure::timed_out();
    r.pending.insert(call);
  }
  g_main_context_invoke(context(), start, new CallRef(call));
  std::unique_lock lock(call->mutex);
  if (!call->answered.wait_for(lock, limit, [&] { return call->outcome.has_value(); })) {
    call->outcome = Failure::timed_out();
    lock.unlock();
    cancel(call);
    lock.lock();
  }
  return *call->outcome;
}

bool bus_lost() {
  return g_lost.load();
}

void cancel_all() {
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.cancelled = true;
  }
  end_all(Failure::cancelled());
  if (!g_started.load()) return;
  g_main_context_invoke(
      context(),
      [](gpointer) -> gboolean {
        g_cancellable_cancel(link().cancellable);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace qlm_core::keychain::secret_calls
