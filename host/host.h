// The stage host: program entry, stage window, frame clock, renderer, sprite masks,
// sounds and link-out, shared by the three programs. Each program supplies its
// settings (g_stage_settings) and the scene hooks below.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/draw.h"
#include "platform/system.h"
#include "platform/window.h"

using plat::ColorRef;
using plat::Dc;
using plat::Bitmap;

// ---- per-program settings ------------------------------------------------------

struct StageSettings {
  int icon_id;            // ICON resource
  int menu_id;            // MENU resource
  bool clock_renders;     // true: the clock composes every frame, blocking loop;
                          // false: the clock ticks, the polling loop renders
  int page_timer_id;      // its delay is armed by the scene
  const char* page_name;  // "lsd.html", ...
  bool black_brush;       // select a black brush into the back buffer at creation
};
extern const StageSettings g_stage_settings;  // defined by each program

// ---- host state ----------------------------------------------------------------

extern const plat::Module* g_instance;
extern plat::Window* g_stage_wnd;
extern int32_t g_cx, g_cy;
extern plat::Cursor* g_hand_cursor;
extern plat::Cursor* g_arrow_cursor;
extern Dc* g_backdrop_dc;
extern Dc* g_back_dc;
extern std::atomic<int32_t> g_frame_ready;
extern std::atomic<int32_t> g_frame_delay;

// One lock keeps ticks, composing renders, the scenes' timer handlers, the CD tray
// thread's writes and the mouse hit tests apart. Never held across a wait, but for
// wait_screen_copies, whose thread takes no lock.
extern std::mutex g_scene_lock;

// ---- host operations -------------------------------------------------------------

int stage_main(const plat::Module* instance);
int64_t stage_wnd_proc(plat::Window* window, plat::Msg msg, int64_t wparam, int64_t lparam);
Dc* make_screen_copy(Dc* screen_dc);
// Returns once scene_make_screen_copies has made everything; a scene calls it before
// its first use of them. The copies take no lock, so it may be called under the scene
// lock.
void wait_screen_copies();
void frame_thread(void* param);
// Composes and shows one frame under the scene lock, which it takes itself (whoever
// calls it, the clock or the polling loop, does not hold it); returns false when
// there was nothing new to show.
bool render_frame(plat::Window* window);

// The page address "http://" host "/" page, and the menu's "host/page" text.
const char* page_address();
void open_info_page(const char* address);
void tell_a_friend();

// Sprites and sounds.
Bitmap* make_sprite_mask(Bitmap* sheet, ColorRef key);
// Draws nothing while either context holds its placeholder: a sheet that did not load.
void draw_masked_frame(Dc* dst, int x, int y, int w, int h, Dc* mask_dc, Dc* sheet_dc, int i);

// A sprite sheet and its mask, made once at start; both null when the picture did
// not load.
struct SpriteSheet {
  Bitmap* sheet = nullptr;
  Bitmap* mask = nullptr;
};
// PNG resource `id` decoded and masked with the colour key `key`.
SpriteSheet load_sprite_sheet(int id, ColorRef key);
// One row of a scene's table of sheets: loaded in the table's order.
struct SheetLoad {
  int id;
  ColorRef key;
  SpriteSheet* into;
};

// The pair of memory contexts that a sheet and its mask are selected into to be drawn.
struct SpriteSlot {
  Dc* sheet_dc = nullptr;
  Dc* mask_dc = nullptr;
};
SpriteSlot make_sprite_slot(Dc* screen_dc);
// Selects a sheet and its mask into a slot. A sheet that did not load puts the slot
// back on its placeholders, so nothing is drawn for it.
void bind_sheet(SpriteSlot& slot, const SpriteSheet& sheet);
// Frame i (w x h, from (i * w, 0)) of the slot's sheet at (x, y) in the back buffer.
void draw_slot_frame(const SpriteSlot& slot, int32_t x, int32_t y, int32_t w, int32_t h, int32_t i);

void play_sound_once(const char* name);
void play_sound_loop(const char* name);
void stop_all_sound();

// ---- scene hooks ----------------------------------------------------------------
// Each program defines them. A program that composes from the clock leaves out the
// four polling hooks and a test or benchmark without a scene leaves out all of them:
// the host library's no_polling.cpp and no_scene.cpp supply those.

void scene_init(Dc* screen_dc);
// The scene's further screen-size copies (and what it builds from them), which only
// later acts use: made on a thread of their own after the first frame is shown, from
// the screen copy and the backdrop, neither of which changes. It takes no lock and
// touches nothing a frame draws until the scene has called wait_screen_copies.
void scene_make_screen_copies(Dc* screen_dc);
void draw_scene();
void scene_tick();               // polling arrangement only
void scene_timer(int id);
bool sign_is_up();
void set_hot_rect(plat::Rect* rect);
// Polling arrangement: whether the backdrop phase moved since the last composed
// frame, whether a frame may be composed now, and the record after a frame.
bool scene_backdrop_moved();
bool scene_render_allowed();
void scene_frame_drawn();
