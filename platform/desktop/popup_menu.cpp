// The pop-up menu, drawn into the stage window itself: a second window would take
// the keyboard focus, and without a window manager the focus would then go nowhere
// once it closed. Depends on SDL2, and for its texts on SDL2_ttf and fontconfig (any
// sans-serif font; the fonts-dejavu-core package is enough). It cannot reach past the
// stage window (the primary monitor), it knows no sub-menus, separators or access
// keys, and with no font (or no font library) installed the rows are drawn without
// their texts.
#include "platform/desktop/popup_menu.h"

#include <SDL_ttf.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>

#include "platform/desktop/menu_metrics.h"

namespace plat::desktop {
namespace {

// SDL2_ttf and fontconfig, with FreeType and HarfBuzz under them, are loaded the first
// time a menu is made: most runs never open one, and loaded at start they cost the
// program half a megabyte or more of resident pages for nothing.
struct FontLibraries {
  decltype(&TTF_WasInit) ttf_was_init = nullptr;
  decltype(&TTF_Init) ttf_init = nullptr;
  decltype(&TTF_OpenFont) ttf_open_font = nullptr;
  decltype(&TTF_RenderUTF8_Blended) ttf_render = nullptr;
  decltype(&FcInit) fc_init = nullptr;
  decltype(&FcNameParse) fc_name_parse = nullptr;
  decltype(&FcConfigSubstitute) fc_substitute = nullptr;
  decltype(&FcDefaultSubstitute) fc_default_substitute = nullptr;
  decltype(&FcFontMatch) fc_font_match = nullptr;
  decltype(&FcPatternGetString) fc_get_string = nullptr;
  decltype(&FcPatternDestroy) fc_pattern_destroy = nullptr;
  bool ttf = false, fc = false;  // every function of that library found
};

template <typename F>
bool find(void* lib, const char* name, F& f) {
  f = lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
  return f != nullptr;
}

// Loaded once and kept for the rest of the process (SDL2_ttf is not unloaded while
// its fonts may be in use).
const FontLibraries& font_libraries() {
  static const FontLibraries libs = [] {
    FontLibraries l;
    void* ttf = dlopen("libSDL2_ttf-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    l.ttf = find(ttf, "TTF_WasInit", l.ttf_was_init) & find(ttf, "TTF_Init", l.ttf_init) &
            find(ttf, "TTF_OpenFont", l.ttf_open_font) & find(ttf, "TTF_RenderUTF8_Blended", l.ttf_render);
    void* fc = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
    l.fc = find(fc, "FcInit", l.fc_init) & find(fc, "FcNameParse", l.fc_name_parse) &
           find(fc, "FcConfigSubstitute", l.fc_substitute) & find(fc, "FcDefaultSubstitute", l.fc_default_substitute) &
           find(fc, "FcFontMatch", l.fc_font_match) & find(fc, "FcPatternGetString", l.fc_get_string) &
           find(fc, "FcPatternDestroy", l.fc_pattern_destroy);
    return l;
  }();
  return libs;
}

TTF_Font* menu_font() {
  static TTF_Font* font = []() -> TTF_Font* {
    const FontLibraries& l = font_libraries();
    if (!l.ttf || (!l.ttf_was_init() && l.ttf_init() != 0)) return nullptr;
    std::string path = find_menu_font();
    return path.empty() ? nullptr : l.ttf_open_font(path.c_str(), kMenuFontPixels);
  }();
  return font;
}

SDL_Surface* render_text(const std::string& text, unsigned rgb) {
  TTF_Font* font = menu_font();
  if (!font || text.empty()) return nullptr;
  SDL_Color c{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255};
  return font_libraries().ttf_render(font, text.c_str(), c);
}

Uint32 map_rgb(SDL_Surface* s, unsigned rgb) { return SDL_MapRGB(s->format, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)); }

}  // namespace

std::string find_menu_font() {
  std::string path;
  const FontLibraries& l = font_libraries();
  if (!l.fc || !l.fc_init()) return path;
  FcPattern* pat = l.fc_name_parse(reinterpret_cast<const FcChar8*>("sans-serif"));
  if (!pat) return path;
  l.fc_substitute(nullptr, pat, FcMatchPattern);
  l.fc_default_substitute(pat);
  FcResult res = FcResultNoMatch;
  if (FcPattern* match = l.fc_font_match(nullptr, pat, &res)) {
    FcChar8* file = nullptr;
    if (l.fc_get_string(match, FC_FILE, 0, &file) == FcResultMatch && file) path = reinterpret_cast<const char*>(file);
    l.fc_pattern_destroy(match);
  }
  l.fc_pattern_destroy(pat);
  return path;
}

PopupMenu::PopupMenu(const std::vector<MenuItem>& items, int x, int y, int width, int height) {
  int text_w = 0;
  for (const MenuItem& it : items) {
    Row r;
    r.id = it.id;
    r.text = render_text(it.text, kMenuText);
    r.lit_text = render_text(it.text, kMenuHighlightText);
    if (r.text) text_w = std::max(text_w, r.text->w);
    rows_.push_back(r);
  }
  box_.w = 2 * kMenuBorder + kMenuTextLeft + std::max(text_w, 60) + kMenuTextRight;
  box_.h = 2 * kMenuBorder + int(rows_.size()) * kMenuItemHeight;
  // Like a desktop's menus: to the left of or above the point where there is no room.
  box_.x = x + box_.w <= width ? x : x - box_.w;
  box_.y = y + box_.h <= height ? y : y - box_.h;
  box_.x = std::clamp(box_.x, 0, std::max(0, width - box_.w));
  box_.y = std::clamp(box_.y, 0, std::max(0, height - box_.h));
}

PopupMenu::~PopupMenu() {
  for (Row& r : rows_) {
    SDL_FreeSurface(r.text);
    SDL_FreeSurface(r.lit_text);
  }
}

SDL_Rect PopupMenu::row_rect(int i) const {
  return SDL_Rect{box_.x + kMenuBorder, box_.y + kMenuBorder + i * kMenuItemHeight, box_.w - 2 * kMenuBorder,
                  kMenuItemHeight};
}

int PopupMenu::row_at(int x, int y) const {
  for (int i = 0; i < int(rows_.size()); ++i) {
    SDL_Rect r = row_rect(i);
    if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return i;
  }
  return -1;
}

void PopupMenu::draw(SDL_Surface* target) const {
  if (!target) return;
  SDL_Rect frame = box_;
  SDL_FillRect(target, &frame, map_rgb(target, kMenuFrame));
  SDL_Rect inner{box_.x + 1, box_.y + 1, box_.w - 2, box_.h - 2};
  SDL_FillRect(target, &inner, map_rgb(target, kMenuBackground));
  for (int i = 0; i < int(rows_.size()); ++i) {
    SDL_Rect r = row_rect(i);
    const bool lit = i == lit_;
    if (lit) SDL_FillRect(target, &r, map_rgb(target, kMenuHighlight));
    SDL_Surface* text = lit ? rows_[i].lit_text : rows_[i].text;
    if (text) {
      SDL_Rect at{r.x + kMenuTextLeft, r.y + (r.h - text->h) / 2, text->w, text->h};
      SDL_BlitSurface(text, nullptr, target, &at);
    }
  }
}

PopupMenu::Outcome PopupMenu::handle(const SDL_Event& e) {
  const int n = int(rows_.size());
  switch (e.type) {
    case SDL_MOUSEMOTION: {
      int row = row_at(e.motion.x, e.motion.y);
      if (row == lit_) return Outcome::none;
      lit_ = row;
      return Outcome::redraw;
    }
    case SDL_MOUSEBUTTONDOWN: {
      SDL_Point p{e.button.x, e.button.y};
      if (!SDL_PointInRect(&p, &box_)) return Outcome::dismissed;  // a click outside
      return Outcome::none;
    }
    case SDL_MOUSEBUTTONUP: {
      if (e.button.button != SDL_BUTTON_LEFT) return Outcome::none;
      int row = row_at(e.button.x, e.button.y);
      if (row < 0) return Outcome::none;
      chosen_ = rows_[row].id;
      return Outcome::chosen;
    }
    case SDL_KEYDOWN:
      switch (e.key.keysym.sym) {
        case SDLK_ESCAPE:
          return Outcome::dismissed;
        case SDLK_DOWN:
          if (n == 0) return Outcome::none;
          lit_ = lit_ < 0 ? 0 : (lit_ + 1) % n;
          return Outcome::redraw;
        case SDLK_UP:
          if (n == 0) return Outcome::none;
          lit_ = lit_ <= 0 ? n - 1 : lit_ - 1;
          return Outcome::redraw;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_SPACE:
          if (lit_ < 0) return Outcome::none;
          chosen_ = rows_[lit_].id;
          return Outcome::chosen;
        default:
          return Outcome::none;
      }
    default:
      return Outcome::none;
  }
}

}  // namespace plat::desktop
