// Default programs through GIO (GLib 2.74): the desktop's MIME database and the
// mimeapps.list files of the XDG base directories. Depends on gio-2.0 and
// gio-unix-2.0, and on the shared-mime-info package at run time (without it a .html
// file has no content type and so no program). A program is started the way the
// desktop starts it: GIO expands its entry's Exec line (`env VAR=x ...`, `sh -c ...`,
// `flatpak run ...`) with the address as the one URI, and no shell sees the address.
// It cannot start programs that are only D-Bus activatable, and it knows nothing of
// a desktop's own settings that are not written to mimeapps.list.
#include "platform/desktop/gio_shell.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

namespace plat::desktop {
namespace {

// Runs in the started program's process before it is executed.
void enter_folder(gpointer folder) {
  if (folder && chdir(static_cast<const char*>(folder)) != 0) {
    // Stays in the current folder.
  }
}

// Starts `app` on the single URI `uri`, in `folder` when one is given, with its
// standard input from /dev/null and no other descriptor of ours. False when the
// entry takes no URI at all (GIO would drop the address and still report success)
// or the program cannot be started.
bool launch_with_uri(GDesktopAppInfo* app, const std::string& uri, const char* folder) {
  if (!g_app_info_supports_uris(G_APP_INFO(app))) return false;
  GAppLaunchContext* ctx = g_app_launch_context_new();
  GList uris{};
  uris.data = const_cast<char*>(uri.c_str());
  GError* err = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an intermediate
  // child that it reaps at once: the program is adopted by init, no zombie is left.
  gboolean ok = g_desktop_app_info_launch_uris_as_manager(
      app, &uris, ctx, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL), folder ? enter_folder : nullptr,
      const_cast<char*>(folder), nullptr, nullptr, &err);
  if (err) g_error_free(err);
  g_object_unref(ctx);
  return ok;
}

}  // namespace

std::string program_for_file(const std::string& path) {
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
  if (!type) return "";
  std::string program;
  if (GAppInfo* app = g_app_info_get_default_for_type(type, FALSE)) {
    if (G_IS_DESKTOP_APP_INFO(app))
      if (const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app))) program = file;
    g_object_unref(app);
  }
  g_free(type);
  return program;
}

bool start_program(const std::string& program, const std::string& uri) {
  if (program.empty()) return false;
  GDesktopAppInfo* app = g_desktop_app_info_new_from_filename(program.c_str());
  if (!app) return false;
  bool ok = launch_with_uri(app, uri, nullptr);
  g_object_unref(app);
  return ok;
}

bool launch_uri(const std::string& uri, const std::string& working_dir) {
  size_t colon = uri.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  GAppInfo* app = g_app_info_get_default_for_uri_scheme(uri.substr(0, colon).c_str());
  if (!app) return false;
  bool ok = G_IS_DESKTOP_APP_INFO(app) && launch_with_uri(G_DESKTOP_APP_INFO(app), uri, working_dir.c_str());
  g_object_unref(app);
  return ok;
}

}  // namespace plat::desktop
