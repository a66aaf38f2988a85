// The one posable figure shared by the boy, the drinker and the dancer.
//
// All three have the same build: lengths are fractions of the figure's height
// (sole to crown, hair and hat not counted), so a pose drawn for one reads the same on
// the others. A pose is a row of joint angles plus the hip position; costume and face
// options make the character. Walk cycles are tables of such poses (walk_cycle()).
//
// Angles are in degrees, measured from straight down, positive turning towards +x
// (to the right on screen). Side view faces right. For a limb:
//   upper = angle of the upper segment (upper arm, thigh);
//   bend  = bend of the middle joint: the forearm's angle is upper + bend (elbows bend
//           forwards), the shin's angle is upper - bend (knees bend forwards, the shin
//           trails back).
// Index 0 of arm[] / leg[] is the near side in side view (drawn in front of the body)
// and the screen-left side in front view; index 1 the far side / screen-right.
#pragma once
#include <algorithm>
#include <functional>
#include <vector>

#include "canvas.h"

namespace art {

enum class View { Side, Front };

struct Pt {
  double x = 0, y = 0;
};

// The shared build. Every length is height × a fixed fraction; `girth` widens the
// torso and thickens the limbs (a heavier man) without changing any length.
struct Build {
  double height = 106;
  double girth = 1.0;

  double head_r() const { return 0.165 * height; }
  double torso_len() const { return 0.25 * height; }      // hip centre to shoulder line
  double thigh() const { return 0.185 * height; }
  double shin() const { return 0.185 * height; }
  double sole() const { return 0.03 * height; }           // ankle above the ground
  double upper_arm() const { return 0.15 * height; }
  double forearm() const { return 0.14 * height; }
  double hand_r() const { return 0.037 * height; }
  double foot_len() const { return 0.11 * height; }
  double torso_w() const { return 0.25 * height * girth; }   // front view width
  double torso_d() const { return 0.17 * height * girth; }   // side view depth
  double arm_t() const { return 0.065 * height * std::max(1.0, girth * 0.9); }
  double leg_t() const { return 0.085 * height * std::max(1.0, girth * 0.9); }
  double shoulder_dx() const { return 0.105 * height * girth; }  // front view
  double hip_dx() const { return 0.055 * height * girth; }       // front view
  double line() const { return std::max(1.5, 0.019 * height); }  // outline width
  double standing_hip() const { return thigh() + shin() + sole(); }
};

struct Limb {
  double upper = 0;
  double bend = 0;
};

struct Pose {
  double x = 0, y = 0;   // hip centre in frame pixels (see ground)
  // When ground > 0, y is ignored and the figure is placed so that its lowest sole
  // touches the row above `ground` (pass the frame height to stand on the bottom
  // row), then raised by `lift`.
  double ground = 0;
  double lift = 0;
  double lean = 0;        // torso from vertical, + leans towards +x
  double head = 0;        // head tilt on the neck, + towards +x (side view: a nod
                          // forward; negative throws the head back)
  Limb arm[2];
  Limb leg[2];
  double foot[2] = {0, 0};  // foot angle from level, + lifts the toes
  double shoulder_lift[2] = {0, 0};  // shrug: raises a shoulder joint by this many px
};

enum class Eyes { Open, Shut, Spiral, Crossed, HalfShut, Wide };
enum class Mouth { Smile, Grin, Open, Oh, Flat, Puffed, Wavy, Gulp };

struct Face {
  Eyes eyes = Eyes::Open;
  double spiral_turn = 0;   // Spiral eyes: rotation in turns (a sixth a frame)
  Mouth mouth = Mouth::Smile;
  double look = 0;          // pupils' sideways shift, -1 .. 1
  double green = 0;         // queasy tinge of the skin, 0 .. 1
  double red_cheeks = 0;    // flush, 0 .. 1
  double red_nose = 0;      // 0 .. 1 (0 draws an ordinary nose)
  bool stubble = false;
  bool throat_bulge = false;  // a gulp going down
};

enum class Hair { Spiky, Short, None };
enum class Hat { None, Bucket };

// A prop held in a hand: called with the cairo context, the hand centre and the
// forearm's angle (degrees, same convention as the limbs), after the hand is drawn.
using HandProp = std::function<void(cairo_t*, Pt hand, double forearm_angle)>;

struct Costume {
  Rgb outline = outline_navy;
  Rgb skin{247, 200, 160};
  Rgb hair{120, 70, 30};
  Rgb shirt{40, 170, 230};
  Rgb shirt_print{255, 220, 60};  // a chest motif; same as shirt for none
  Rgb trousers{50, 80, 160};
  Rgb shoes{245, 245, 245};
  Rgb soles{90, 90, 100};
  Hair hair_style = Hair::Spiky;
  Hat hat = Hat::None;
  Rgb hat_colour{240, 120, 40};
  // Bucket hat only: > 0 draws a soft crown and a brim that slopes down all round, its
  // sides this many head radii below its top edge (0 keeps the flat brim).
  double brim_droop = 0;
  bool shirt_hanging = false;   // shirt tails hang out over the trousers
  bool wide_trousers = false;
  bool whistle = false;         // a whistle on a cord
  bool short_sleeves = true;
  HandProp prop[2];             // what hand 0 / hand 1 holds
};

// Joint positions of a pose (frame pixels).
struct Skeleton {
  Pt hip;                 // hip centre
  Pt neck;                // top of the torso (shoulder line centre)
  Pt head;                // head centre
  double head_angle = 0;  // lean + head tilt
  Pt shoulder[2], elbow[2], hand[2];
  Pt hip_joint[2], knee[2], ankle[2];
  double forearm_angle[2] = {0, 0};
  double shin_angle[2] = {0, 0};
};

Skeleton pose_skeleton(const Build& b, View v, const Pose& p);

// Lowest y of the soles of a skeleton (used for grounding).
double sole_bottom(const Build& b, View v, const Pose& p, const Skeleton& s);

// Draws the whole figure.
void draw_figure(cairo_t* cr, const Build& b, const Costume& c, const Face& f, View v,
                 const Pose& p);

// Draws a head alone (icons, close-ups): centre, radius of the head and tilt.
void draw_head(cairo_t* cr, const Build& b, const Costume& c, const Face& f, View v, Pt centre,
               double tilt_deg);

// Leg angles that put the ankle at (dx, dy) from the hip joint (dy downwards), knee
// forwards. Targets out of reach give a straight leg pointing at them.
Limb leg_reach(const Build& b, double dx, double dy);
// Arm angles that put the hand at (dx, dy) from the shoulder, elbow down and back
// (bend >= 0). Out of reach: a straight arm pointing at the target.
Limb arm_reach(const Build& b, double dx, double dy);

// A six-frame walk to the right: contact, down, passing, and the same with the other
// leg. The planted foot slides back `speed` px a frame inside the frame, so the
// figure does not moonwalk when the program moves it `speed` px a frame.
struct WalkStyle {
  double speed = 15;     // px per frame over the ground
  double hip_x = 60;     // the body's centre line in the frame
  double ground = 116;   // frame height: soles on the bottom row
  double lean = 4;       // forward lean, degrees
  double bounce = 0;     // extra rise on the passing frames (a springy walk), px
  double arm_swing = 1;  // 1 = ordinary swing
  double wobble = 0;     // side-to-side head wobble, degrees (unsteady walk)
};
// Returns 6 poses; frame 0 is contact with leg 0 in front.
std::vector<Pose> walk_cycle(const Build& b, const WalkStyle& s);

}  // namespace art
