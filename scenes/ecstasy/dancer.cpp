// The dancer's script: he walks in from the left, takes a pill, stands swaying while
// two speech bubbles come and the CD tray opens and closes, walks on to the middle,
// dances to looping music while the desktop bounces and five more bubbles come,
// walks off to the right, and the info sign slides in to the middle. Five seconds
// after the sign comes to rest the page opens and the program ends.
//
// The clock thread advances the script once a tick (scene_tick); window timers on
// the main thread step the bubbles and the bounce (scene_timer).
#include "scenes/ecstasy/ecstasy.h"

const StageSettings g_stage_settings = {
    .icon_id = 107,
    .menu_id = 106,
    .clock_renders = false,  // the clock ticks, the polling loop renders
    .page_timer_id = kPageTimer,
    .page_name = "ecstasy.html",
    .black_brush = true,
};

int32_t g_act = 0;
int32_t g_x = 0, g_y = 0;
int32_t g_w = 0, g_h = 0;
int32_t g_frames = 0;
int32_t g_frame = 0;
int32_t g_dx = 0;
int32_t g_bubble = 0;
int32_t g_bounce = 0;
int32_t g_talk_over = 0;
int32_t g_resumed = 0;
int32_t g_tray_started = 0;

namespace {

// Frame sizes and counts of the sheets.
constexpr int kDancerW = 121, kDancerH = 116;  // walking, pill, dancing
constexpr int kSwayW = 67, kSwayH = 101;       // swaying, act 7
constexpr int kSwayTop = 105;                  // his top, above the screen's bottom edge
constexpr int kSignW = 262, kSignH = 199;      // the info sign, act 6
constexpr int kSheetFrames = 6;

constexpr int kWalkStep = 10;     // pixels a tick while walking
constexpr int kSignStep = -10;    // pixels a tick while the sign slides
constexpr int kTrayX = 200;       // the dancer stops for his pill from here on
constexpr int kSwayShift = 25;    // the swaying sheet stands further right

constexpr int kWalkDelay = 100;   // ms a tick: walking, the pill, the sign
constexpr int kDanceDelay = 120;
constexpr int kSwayDelay = 250;

constexpr int kBubbleStepMs = 2000;  // bubbles 3 to 7
constexpr int kBounceMs = 80;
constexpr int kTalkDelayMs = 1000;
constexpr int kPageMs = 5000;
constexpr int kBounceSteps = 12;

constexpr const char* kMusic = "EcstasyMusic";

// The dancer walks again with the walking sheet (acts 3 and 5 also reuse it).
void walk_sheet() {
  g_frames = kSheetFrames;
  g_w = kDancerW;
  g_h = kDancerH;
  g_y = g_cy - kDancerH;
}

// Act 2 turns into act 7: bubble 1, the swaying sheet, and the CD tray.
void start_swaying() {
  g_tray_started = 1;
  g_act = kSway;
  g_bubble = 1;
  plat::set_timer(g_stage_wnd, kBubbleTimer, kBubble1Ms);
  g_y = g_cy - kSwayTop;
  g_frames = kSheetFrames;
  g_w = kSwayW;
  g_h = kSwayH;
  g_x = g_x + kSwayShift;
  plat::start_thread(cd_tray_thread, nullptr);
}

// Act 3 turns into act 4: music, bounce and the talk delay.
void start_dancing() {
  stop_all_sound();
  play_sound_loop(kMusic);
  plat::set_timer(g_stage_wnd, kBounceTimer, kBounceMs);
  plat::set_timer(g_stage_wnd, kTalkDelayTimer, kTalkDelayMs);
  g_act = kDance;
}

// The dancer has left the screen: the sign begins just right of its edge. The
// bounce stops where it is.
void start_sign() {
  g_frame_delay = kWalkDelay;
  g_act = kSign;
  g_frames = 1;
  g_w = kSignW;
  g_h = kSignH;
  g_y = g_cy / 2 - kSignH / 2;
  g_dx = kSignStep;
  plat::kill_timer(g_stage_wnd, kBounceTimer);
}

// The transition tests, in this order; each sees what the ones before changed.
void transition_tests() {
  // Resume walking once the first two bubbles are over, whatever the act.
  if (g_talk_over == 1 && g_resumed == 0) {
    g_resumed = 1;
    g_act = kWalkOn;
    g_frame_delay = kWalkDelay;
    walk_sheet();
  }
  // The pill, then the swaying with the CD tray; act 7 is tested first, so one
  // tick never goes from act 1 through act 2 to act 7.
  if (g_x >= kTrayX) {
    if (g_act == kPill && g_tray_started == 0) start_swaying();
    if (g_x >= kTrayX && g_act == kWalkIn) g_act = kPill;
  }
  // The middle of the screen: dance. Or the sign has arrived: stop the music and
  // arm the page timer.
  if (g_x > g_cx / 2 && g_act == kWalkOn) {
    start_dancing();
  } else if (g_act == kSign && g_x <= g_cx / 2 - g_w / 2 && g_dx != 0) {
    stop_all_sound();
    plat::set_timer(g_stage_wnd, kPageTimer, kPageMs);
    g_dx = 0;
  }
  if (g_x > g_cx && g_act != kSign) start_sign();
}

// What each act does on every tick.
void act_step() {
  switch (g_act) {
    case kWalkIn:
    case kWalkOn:
    case kWalkOff:
      g_frame_delay = kWalkDelay;
      g_x = g_x + kWalkStep;
      break;
    case kPill:
      break;
    case kDance:
      g_frame_delay = kDanceDelay;
      break;
    case kSign:
      g_x = g_x + g_dx;
      break;
    case kSway:
      g_frame_delay = kSwayDelay;
      break;
  }
}

}  // namespace

void scene_make_screen_copies(Dc*) {}  // this scene needs none

void scene_init(Dc* screen_dc) {
  g_slot = make_sprite_slot(screen_dc);
  load_pictures(screen_dc);

  g_act = kWalkIn;
  g_x = -kDancerW;
  g_y = g_cy - kDancerH;
  g_w = kDancerW;
  g_h = kDancerH;
  g_frames = kSheetFrames;
  g_frame = 0;
  g_frame_delay = kWalkDelay;
}

void scene_tick() {
  const int32_t before = g_frame;
  g_frame = g_frame + 1;
  if (g_frame >= g_frames) g_frame = 0;
  // Tests only once a sheet cycle, on the tick that shows its second frame, and on
  // every tick of the sign.
  if ((before == 0 && g_frame == 1) || g_act == kSign) transition_tests();
  act_step();
}

void scene_timer(int id) {
  switch (id) {
    case kBounceTimer:
      g_bounce = g_bounce + 1;
      if (g_bounce >= kBounceSteps) g_bounce = 0;
      break;
    case kBubbleTimer:
      switch (g_bubble) {
        case 1:
          g_bubble = 2;
          plat::set_timer(g_stage_wnd, kBubbleTimer, kBubble1Ms);
          break;
        case 2:  // the talk is over; the next test resumes the walk
          g_bubble = 0;
          g_talk_over = 1;
          plat::kill_timer(g_stage_wnd, kBubbleTimer);
          break;
        case 3:
        case 4:
        case 5:
        case 6:
          g_bubble = g_bubble + 1;
          plat::set_timer(g_stage_wnd, kBubbleTimer, kBubbleStepMs);
          break;
        case 7:  // the dance is over: walk off, the bounce starts a new swing
          g_bubble = 0;
          plat::kill_timer(g_stage_wnd, kBubbleTimer);
          g_act = kWalkOff;
          g_bounce = 0;
          break;
        default:
          break;
      }
      break;
    case kTalkDelayTimer:
      plat::kill_timer(g_stage_wnd, kTalkDelayTimer);
      plat::set_timer(g_stage_wnd, kBubbleTimer, kBubbleStepMs);
      g_bubble = 3;
      break;
    default:
      break;
  }
}

bool sign_is_up() { return g_act == kSign; }

void set_hot_rect(plat::Rect* rect) { plat::set_rect(*rect, g_x, g_y, g_x + g_w, g_y + g_h); }
