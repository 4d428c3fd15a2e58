/*
 * Runs a private dbus-daemon and answers secret service calls on it from one background thread.
 * The constructor starts the daemon, reads its address from a pipe, starts the thread and waits
 * until the bus name is owned or refused. From then on GDBus hands each incoming call to one
 * callback, which records the method name and then answers, delays or withholds the reply
 * according to the mode. The call list and the startup flags are shared between threads under one
 * mutex and condition variable, while the GLib objects are used on the background thread until it
 * is joined.
 */
#include "fakes/secret_service.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>

namespace fakes {

namespace {

constexpr char kName[] = "org.freedesktop.secrets";
constexpr char kServicePath[] = "/org/freedesktop/secrets";
constexpr char kCollectionPath[] = "/org/freedesktop/secrets/collection/login";
constexpr char kItemPath[] = "/org/freedesktop/secrets/collection/login/1";
constexpr char kPromptPath[] = "/org/freedesktop/secrets/prompt/1";
constexpr char kSessionPath[] = "/org/freedesktop/secrets/session/1";

// GDBus uses this description to route calls and check argument types, so a new method needs an
// entry here as well as a branch in answer().
constexpr char kInterfaces[] = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession"><arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="v" direction="out"/><arg type="o" direction="out"/></method>
    <method name="SearchItems"><arg type="a{ss}" direction="in"/>
      <arg type="ao" direction="out"/><arg type="ao" direction="out"/></method>
    <method name="Unlock"><arg type="ao" direction="in"/>
      <arg type="ao" direction="out"/><arg type="o" direction="out"/></method>
    <method name="GetSecrets"><arg type="ao" direction="in"/><arg type="o" direction="in"/>
      <arg type="a{o(oayays)}" direction="out"/></method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="GetSecret"><arg type="o" direction="in"/>
      <arg type="(oayays)" direction="out"/></method>
    <property name="Locked" type="b" access="read"/>
    <property name="Attributes" type="a{ss}" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg type="s" direction="in"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg type="b"/><arg type="v"/></signal>
  </interface>
  <interface name="org.freedesktop.Secret.Session">
    <method name="Close"/>
  </interface>
</node>)xml";

// Writes a bus configuration that listens on `socket` and lets anything own any name.
std::string write_config(const TempFolder& dir) {
  // The stream is a temporary that ends with this statement, so the file is flushed and closed
  // before the daemon is told to read it.
  const auto config = dir / "bus.conf";
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus "
                           "Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:path="
                        << (dir / "bus").string()
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  return config.string();
}

// Returns a floating reference that the enclosing variant takes over, so callers don't unref it.
// The four fields are session path, parameters, value and content type; strlen keeps the
// terminating zero out of the value, which makes it 6 bytes for "s3cret".
GVariant* secret_struct() {
  return g_variant_new("(o@ay@ays)", kSessionPath,
                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, SecretService::kSecret,
                                                 std::strlen(SecretService::kSecret), 1),
                       "text/plain");
}

}  // namespace

// Holds the GLib side of the fake. It is created before the thread starts and deleted after the
// thread is joined, so its plain members need no lock; only stop is written from another thread
// while the loop runs.
struct SecretService::Service {
  explicit Service(SecretService* o) : owner(o) {}

  SecretService* owner;
  GMainContext* context = g_main_context_new();
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
  std::vector<GDBusMethodInvocation*> held;  // never answered
  std::atomic<bool> stop{false};

  ~Service() {
    for (auto* invocation : held) g_object_unref(invocation);
    // The connection stays null when connecting to the bus failed.
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_dbus_node_info_unref(info);
    g_main_context_unref(context);
  }

  // The Locked property, the search result and the unlock reply all ask this, so they agree about
  // the item's state.
  bool locked() const { return owner->mode_ == Mode::PromptNeverCompletes; }

  // Builds the GetAll reply, a tuple around a dictionary. Interfaces other than the service and
  // the item get an empty dictionary. The result is floating and is consumed by the reply call.
  GVariant* properties(const char* interface) {
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
    if (std::strcmp(interface, "org.freedesktop.Secret.Service") == 0) {
      const char* collections[] = {kCollectionPath};
      g_variant_builder_add(&all, "{sv}", "Collections", g_variant_new_objv(collections, 1));
    } else if (std::strcmp(interface, "org.freedesktop.Secret.Item") == 0) {
      GVariantBuilder attributes;
      g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
      g_variant_builder_add(&attributes, "{ss}", "service", "fake");
      g_variant_builder_add(&all, "{sv}", "Locked", g_variant_new_boolean(locked()));
      g_variant_builder_add(&all, "{sv}", "Attributes", g_variant_builder_end(&attributes));
      g_variant_builder_add(&all, "{sv}", "Label", g_variant_new_string("item"));
      g_variant_builder_add(&all, "{sv}", "Created", g_variant_new_uint64(0));
      g_variant_builder_add(&all, "{sv}", "Modified", g_variant_new_uint64(0));
    }
    return g_variant_new("(@a{sv})", g_variant_builder_end(&all));
  }

  // Sends one reply for the call and thereby gives up the invocation, so each branch must return
  // right after replying. Whatever matches no branch, including Properties methods other than
  // GetAll, reaches the UnknownMethod error at the end.
  void answer(GDBusMethodInvocation* invocation, const char* interface, const char* method,
              GVariant* args) {
    const char* items[] = {kItemPath};
    if (std::strcmp(interface, "org.freedesktop.DBus.Properties") == 0) {
      if (std::strcmp(method, "GetAll") == 0) {
        const char* which = nullptr;
        // The & in the format borrows the string from args instead of copying it, so it must not
        // be freed or used after args is gone.
        g_variant_get(args, "(&s)", &which);
        return g_dbus_method_invocation_return_value(invocation, properties(which));
      }
    } else if (std::strcmp(method, "OpenSession") == 0) {
      const char* algorithm = nullptr;
      g_variant_get(args, "(&sv)", &algorithm, nullptr);
      // A client that first proposes an encrypted session gets this error and has to fall back to
      // plain.
      if (std::strcmp(algorithm, "plain") != 0) {
        return g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.NotSupported", "plain only");
      }
      return g_dbus_method_invocation_return_value(
          invocation,
          g_variant_new("(@vo)", g_variant_new_variant(g_variant_new_string("")), kSessionPath));
    } else if (std::strcmp(method, "SearchItems") == 0) {
      // The reply lists unlocked items first and locked ones second. The single item moves between
      // the two arrays, and the other is built with length 0.
      auto* found = g_variant_new_objv(items, 1);
      auto* none = g_variant_new_objv(items, 0);
      return g_dbus_method_invocation_return_value(
          invocation, locked() ? g_variant_new("(@ao@ao)", none, found)
                               : g_variant_new("(@ao@ao)", found, none));
    } else if (std::strcmp(method, "Unlock") == 0) {
      // A locked item yields an empty list and a prompt to run; otherwise the item is returned as
      // unlocked, with the path "/" meaning that no prompt is needed.
      if (locked()) {
        return g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(@aoo)", g_variant_new_objv(items, 0), kPromptPath));
      }
      return g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@aoo)", g_variant_new_objv(items, 1), "/"));
    } else if (std::strcmp(method, "GetSecret") == 0) {
      return g_dbus_method_invocation_return_value(invocation,
                                                   g_variant_new("(@(oayays))", secret_struct()));
    } else if (std::strcmp(method, "GetSecrets") == 0) {
      // The reply holds the one item whatever paths were asked for.
      GVariantBuilder secrets;
      g_variant_builder_init(&secrets, G_VARIANT_TYPE("a{o(oayays)}"));
      g_variant_builder_add(&secrets, "{o@(oayays)}", kItemPath, secret_struct());
      return g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&secrets)));
    } else if (std::strcmp(method, "Prompt") == 0 || std::strcmp(method, "Dismiss") == 0 ||
               std::strcmp(method, "Close") == 0) {
      // A prompt is shown and dismissed, but never says it completed.
      return g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "not in this fake");
  }

  // Runs on the fake's thread for calls on all registered objects. The name is recorded before the
  // mode is looked at, so tests can wait for a call that is never answered, and a waiter may wake
  // before the reply has been sent.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                      const gchar* method, GVariant* args, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* self = static_cast<Service*>(data);
    {
      std::lock_guard lock(self->owner->mutex_);
      self->owner->calls_.push_back(method);
      self->owner->called_.notify_all();
    }
    const Mode mode = self->owner->mode_;
    // Returning without a reply leaves the caller waiting until its own timeout.
    if (mode == Mode::Silent) {
      self->held.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
      return;
    }
    // Just the search is delayed, and by a timer rather than a sleep, so the loop goes on
    // answering other calls in the meantime.
    if (mode == Mode::Late && std::strcmp(method, "SearchItems") == 0) {
      struct Later {
        Service* self;
        GDBusMethodInvocation* invocation;
        GVariant* args;
      };
      // The timer fires after this callback has returned, so the call and its arguments need
      // references of their own. Replying consumes one reference to the invocation; the extra one
      // is dropped when the timer is destroyed.
      auto* later =
          new Later{self, G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)), g_variant_ref(args)};
      GSource* timer = g_timeout_source_new(static_cast<guint>(self->owner->delay_.count()));
      g_source_set_callback(
          timer,
          [](gpointer data) -> gboolean {
            auto* l = static_cast<Later*>(data);
            l->self->answer(l->invocation, "org.freedesktop.Secret.Service", "SearchItems",
                            l->args);
            return G_SOURCE_REMOVE;
          },
          later,
          [](gpointer data) {
            auto* l = static_cast<Later*>(data);
            g_object_unref(l->invocation);
            g_variant_unref(l->args);
            delete l;
          });
      // Attaching to the fake's own context makes the timer fire on this thread. The context then
      // holds its own reference, so the local one can go.
      g_source_attach(timer, self->context);
      g_source_unref(timer);
      return;
    }
    self->answer(invocation, interface, method, args);
  }
};

// Failure does not throw: any step that goes wrong leaves running() false, which callers need to
// check before using the address. The constructor can block for a while, as it waits for the
// daemon's address and then up to 20 seconds for the name.
SecretService::SecretService(Mode mode, std::chrono::milliseconds delay)
    : mode_(mode), delay_(delay) {
  int out[2];
  // Both ends close on exec by default; the child clears the flag on the write end alone, because
  // the daemon must inherit that descriptor under the number given in --print-address.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  // These strings are built before the fork so that the child allocates nothing, and they must
  // outlive argv, which points into them.
  const std::string config = "--config-file=" + write_config(dir_);
  const std::string print = "--print-address=" + std::to_string(out[1]);
  const char* argv[] = {"dbus-daemon", config.c_str(), "--nofork", print.c_str(), nullptr};
  const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  daemon_ = ::fork();
  if (daemon_ == 0) {
    // The bus ends with whoever made it, even one ended by a signal.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(quiet, STDERR_FILENO);
    ::fcntl(out[1], F_SETFD, 0);
    ::execv("/usr/bin/dbus-daemon", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(quiet);
  ::close(out[1]);
  if (daemon_ < 0) {
    ::close(out[0]);
    return;
  }
  // The daemon prints its address once it listens.
  std::string line;
  // The 20 seconds apply to each byte, not to the whole line. The parent has closed its write end,
  // so a daemon that exits early produces an end of file here instead of a full wait.
  pollfd ready{out[0], POLLIN, 0};
  char c = 0;
  while (::poll(&ready, 1, 20000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  // No thread exists yet at this point; the destructor skips the service and just ends the daemon.
  if (line.empty()) return;
  address_ = line;

  // Must be set before the thread starts, because serve() dereferences it at once.
  service_ = new Service(this);
  thread_ = std::thread([this] { serve(); });
  std::unique_lock lock(mutex_);
  // The predicate is checked under the lock, so a result published before this wait begins is not
  // missed.
  called_.wait_for(lock, std::chrono::seconds(20), [&] { return settled_; });
}

void SecretService::serve() {
  Service& s = *service_;
  // Objects deliver their calls to the context that is the thread's default when they are
  // registered. Without this push, calls would go to the global context, which this thread does
  // not iterate.
  g_main_context_push_thread_default(s.context);
  s.bus = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  bool owned = false;
  if (s.bus) {
    // With no property getter or setter in the table, GDBus passes Properties calls to on_call
    // too, where answer() handles GetAll.
    static const GDBusInterfaceVTable vtable = {Service::on_call, nullptr, nullptr, {}};
    const std::pair<const char*, const char*> objects[] = {
        {kServicePath, "org.freedesktop.Secret.Service"},
        {kItemPath, "org.freedesktop.Secret.Item"},
        {kPromptPath, "org.freedesktop.Secret.Prompt"},
        {kSessionPath, "org.freedesktop.Secret.Session"},
    };
    // The objects are registered before the name is requested, so a client that sees the name
    // appear finds them in place.
    for (const auto& [path, interface] : objects) {
      g_dbus_connection_register_object(s.bus, path,
                                        g_dbus_node_info_lookup_interface(s.info, interface),
                                        &vtable, &s, nullptr, nullptr);
    }
    // Flag 4 asks the bus not to queue the request if the name is taken. Reply code 1 means this
    // connection is now the primary owner; another code or a failed call counts as not running.
    GVariant* reply = g_dbus_connection_call_sync(
        s.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", kName, 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, nullptr);
    if (reply) {
      guint32 code = 0;
      g_variant_get(reply, "(u)", &code);
      owned = code == 1;
      g_variant_unref(reply);
    }
  }
  {
    // Published on failure as well, or the constructor would sit out its whole timeout.
    std::lock_guard lock(mutex_);
    running_ = owned;
    settled_ = true;
    called_.notify_all();
  }
  while (!s.stop.load()) g_main_context_iteration(s.context, TRUE);
  g_main_context_pop_thread_default(s.context);
}

SecretService::~SecretService() {
  if (service_) {
    // The flag is set before the wakeup, so a loop blocked in its iteration sees it on return. The
    // thread is joined before the service it uses is deleted, and the bus goes last.
    service_->stop = true;
    g_main_context_wakeup(service_->context);
    if (thread_.joinable()) thread_.join();
    delete service_;
  }
  kill_bus();
}

// Can be called repeatedly: the id is reset after the daemon is reaped, so the destructor won't
// signal a process that has since received the same id. The guard also matters because kill() with
// -1 addresses every process it may signal.
void SecretService::kill_bus() {
  if (daemon_ <= 0) return;
  ::kill(daemon_, SIGKILL);
  ::waitpid(daemon_, nullptr, 0);
  daemon_ = -1;
}

// Counts calls since the start, not since this wait began. If a method was already called twice,
// asking for 3 waits for one more and asking for 2 returns at once. Returns false when the limit
// passes first.
bool SecretService::wait_for_calls(const std::string& method, std::size_t times,
                                   std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return called_.wait_for(lock, limit, [&] {
    return static_cast<std::size_t>(std::count(calls_.begin(), calls_.end(), method)) >= times;
  });
}

std::vector<std::string> SecretService::calls() const {
  // The copy is made under the lock because the bus thread may be appending.
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace fakes
