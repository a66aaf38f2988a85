// The art tool's registry. Each scene's art file registers its sheets, icon and
// cursor with static `Register` objects; main() runs them all, or those picked with
// --only, and --verify checks the committed files.
//
//   static art::Register sheet_113(art::SheetSpec{
//       .scene = "lsd", .id = 113, .frame_w = 121, .frame_h = 116, .frames = 6,
//       .key = art::key_red, .draw = draw_walk});
//
// Job names are "<scene>/<id>" for sheets, "<scene>/icon", and whatever a custom Job
// gives. --only accepts a job name or a scene name.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "canvas.h"
#include "icon.h"

namespace art {

struct Job {
  std::string name;
  std::string scene;
  std::function<bool(const std::filesystem::path& root)> write;
  // "" when the committed output under root is well-formed and up to date.
  std::function<std::string(const std::filesystem::path& root)> verify;
  std::vector<std::string> outputs;  // files it writes under scenes/, relative to root
};

std::vector<Job>& registry();

struct Register {
  explicit Register(Job job);
  explicit Register(SheetSpec sheet);
  Register(std::string scene, IconSpec icon);
  Register(std::string scene, std::string name, CursorSpec cursor);
};

// A check (no output of its own) that one character's committed sheets share their
// colours: see check_shared_palette. Named "<scene>/palette-<who>".
Job shared_palette_job(const std::string& scene, const std::string& who, std::vector<int> ids, Rgb key);

// Checks a written sheet: PNG layout, size, key use, no colour near the key, every
// frame drawn, and byte equality with a fresh render.
std::string verify_sheet(const SheetSpec& desc, const std::filesystem::path& root);

}  // namespace art
