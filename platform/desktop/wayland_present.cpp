// Frames through wl_shm buffers of our own. Depends on libwayland-client and SDL2's
// Wayland driver (for the wl_display and wl_surface of its window, and for its event
// loop, which dispatches the compositor's answers on the main thread). It cannot
// show a frame before the compositor has configured the window (SDL waits for that
// as the window is shown); it draws at one buffer pixel a window unit, so on a
// scaled output the compositor scales the picture up; and it holds a frame back
// until the compositor has shown the one before (its frame callback), sending
// the newest picture then: frames made faster than the output's refresh are not
// all shown, and none is ever waited for on the main thread.
#include "platform/desktop/wayland_present.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

namespace plat::desktop {
namespace {

// The picture is brought into a buffer in tiles of this size: a buffer that missed
// some frames gets the tiles those frames changed.
constexpr int kTile = 32;
// Two buffers: one the compositor reads, one to write. A third when the compositor
// holds both (it may keep the one it shows until the next is in).
constexpr size_t kMaxBuffers = 3;
// More damage rectangles than this are sent as the whole window.
constexpr size_t kMaxRects = 256;

void registry_global(void* data, wl_registry* reg, uint32_t name, const char* interface, uint32_t) {
  if (std::strcmp(interface, wl_shm_interface.name) == 0)
    *static_cast<wl_shm**>(data) = static_cast<wl_shm*>(wl_registry_bind(reg, name, &wl_shm_interface, 1));
}
void registry_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {registry_global, registry_global_remove};

void buffer_release(void* data, wl_buffer* b) { static_cast<WaylandPresent*>(data)->on_release(b); }
const wl_buffer_listener kBufferListener = {buffer_release};

void frame_done(void* data, wl_callback*, uint32_t) { static_cast<WaylandPresent*>(data)->on_frame_done(); }
const wl_callback_listener kFrameListener = {frame_done};

}  // namespace

const std::vector<int> WaylandPresent::kNothing;

WaylandPresent::~WaylandPresent() {
  drop_buffers();
  if (frame_) wl_callback_destroy(frame_);
  if (shm_) wl_shm_destroy(shm_);
  if (picture_) SDL_FreeSurface(picture_);
}

bool WaylandPresent::open(SDL_Window* win, uint32_t wake_event) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!win || !driver || std::strcmp(driver, "wayland") != 0) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return false;
  wl_display* d = info.info.wl.display;
  // wl_shm is looked up on a queue of our own, so that SDL's events are not
  // dispatched from here; the buffers then answer on the main queue, which SDL's
  // event loop dispatches.
  wl_event_queue* q = wl_display_create_queue(d);
  if (!q) return false;
  wl_display* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(d));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), q);
  wl_registry* reg = wl_display_get_registry(wrapped);
  wl_shm* shm = nullptr;
  wl_registry_add_listener(reg, &kRegistry, &shm);
  wl_display_roundtrip_queue(d, q);
  wl_registry_destroy(reg);
  wl_proxy_wrapper_destroy(wrapped);
  if (shm) wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(shm), nullptr);
  wl_event_queue_destroy(q);
  if (!shm) return false;
  display_ = d;
  surface_ = info.info.wl.surface;
  shm_ = shm;
  win_ = win;
  wake_event_ = wake_event;
  return true;
}

SDL_Surface* WaylandPresent::picture() {
  if (!active()) return nullptr;
  int w = 0, h = 0;
  SDL_GetWindowSize(win_, &w, &h);
  if (w <= 0 || h <= 0) return picture_;
  if (picture_ && picture_->w == w && picture_->h == h) return picture_;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888);
  if (!s) return picture_;
  // The new surface is made before the old one goes, so that its address differs.
  if (picture_) SDL_FreeSurface(picture_);
  picture_ = s;
  drop_buffers();
  tiles_x_ = (w + kTile - 1) / kTile;
  tiles_y_ = (h + kTile - 1) / kTile;
  owed_.clear();
  owed_all_ = true;
  return picture_;
}

bool WaylandPresent::add_buffer() {
  if (!picture_ || buffers_.size() >= kMaxBuffers) return false;
  const int w = picture_->w, h = picture_->h, stride = w * 4;
  const size_t bytes = size_t(stride) * size_t(h);
  int fd = memfd_create("stage-frame", MFD_CLOEXEC);
  if (fd < 0) return false;
  void* p = MAP_FAILED;
  if (ftruncate(fd, off_t(bytes)) == 0) p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return false;
  }
  wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, int32_t(bytes));
  wl_buffer* wb = wl_shm_pool_create_buffer(pool, 0, w, h, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);  // the buffer keeps the memory
  close(fd);
  wl_buffer_add_listener(wb, &kBufferListener, this);
  Buffer b;
  b.buffer = wb;
  b.pixels = static_cast<uint32_t*>(p);
  b.bytes = bytes;
  b.stale.assign(size_t(tiles_x_) * size_t(tiles_y_), 1);
  buffers_.push_back(std::move(b));
  return true;
}

void WaylandPresent::drop_buffers() {
  // The compositor keeps its own mapping of a buffer it still shows.
  for (Buffer& b : buffers_) {
    wl_buffer_destroy(b.buffer);
    munmap(b.pixels, b.bytes);
  }
  buffers_.clear();
}

// Every buffer lacks the tiles of this rectangle.
void WaylandPresent::mark(int x, int y, int w, int h) {
  if (!picture_) return;
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + w, picture_->w), y1 = std::min(y + h, picture_->h);
  if (x1 <= x0 || y1 <= y0) return;
  for (Buffer& b : buffers_)
    for (int ty = y0 / kTile; ty <= (y1 - 1) / kTile; ++ty)
      std::fill_n(b.stale.begin() + ptrdiff_t(ty) * tiles_x_ + x0 / kTile, (x1 - 1) / kTile - x0 / kTile + 1, 1);
}

// Copies into `b` the tiles of the picture it lacks, a run of tiles at a time.
void WaylandPresent::bring_up_to_date(Buffer& b) {
  const int w = picture_->w, h = picture_->h;
  const auto* src = static_cast<const uint8_t*>(picture_->pixels);
  for (int ty = 0; ty < tiles_y_; ++ty) {
    uint8_t* row = b.stale.data() + size_t(ty) * size_t(tiles_x_);
    for (int tx = 0; tx < tiles_x_;) {
      if (!row[tx]) {
        ++tx;
        continue;
      }
      int end = tx;
      while (end < tiles_x_ && row[end]) row[end++] = 0;
      const int x0 = tx * kTile, x1 = std::min(w, end * kTile);
      for (int y = ty * kTile; y < std::min(h, (ty + 1) * kTile); ++y)
        std::memcpy(b.pixels + size_t(y) * size_t(w) + size_t(x0), src + size_t(y) * size_t(picture_->pitch) + size_t(x0) * 4,
                    size_t(x1 - x0) * 4);
      tx = end;
    }
  }
}

void WaylandPresent::send(const std::vector<int>* rects) {
  if (!active() || !picture_) return;
  if (!rects) {
    for (Buffer& b : buffers_) std::fill(b.stale.begin(), b.stale.end(), 1);
    owed_all_ = true;
  } else {
    for (size_t i = 0; i + 3 < rects->size(); i += 4) mark((*rects)[i], (*rects)[i + 1], (*rects)[i + 2], (*rects)[i + 3]);
    if (!owed_all_) owed_.insert(owed_.end(), rects->begin(), rects->end());
    if (owed_.size() / 4 > kMaxRects) owed_all_ = true;
  }
  if (owed_.empty() && !owed_all_) return;
  if (frame_) return;  // the compositor has not shown the last frame yet: this waits for it
  Buffer* free = nullptr;
  for (Buffer& b : buffers_)
    if (!b.busy) {
      free = &b;
      break;
    }
  if (!free && add_buffer()) free = &buffers_.back();
  if (!free) return;  // every buffer is read by the compositor: one comes back soon
  bring_up_to_date(*free);
  free->busy = true;
  wl_surface_attach(surface_, free->buffer, 0, 0);
  const bool by_buffer = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) >= 4;
  auto damage = [&](int x, int y, int w, int h) {
    if (by_buffer)
      wl_surface_damage_buffer(surface_, x, y, w, h);
    else
      wl_surface_damage(surface_, x, y, w, h);
  };
  if (owed_all_) {
    damage(0, 0, picture_->w, picture_->h);
  } else {
    for (size_t i = 0; i + 3 < owed_.size(); i += 4) damage(owed_[i], owed_[i + 1], owed_[i + 2], owed_[i + 3]);
  }
  owed_.clear();
  owed_all_ = false;
  frame_ = wl_surface_frame(surface_);
  wl_callback_add_listener(frame_, &kFrameListener, this);
  wl_surface_commit(surface_);
  wl_display_flush(display_);  // never waits: what the socket cannot take now goes with SDL's next flush
}

void WaylandPresent::hidden() {
  // No frame callback comes for a commit the compositor never shows.
  if (frame_) wl_callback_destroy(frame_);
  frame_ = nullptr;
  for (Buffer& b : buffers_) std::fill(b.stale.begin(), b.stale.end(), 1);
  owed_.clear();
  owed_all_ = true;
}

void WaylandPresent::on_release(wl_buffer* wb) {
  for (Buffer& b : buffers_)
    if (b.buffer == wb) b.busy = false;
  wake_if_owed();
}

void WaylandPresent::on_frame_done() {
  if (frame_) wl_callback_destroy(frame_);
  frame_ = nullptr;
  wake_if_owed();
}

// These events come while the main thread waits in SDL's event loop: a frame held
// back makes that wait return, and the stage's next repaint sends it.
void WaylandPresent::wake_if_owed() {
  if (owed_.empty() && !owed_all_) return;
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = wake_event_;
  SDL_PushEvent(&e);
}

}  // namespace plat::desktop
