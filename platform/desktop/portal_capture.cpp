// The desktop portal's screenshot through GDBus (GLib 2.74). Depends on gio-2.0 and
// on libpng (through the layer's PNG reader). It cannot choose what the portal
// shows: the picture holds every output, and whatever the portal's own backend
// (xdg-desktop-portal-wlr, -gnome, -kde) puts in it. A portal that asks the user
// the first time (GNOME does) is answered by the user within the wait, or the
// request is withdrawn.
//
// The exchange: the portal answers the call at once with a request object and
// later sends that object's Response signal with the file's address. The signal
// goes to the caller's connection only, and may come before the call's reply, so
// it is subscribed first, on the path made from a token of our own.
#include "platform/desktop/portal_capture.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>

#include "platform/image_io.h"

namespace plat::desktop {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenshotIface = "org.freedesktop.portal.Screenshot";
constexpr const char* kRequestIface = "org.freedesktop.portal.Request";

// The session bus's address as the environment gives it. GLib's own lookup would
// fall back to starting a bus through X11 (dbus-launch): a program that only wants
// a picture starts no bus.
std::string session_bus_address() {
  const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (a && *a) return a;
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  if (!run || !*run) return "";
  std::string path = std::string(run) + "/bus";
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return "";
  return "unix:path=" + path;
}

// The portal's request path for our connection and token: the unique name without
// its ':' and with '.' as '_'.
std::string request_path(const char* unique_name, const std::string& token) {
  std::string sender = unique_name ? unique_name : "";
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

struct Wait {
  std::string path, returned;  // ours, and the one the portal's reply named
  bool answered = false;
  bool timed_out = false;
  guint32 code = 2;
  std::string uri;
};

// Runs only while portal_screenshot() iterates its context, so after the call's
// reply: the path that the reply named is known by then.
void on_response(GDBusConnection*, const gchar*, const gchar* object_path, const gchar*, const gchar*,
                 GVariant* params, gpointer data) {
  auto* w = static_cast<Wait*>(data);
  if (w->answered || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
  if (!object_path || (w->path != object_path && w->returned != object_path)) return;
  GVariant* results = nullptr;
  g_variant_get(params, "(u@a{sv})", &w->code, &results);
  const gchar* uri = nullptr;
  if (results && g_variant_lookup(results, "uri", "&s", &uri) && uri) w->uri = uri;
  if (results) g_variant_unref(results);
  w->answered = true;
}

gboolean on_timeout(gpointer data) {
  static_cast<Wait*>(data)->timed_out = true;
  return G_SOURCE_REMOVE;
}

std::string call_error(GError* err, int wait_ms) {
  if (g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
      g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_EXEC_FAILED) ||
      g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED))
    return "no desktop portal on the session bus";
  if (g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
      g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
      g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT))
    return "the desktop portal offers no screenshots";
  if (g_error_matches(err, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) || g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
      g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY))
    return "the desktop portal did not answer within " + std::to_string(wait_ms) + " ms";
  return std::string("the desktop portal failed: ") + (err && err->message ? err->message : "unknown error");
}

int64_t now_ms() { return g_get_monotonic_time() / 1000; }

// Reads the portal's file and removes it: the portal made it for this request
// (GNOME keeps each one in the user's pictures folder). A file older than the
// request was not made for it and is left alone.
bool take_file(const std::string& uri, time_t asked_at, Bitmap& out, std::string& why) {
  gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
  if (!path) {
    why = "the desktop portal gave an address that is not a local file: " + uri;
    return false;
  }
  std::string error;
  bool ok = load_png_file(path, out, error);
  if (!ok) why = "the desktop portal's picture cannot be read: " + error;
  struct stat st;
  if (lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime + 1 >= asked_at) g_unlink(path);
  g_free(path);
  return ok;
}

}  // namespace

bool portal_screenshot(Bitmap& out, int wait_ms, std::string& why) {
  const std::string address = session_bus_address();
  if (address.empty()) {
    why = "no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
    return false;
  }
  const int64_t deadline = now_ms() + wait_ms;
  const time_t asked_at = std::time(nullptr);

  // A connection and a main context of our own: the Response signal is dispatched
  // here only, while this function waits for it, and nothing stays behind.
  GMainContext* ctx = g_main_context_new();
  g_main_context_push_thread_default(ctx);
  GError* err = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  bool ok = false;
  if (!bus) {
    why = std::string("cannot reach the D-Bus session bus: ") + (err ? err->message : "unknown error");
  } else {
    static std::atomic<int> requests{0};
    const std::string token = "stage_" + std::to_string(getpid()) + "_" + std::to_string(++requests);
    Wait w;
    w.path = request_path(g_dbus_connection_get_unique_name(bus), token);
    // Any request's Response to this connection: portals before version 0.9 make
    // the path themselves and may answer before a subscription to it could be made.
    // The callback keeps to our two paths.
    guint sub = g_dbus_connection_signal_subscribe(bus, nullptr, kRequestIface, "Response", nullptr, nullptr,
                                                   G_DBUS_SIGNAL_FLAGS_NONE, on_response, &w, nullptr);
    GVariantBuilder opts;
    g_variant_builder_init(&opts, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&opts, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&opts, "{sv}", "interactive", g_variant_new_boolean(FALSE));
    GVariant* reply = g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, kScreenshotIface, "Screenshot",
                                                  g_variant_new("(sa{sv})", "", &opts), G_VARIANT_TYPE("(o)"),
                                                  G_DBUS_CALL_FLAGS_NONE, std::max(1, int(deadline - now_ms())),
                                                  nullptr, &err);
    if (!reply) {
      why = call_error(err, wait_ms);
    } else {
      const gchar* handle = nullptr;
      g_variant_get(reply, "(&o)", &handle);
      w.returned = handle ? handle : "";
      g_variant_unref(reply);
      GSource* timer = g_timeout_source_new(guint(std::max<int64_t>(0, deadline - now_ms())));
      g_source_set_callback(timer, on_timeout, &w, nullptr);
      g_source_attach(timer, ctx);
      while (!w.answered && !w.timed_out) g_main_context_iteration(ctx, TRUE);
      g_source_destroy(timer);
      g_source_unref(timer);
      if (!w.answered) {
        // Withdrawn, so that a dialog the portal may show goes away with it.
        const std::string& request = w.returned.empty() ? w.path : w.returned;
        g_dbus_connection_call_sync(bus, kPortalName, request.c_str(), kRequestIface, "Close", nullptr, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 200, nullptr, nullptr);
        why = "the desktop portal did not answer within " + std::to_string(wait_ms) + " ms";
      } else if (w.code == 1) {
        why = "the screenshot was not allowed (the portal's request was refused)";
      } else if (w.code != 0) {
        why = "the desktop portal could not take the screenshot";
      } else if (w.uri.empty()) {
        why = "the desktop portal answered without a picture";
      } else {
        ok = take_file(w.uri, asked_at, out, why);
      }
    }
    g_dbus_connection_signal_unsubscribe(bus, sub);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  if (err) g_error_free(err);
  // Whatever GDBus still has queued for this context (its closing) is let run out.
  while (g_main_context_iteration(ctx, FALSE)) {
  }
  g_main_context_pop_thread_default(ctx);
  g_main_context_unref(ctx);
  return ok;
}

}  // namespace plat::desktop
