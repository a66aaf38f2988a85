// The pop-up menu as drawn over the stage window's picture: its layout, its texts
// rendered with SDL2_ttf, and its answers to the mouse and the keyboard.
#pragma once
#include <SDL.h>

#include <string>
#include <vector>

#include "platform/backend.h"

namespace plat::desktop {

class PopupMenu {
 public:
  // Opens at (x, y) in window coordinates, moved to the left of or above that point
  // where it would leave a `width` x `height` window.
  PopupMenu(const std::vector<MenuItem>& items, int x, int y, int width, int height);
  ~PopupMenu();
  PopupMenu(const PopupMenu&) = delete;
  PopupMenu& operator=(const PopupMenu&) = delete;

  void draw(SDL_Surface* target) const;

  // What an event does to the menu.
  enum class Outcome { none, redraw, chosen, dismissed };
  Outcome handle(const SDL_Event& e);
  int chosen() const { return chosen_; }
  const SDL_Rect& box() const { return box_; }

 private:
  int row_at(int x, int y) const;
  SDL_Rect row_rect(int i) const;

  struct Row {
    int id = 0;
    SDL_Surface* text = nullptr;       // dark text for a plain row
    SDL_Surface* lit_text = nullptr;   // light text for the highlighted row
  };
  std::vector<Row> rows_;
  SDL_Rect box_{};
  int lit_ = -1;
  int chosen_ = 0;
};

// Where a sans-serif font file is ("" when none is installed), through fontconfig.
std::string find_menu_font();

}  // namespace plat::desktop
