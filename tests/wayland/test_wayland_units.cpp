// The Wayland route's parts that need no compositor: the choice of route, the cut
// of the covered output out of a picture of every output, and the portal capture
// against a portal of the test's own on a private D-Bus session bus (dbus-daemon),
// which answers the way the case asks: with an RGB or RGBA file, refused, failed,
// never, from a path of its own, or with its signal before its reply.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "platform/desktop/portal_capture.h"
#include "platform/desktop/session_route.h"
#include "platform/desktop/wayland_screen.h"
#include "platform/image_io.h"
#include "tests/support/run_scene.h"

namespace {

using plat::desktop::Route;

// ---- the route -------------------------------------------------------------------

struct RouteCase {
  const char* name;
  std::map<std::string, std::string> env;
  bool ok;
  Route route;
  const char* error_names;  // what a refusal must mention
};
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class Routes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(Routes, FollowTheSessionUnlessSdlIsTold) {
  const RouteCase c = GetParam();
  Route got = Route::x11;
  std::string error;
  bool ok = plat::desktop::choose_route(
      [&](const char* n) -> const char* {
        auto it = c.env.find(n);
        return it == c.env.end() ? nullptr : it->second.c_str();
      },
      got, error);
  ASSERT_EQ(ok, c.ok) << error;
  if (ok)
    EXPECT_EQ(plat::desktop::route_name(got), plat::desktop::route_name(c.route));
  else
    EXPECT_NE(error.find(c.error_names), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Routes,
    ::testing::Values(
        RouteCase{"X11Session", {{"DISPLAY", ":0"}}, true, Route::x11, ""},
        RouteCase{"WaylandSession", {{"WAYLAND_DISPLAY", "wayland-0"}}, true, Route::wayland, ""},
        RouteCase{"WaylandWithXWayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, true, Route::wayland,
                  ""},
        RouteCase{"SdlAsksForX11", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"SDL_VIDEODRIVER", "x11"}},
                  true, Route::x11, ""},
        RouteCase{"SdlAsksForWaylandFirst",
                  {{"WAYLAND_DISPLAY", "w"}, {"DISPLAY", ":0"}, {"SDL_VIDEODRIVER", " Wayland,x11"}}, true,
                  Route::wayland, ""},
        RouteCase{"OtherSdlDriverFollowsTheSession",
                  {{"WAYLAND_DISPLAY", "w"}, {"SDL_VIDEODRIVER", "offscreen"}}, true, Route::wayland, ""},
        RouteCase{"EmptyWaylandDisplayIsNone", {{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":1"}}, true, Route::x11, ""},
        RouteCase{"NoDisplayAtAll", {}, false, Route::x11, "DISPLAY"},
        RouteCase{"SdlAsksForX11WithoutOne", {{"WAYLAND_DISPLAY", "w"}, {"SDL_VIDEODRIVER", "x11"}}, false, Route::x11,
                  "DISPLAY"},
        RouteCase{"SdlAsksForWaylandWithoutOne", {{"DISPLAY", ":0"}, {"SDL_VIDEODRIVER", "wayland"}}, false,
                  Route::x11, "WAYLAND_DISPLAY"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the covered output -------------------------------------------------------------

// Every pixel says where it is: x in the red and green bytes, y in blue and the top.
plat::Bitmap numbered(int w, int h) {
  plat::Bitmap b;
  b.width = w;
  b.height = h;
  b.stride = w * 4;
  b.pixels.resize(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.row(y)[x] = uint32_t(x) << 12 | uint32_t(y);
  return b;
}

struct CutCase {
  const char* name;
  std::vector<plat::desktop::Monitor> outputs;
  int shot_w, shot_h;
  int scale;  // picture pixels per output pixel
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }
class Cuts : public ::testing::TestWithParam<CutCase> {};

TEST_P(Cuts, ShowTheFirstOutputAtItsSize) {
  const CutCase c = GetParam();
  plat::Bitmap shot = numbered(c.shot_w, c.shot_h), out;
  plat::desktop::cut_output(shot, c.outputs, out);
  const auto& first = c.outputs.front();
  ASSERT_EQ(out.width, first.width);
  ASSERT_EQ(out.height, first.height);
  int l = 0, t = 0;
  for (const auto& m : c.outputs) {
    l = std::min(l, m.x);
    t = std::min(t, m.y);
  }
  for (int y : {0, first.height / 2, first.height - 1})
    for (int x : {0, first.width / 3, first.width - 1})
      EXPECT_EQ(out.row(y)[x], shot.row((first.y - t + y) * c.scale)[(first.x - l + x) * c.scale])
          << "at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Cuts,
    ::testing::Values(CutCase{"OneOutput", {{0, 0, 640, 480}}, 640, 480, 1},
                      CutCase{"FirstOnTheRight", {{640, 0, 800, 600}, {0, 0, 640, 480}}, 1440, 600, 1},
                      CutCase{"FirstLeftOfTheOrigin", {{-800, 100, 800, 600}, {0, 0, 640, 480}}, 1440, 700, 1},
                      CutCase{"ScaledTwice", {{320, 0, 320, 240}, {0, 0, 320, 240}}, 1280, 480, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the portal capture -----------------------------------------------------------------

enum class Answer { rgb, rgba, refused, failed, never, own_path, signal_first, old_file };

const char* kPortalXml =
    "<node><interface name='org.freedesktop.portal.Screenshot'>"
    "<method name='Screenshot'><arg type='s' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='o' direction='out'/></method></interface>"
    "<interface name='org.freedesktop.portal.Request'><method name='Close'/></interface></node>";

// A portal on its own connection and thread, answering the way `answer` says.
class FakePortal {
 public:
  FakePortal(const std::string& address, const std::string& dir, Answer answer)
      : address_(address), dir_(dir), answer_(answer) {
    thread_ = std::thread([this] { run(); });
    for (int i = 0; i < 500 && !ready_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~FakePortal() {
    stop_ = true;
    if (ctx_) g_main_context_wakeup(ctx_);
    thread_.join();
  }
  bool ready() const { return ready_; }
  std::string file() const { return dir_ + "/shot.png"; }
  std::atomic<bool> interactive{true}, had_token{false}, closed{false};

 private:
  void run() {
    ctx_ = g_main_context_new();
    g_main_context_push_thread_default(ctx_);
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kPortalXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakePortal::on_call, nullptr, nullptr, {}};
    if (c && node) {
      g_dbus_connection_register_object(c, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      close_iface_ = node->interfaces[1];
      GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      if (r) {
        g_variant_unref(r);
        ready_ = true;
      }
    }
    while (!stop_) g_main_context_iteration(ctx_, TRUE);
    if (c) {
      g_dbus_connection_close_sync(c, nullptr, nullptr);
      g_object_unref(c);
    }
    if (node) g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }

  static void on_call(GDBusConnection* c, const gchar* sender, const gchar* path, const gchar* iface,
                      const gchar* method, GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
    auto* self = static_cast<FakePortal*>(data);
    if (std::string(method) == "Close") {
      self->closed = true;
      g_dbus_method_invocation_return_value(inv, nullptr);
      return;
    }
    (void)path;
    (void)iface;
    GVariant* opts = nullptr;
    const gchar* parent = nullptr;
    g_variant_get(params, "(&s@a{sv})", &parent, &opts);
    gboolean interactive = TRUE;
    g_variant_lookup(opts, "interactive", "b", &interactive);
    self->interactive = interactive;
    const gchar* token = nullptr;
    std::string tok = "t";
    if (g_variant_lookup(opts, "handle_token", "&s", &token) && token) {
      self->had_token = true;
      tok = token;
    }
    g_variant_unref(opts);
    std::string who = sender + 1;
    for (char& ch : who)
      if (ch == '.') ch = '_';
    std::string req = "/org/freedesktop/portal/desktop/request/" + who + "/" + tok;
    if (self->answer_ == Answer::own_path) req = "/org/freedesktop/portal/desktop/request/" + who + "/own1";
    // The request object, so that Close can be called on it.
    static const GDBusInterfaceVTable close_vtable = {&FakePortal::on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(c, req.c_str(), self->close_iface_, &close_vtable, self, nullptr, nullptr);

    guint32 code = 0;
    if (self->answer_ == Answer::refused) code = 1;
    if (self->answer_ == Answer::failed) code = 2;
    if (code == 0 && self->answer_ != Answer::never) {
      plat::Bitmap pic = numbered(64, 48);
      plat::save_png_file(self->file(), pic, true);
      if (self->answer_ == Answer::rgba) self->to_rgba(self->file());  // opaque RGBA, as some portals write
      if (self->answer_ == Answer::old_file) {
        struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        utimensat(AT_FDCWD, self->file().c_str(), old, 0);
      }
    }
    GVariantBuilder res;
    g_variant_builder_init(&res, G_VARIANT_TYPE_VARDICT);
    if (code == 0) {
      gchar* uri = g_filename_to_uri(self->file().c_str(), nullptr, nullptr);
      g_variant_builder_add(&res, "{sv}", "uri", g_variant_new_string(uri));
      g_free(uri);
    }
    GVariant* signal = g_variant_new("(ua{sv})", code, &res);
    g_variant_ref_sink(signal);
    auto emit = [&] {
      g_dbus_connection_emit_signal(c, sender, req.c_str(), "org.freedesktop.portal.Request", "Response", signal,
                                    nullptr);
    };
    if (self->answer_ == Answer::signal_first) emit();
    g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", req.c_str()));
    if (self->answer_ != Answer::signal_first && self->answer_ != Answer::never) emit();
    g_variant_unref(signal);
  }

  // Rewrites the file as 8-bit RGBA through libpng's simplified interface.
  void to_rgba(const std::string& path) {
    plat::Bitmap b;
    std::string err;
    plat::load_png_file(path, b, err);
    std::vector<uint8_t> rgba;
    for (uint32_t p : b.pixels) {
      rgba.push_back(uint8_t(p >> 16));
      rgba.push_back(uint8_t(p >> 8));
      rgba.push_back(uint8_t(p));
      rgba.push_back(255);
    }
    write_rgba_png(path, b.width, b.height, rgba);
  }
  static void write_rgba_png(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba);

  std::string address_, dir_;
  Answer answer_;
  std::thread thread_;
  GMainContext* ctx_ = nullptr;
  GDBusInterfaceInfo* close_iface_ = nullptr;
  std::atomic<bool> ready_{false}, stop_{false};
};

}  // namespace

#include <png.h>

namespace {

void FakePortal::write_rgba_png(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(w);
  img.height = png_uint_32(h);
  img.format = PNG_FORMAT_RGBA;
  png_image_write_to_file(&img, path.c_str(), 0, rgba.data(), 0, nullptr);
}

// A private session bus for one test, at a path of its own.
class Bus {
 public:
  explicit Bus(const std::string& dir) : dir_(dir) {
    address_ = "unix:path=" + dir + "/bus";
    std::string conf = dir + "/bus.conf";
    FILE* f = std::fopen(conf.c_str(), "w");
    std::fprintf(f,
                 "<busconfig><type>session</type><listen>%s</listen><auth>EXTERNAL</auth>"
                 "<policy context='default'><allow send_destination='*' eavesdrop='true'/>"
                 "<allow eavesdrop='true'/><allow own='*'/></policy></busconfig>",
                 address_.c_str());
    std::fclose(f);
    pid_ = fork();
    if (pid_ == 0) {
      freopen("/dev/null", "w", stderr);  // its notes on fd limits and the like
      execlp("dbus-daemon", "dbus-daemon", "--nofork", "--nosyslog", ("--config-file=" + conf).c_str(), nullptr);
      _exit(127);
    }
    struct stat st;
    for (int i = 0; i < 400 && stat((dir + "/bus").c_str(), &st) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~Bus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  std::string dir_, address_;
  pid_t pid_ = -1;
};

bool have_dbus_daemon() { return std::system("command -v dbus-daemon >/dev/null 2>&1") == 0; }

struct PortalCase {
  const char* name;
  Answer answer;
  bool ok;
  bool file_removed;
  const char* why;  // what the reason names when it fails
};
void PrintTo(const PortalCase& c, std::ostream* os) { *os << c.name; }
class Portal : public ::testing::TestWithParam<PortalCase> {};

TEST_P(Portal, AnswersAreTakenAndTheFileRemoved) {
  const PortalCase c = GetParam();
  if (!have_dbus_daemon()) GTEST_SKIP() << "dbus-daemon is not installed";
  const std::string dir = stage_test::temp_dir();
  Bus bus(dir);
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  FakePortal portal(bus.address(), dir, c.answer);
  ASSERT_TRUE(portal.ready());
  plat::Bitmap pic;
  std::string why;
  const int wait_ms = c.answer == Answer::never ? 400 : 5000;
  auto t0 = std::chrono::steady_clock::now();
  bool ok = plat::desktop::portal_screenshot(pic, wait_ms, why);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(ok, c.ok) << why;
  EXPECT_FALSE(portal.interactive) << "the request asked for the portal's dialog";
  EXPECT_TRUE(portal.had_token) << "no handle_token of our own";
  if (ok) {
    ASSERT_EQ(pic.width, 64);
    ASSERT_EQ(pic.height, 48);
    EXPECT_EQ(pic.row(47)[63], numbered(64, 48).row(47)[63]);
    EXPECT_EQ(pic.row(5)[9], numbered(64, 48).row(5)[9]);
  } else {
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
  struct stat st;
  EXPECT_EQ(stat(portal.file().c_str(), &st) != 0, c.file_removed);
  if (c.answer == Answer::never) {
    EXPECT_LT(took, 2000) << "the wait was not bounded";
    for (int i = 0; i < 100 && !portal.closed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(portal.closed) << "the unanswered request was not withdrawn";
  }
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (!HasFailure()) std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Portal,
    ::testing::Values(PortalCase{"RgbFile", Answer::rgb, true, true, ""},
                      PortalCase{"RgbaFile", Answer::rgba, true, true, ""},
                      PortalCase{"SignalBeforeReply", Answer::signal_first, true, true, ""},
                      PortalCase{"PathOfThePortalsOwn", Answer::own_path, true, true, ""},
                      PortalCase{"OlderFileIsLeftAlone", Answer::old_file, true, false, ""},
                      PortalCase{"Refused", Answer::refused, false, true, "not allowed"},
                      PortalCase{"Failed", Answer::failed, false, true, "could not"},
                      PortalCase{"NoAnswer", Answer::never, false, true, "did not answer"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortalAbsent, SaysSoAtOnce) {
  if (!have_dbus_daemon()) GTEST_SKIP() << "dbus-daemon is not installed";
  const std::string dir = stage_test::temp_dir();
  {
    Bus bus(dir);
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    plat::Bitmap pic;
    std::string why;
    EXPECT_FALSE(plat::desktop::portal_screenshot(pic, 5000, why));
    EXPECT_NE(why.find("no desktop portal"), std::string::npos) << why;
  }
  // No bus at all.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir + "/none").c_str(), 1);
  plat::Bitmap pic;
  std::string why;
  EXPECT_FALSE(plat::desktop::portal_screenshot(pic, 5000, why));
  EXPECT_NE(why.find("session bus"), std::string::npos) << why;
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  std::filesystem::remove_all(dir);
}

}  // namespace
