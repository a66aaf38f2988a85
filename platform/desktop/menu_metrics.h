// The pop-up menu's geometry in pixels, shared with the tests that click on it.
#pragma once

namespace plat::desktop {

constexpr int kMenuBorder = 3;        // a 1-pixel frame and 2 pixels of padding
constexpr int kMenuItemHeight = 22;   // each item's row
constexpr int kMenuTextLeft = 24;     // text inset from the row's left edge
constexpr int kMenuTextRight = 24;    // room after the widest text
constexpr int kMenuFontPixels = 13;   // the font's size
// Colours as 0x00RRGGBB.
constexpr unsigned kMenuBackground = 0xf2f2f2;
constexpr unsigned kMenuFrame = 0x979797;
constexpr unsigned kMenuHighlight = 0x3875d7;
constexpr unsigned kMenuText = 0x000000;
constexpr unsigned kMenuHighlightText = 0xffffff;

}  // namespace plat::desktop
