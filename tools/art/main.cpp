// art_tool: draws every picture of the three programs.
//
//   art_tool [--out REPO_ROOT] [--only NAME]... [--verify] [--list]
//
// Without --verify it writes the sheets, icons and cursor under REPO_ROOT (default:
// the current directory) and their contact sheets under docs/contact/. With --verify
// it writes nothing and checks the committed files instead; the exit code is 1 when
// any check fails.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "registry.h"

int main(int argc, char** argv) {
  std::filesystem::path root = ".";
  std::vector<std::string> only;
  bool verify = false, list = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--out" && i + 1 < argc) {
      root = argv[++i];
    } else if (a == "--only" && i + 1 < argc) {
      only.push_back(argv[++i]);
    } else if (a == "--verify") {
      verify = true;
    } else if (a == "--list") {
      list = true;
    } else {
      std::fprintf(stderr, "usage: art_tool [--out REPO_ROOT] [--only NAME]... [--verify] [--list]\n");
      return 2;
    }
  }
  auto picked = [&](const art::Job& j) {
    if (only.empty()) return true;
    for (const auto& o : only)
      if (o == j.name || o == j.scene) return true;
    return false;
  };
  std::vector<art::Job> jobs = art::registry();
  std::sort(jobs.begin(), jobs.end(), [](const art::Job& a, const art::Job& b) { return a.name < b.name; });
  int failures = 0, done = 0;
  for (const auto& job : jobs) {
    if (!picked(job)) continue;
    ++done;
    if (list) {
      std::printf("%s\n", job.name.c_str());
      continue;
    }
    if (verify) {
      const std::string err = job.verify ? job.verify(root) : std::string();
      std::printf("%-22s %s\n", job.name.c_str(), err.empty() ? "ok" : err.c_str());
      if (!err.empty()) ++failures;
    } else {
      const bool ok = job.write(root);
      std::printf("%-22s %s\n", job.name.c_str(), ok ? "written" : "FAILED");
      if (!ok) ++failures;
    }
  }
  if (verify && only.empty()) {
    // Every picture the programs carry must come from a job here.
    std::set<std::string> made;
    for (const auto& job : art::registry())
      for (const auto& o : job.outputs) made.insert(o);
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root / "scenes", ec)) {
      const auto ext = e.path().extension();
      if (ext != ".png" && ext != ".ico" && ext != ".cur") continue;
      const std::string rel = std::filesystem::relative(e.path(), root).generic_string();
      if (!made.count(rel)) {
        std::printf("%-22s not made by art_tool\n", rel.c_str());
        ++failures;
      }
    }
  }
  if (done == 0) {
    std::fprintf(stderr, "art_tool: nothing matches\n");
    return 2;
  }
  return failures ? 1 : 0;
}
