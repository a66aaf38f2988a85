// State that the scripted input shares with the window code.
#pragma once
#include <deque>
#include <mutex>

#include "platform/window.h"

namespace plat::detail {

struct ScriptState {
  std::mutex mx;
  Point cursor;                 // where the scripted mouse is
  struct MenuAnswer {
    int cmd;      // what the menu answers
    int hold_ms;  // how long it stays open first
  };
  std::deque<MenuAnswer> menu_answers; // what the next pop-up menus answer
  Window* stage = nullptr;      // the window that scripted input goes to
};
extern ScriptState g_script;

}  // namespace plat::detail
