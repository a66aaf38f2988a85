// Faults in what the programs carry and what the machine lacks: a sheet or a sound
// that is missing or damaged, no CD drive, no temporary folder. Each run must play
// and end as the intact run does, with only what the fault takes away missing from
// the trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

#include "tests/reliability/reliability_run.h"

namespace {

using rel::Program;

struct Resource {
  std::string type, key;
  int width = 0, height = 0;  // of a PNG
};

// The resource table of a program, as its faults copy lists it.
std::vector<Resource> resource_table(const Program& p) {
  rel::Run r = rel::run({.program = p.faults, .env = {{"RELIABILITY_FAULT", "list"}}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<Resource> out;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    Resource res;
    size_t size;
    f >> res.type >> res.key >> size;
    if (res.type == "PNG") f >> res.width >> res.height;
    out.push_back(res);
  }
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A blit line whose source is w by h (the sheet or its mask).
bool blit_from(const std::string& line, int w, int h) {
  return line.find("\"ev\":\"blit\"") != std::string::npos &&
         line.find("\"src\":[" + std::to_string(w) + "," + std::to_string(h) + "]") != std::string::npos;
}

class Faults : public ::testing::TestWithParam<Program> {
 protected:
  // The intact run of the faults copy, which must be the program's own run.
  const rel::Run& intact() {
    static std::map<std::string, rel::Run> runs;
    auto it = runs.find(GetParam().name);
    if (it == runs.end()) it = runs.emplace(GetParam().name, rel::run({.program = GetParam().faults})).first;
    return it->second;
  }
};

TEST_P(Faults, TheCopyWithoutAFaultPlaysExactlyAsTheProgram) {
  rel::Run own = rel::run({.program = GetParam().path});
  ASSERT_EQ(own.exit_code, 0) << own.err;
  EXPECT_EQ(intact().exit_code, 0) << intact().err;
  EXPECT_EQ(rel::difference(own.lines, intact().lines), "");
}

// Every sheet missing, and each damaged in one of five ways: the run ends as usual,
// and the trace is the intact one without the blits from that sheet and its mask
// (the two blits that made the mask at the start among them).
TEST_P(Faults, EverySheetMissingOrDamagedIsSimplyNotDrawn) {
  const char* damage[] = {"truncated", "garbled", "signature", "huge", "empty"};
  ASSERT_EQ(intact().exit_code, 0);
  int sheets = 0;
  for (const Resource& res : resource_table(GetParam())) {
    if (res.type != "PNG") continue;
    for (const char* mode : {"missing", damage[sheets % 5]}) {
      SCOPED_TRACE("PNG " + res.key + " " + mode);
      rel::Run r = rel::run({.program = GetParam().faults, .env = {{"RELIABILITY_FAULT", "PNG " + res.key + " " + mode}}});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      std::string why;
      int dropped = rel::subtraction(intact().lines, r.lines,
                                     [&](const std::string& l) { return blit_from(l, res.width, res.height); }, why);
      EXPECT_GE(dropped, 2) << why;
    }
    ++sheets;
  }
  EXPECT_GE(sheets, 3);
}

// A damaged sound is not played: the trace lacks its starts and nothing else.
TEST_P(Faults, ADamagedSoundIsSimplyNotHeard) {
  ASSERT_EQ(intact().exit_code, 0);
  int heard = 0;
  for (const Resource& res : resource_table(GetParam())) {
    if (res.type != "WAVE") continue;
    SCOPED_TRACE("WAVE " + res.key);
    // Sounds are named without regard to case.
    auto starts_it = [&](const std::string& l) {
      return l.find("\"ev\":\"sound\",") != std::string::npos &&
             lower(l).find("\"name\":\"" + lower(res.key) + "\"") != std::string::npos;
    };
    int starts = int(std::count_if(intact().lines.begin(), intact().lines.end(), starts_it));
    heard += starts;
    rel::Run r = rel::run({.program = GetParam().faults, .env = {{"RELIABILITY_FAULT", "WAVE " + res.key + " signature"}}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string why;
    EXPECT_EQ(rel::subtraction(intact().lines, r.lines, starts_it, why), starts) << why;
  }
  EXPECT_GE(heard, 1);
}

// No CD drive (STAGE_CDROM=none): the same run, but that the drive does not open and
// so the tray is not asked to move.
TEST_P(Faults, NoCdDriveChangesNothingButTheTray) {
  ASSERT_EQ(intact().exit_code, 0);
  rel::Run r = rel::run({.program = GetParam().faults, .env = {{"STAGE_CDROM", "none"}}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> expected;
  int opens = 0;
  for (std::string l : intact().lines) {
    if (l.find("\"ev\":\"cd\",\"op\":\"open\",\"ok\":true") != std::string::npos) {
      l.replace(l.find("\"ok\":true"), 9, "\"ok\":false");
      ++opens;
    }
    expected.push_back(l);
  }
  std::string why;
  int dropped = rel::subtraction(
      expected, r.lines, [](const std::string& l) { return l.find("\"ev\":\"cd\",\"op\":\"door_") != std::string::npos; },
      why);
  EXPECT_EQ(dropped, 2 * opens) << why;
  if (GetParam().name == "ecstasy_scene") {
    EXPECT_EQ(opens, 1) << "the scene should ask for the tray once";
  }
}

// A temporary folder that does not exist: no page file can be made, so the file
// type alone tells the program for the page, which opens as usual.
TEST_P(Faults, NoTemporaryFolderStillOpensThePage) {
  ASSERT_EQ(intact().exit_code, 0);
  rel::Run r = rel::run({.program = GetParam().faults, .env = {{"TMPDIR", "/nonexistent/stage-test"}}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.lines == intact().lines) << "the run differs from the intact one";
  EXPECT_EQ(r.count("open"), 1);
}

INSTANTIATE_TEST_SUITE_P(Programs, Faults, ::testing::ValuesIn(rel::programs()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
