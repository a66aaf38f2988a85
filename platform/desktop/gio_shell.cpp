// Default programs through GIO (GLib 2.74): the desktop's MIME database and the
// mimeapps.list files of the XDG base directories. Depends on gio-2.0 and
// gio-unix-2.0, and on the shared-mime-info package at run time (without it a .html
// file has no content type and so no program). It cannot start programs that are
// only D-Bus activatable, and it knows nothing of a desktop's own settings that are
// not written to mimeapps.list.
#include "platform/desktop/gio_shell.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cstring>

namespace plat::desktop {
namespace {

std::string uri_scheme(const std::string& uri) {
  size_t colon = uri.find(':');
  return colon == std::string::npos ? std::string() : uri.substr(0, colon);
}

// Runs in the started program's process before it is executed.
void enter_folder(gpointer folder) {
  if (folder && chdir(static_cast<const char*>(folder)) != 0) {
    // Stays in the current folder.
  }
}

}  // namespace

std::string program_for_file(const std::string& path) {
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
  if (!type) return "";
  std::string program;
  if (GAppInfo* app = g_app_info_get_default_for_type(type, FALSE)) {
    if (const char* exe = g_app_info_get_executable(app)) {
      // A bare name is looked up in PATH, as the desktop would.
      if (gchar* full = g_find_program_in_path(exe)) {
        program = full;
        g_free(full);
      }
    }
    g_object_unref(app);
  }
  g_free(type);
  return program;
}

bool start_detached(const std::string& program, const std::string& arg) {
  if (program.empty()) return false;
  gchar* argv[] = {const_cast<gchar*>(program.c_str()), const_cast<gchar*>(arg.c_str()), nullptr};
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an intermediate
  // child that it reaps at once: the program is adopted by init, no zombie is left.
  GError* err = nullptr;
  gboolean ok = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr, nullptr, &err);
  if (err) g_error_free(err);
  return ok;
}

bool launch_uri(const std::string& uri, const std::string& working_dir) {
  std::string scheme = uri_scheme(uri);
  if (scheme.empty()) return false;
  GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme.c_str());
  if (!app) return false;
  GAppLaunchContext* ctx = g_app_launch_context_new();
  GList uris{};
  uris.data = const_cast<char*>(uri.c_str());
  GError* err = nullptr;
  gboolean ok = FALSE;
  if (G_IS_DESKTOP_APP_INFO(app)) {
    // The handler starts in the given folder; GLib reaps it (see start_detached).
    ok = g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(app), &uris, ctx, G_SPAWN_SEARCH_PATH,
                                                    enter_folder, const_cast<char*>(working_dir.c_str()), nullptr,
                                                    nullptr, &err);
  } else {
    ok = g_app_info_launch_uris(app, &uris, ctx, &err);
  }
  if (err) g_error_free(err);
  g_object_unref(ctx);
  g_object_unref(app);
  return ok;
}

}  // namespace plat::desktop
