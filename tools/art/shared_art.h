// Pictures shared by the three programs: the info sign and the generic Start button.
#pragma once
#include "canvas.h"

namespace art {

constexpr int info_sign_w = 262, info_sign_h = 199;

// The info sign, 262 x 199, drawn at the origin (red-keyed in every program).
void draw_info_sign(cairo_t* cr);

// The generic raised Start button with the campaign's "i" as its emblem, its top-left at
// (x, y). The classic taskbar button is 54 x 22.
constexpr double start_button_w = 54, start_button_h = 22;
void draw_start_button(cairo_t* cr, double x, double y, double w = start_button_w,
                       double h = start_button_h, bool with_text = true);

// The info sign's sheet desc for a scene (id 125 lsd, 133 alcohol, 109 ecstasy).
SheetSpec info_sign_sheet(const std::string& scene, int id);

}  // namespace art
