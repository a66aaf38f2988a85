#include "tests/support/run_scene.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace stage_test {

long long Event::num(const std::string& k) const {
  auto it = f.find(k);
  if (it == f.end()) throw std::runtime_error("no field " + k + " in " + ev);
  return std::stoll(it->second);
}

const std::string& Event::str(const std::string& k) const {
  auto it = f.find(k);
  if (it == f.end()) throw std::runtime_error("no field " + k + " in " + ev);
  return it->second;
}

std::vector<long long> Event::arr(const std::string& k) const {
  std::string s = str(k);
  std::vector<long long> out;
  std::string cur;
  for (char c : s) {
    if (c == '[' || c == ']' || c == ',') {
      if (!cur.empty()) out.push_back(std::stoll(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  return out;
}

std::vector<Event> RunResult::of(const std::string& ev) const {
  std::vector<Event> out;
  for (const Event& e : events)
    if (e.ev == ev) out.push_back(e);
  return out;
}

std::vector<Event> parse_trace(const std::string& text) {
  std::vector<Event> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    Event e;
    size_t i = 1;  // past '{'
    while (i < line.size() && line[i] != '}') {
      if (line[i] == ',') {
        ++i;
        continue;
      }
      size_t kq = line.find('"', i + 1);
      std::string key = line.substr(i + 1, kq - i - 1);
      i = kq + 2;  // past '":'
      std::string val;
      if (line[i] == '"') {
        ++i;
        while (line[i] != '"') {
          if (line[i] == '\\') {
            ++i;
            char c = line[i];
            if (c == 'n') val += '\n';
            else if (c == 't') val += '\t';
            else if (c == 'r') val += '\r';
            else if (c == 'u') {
              val += char(std::stoi(line.substr(i + 1, 4), nullptr, 16));
              i += 4;
            } else val += c;
          } else {
            val += line[i];
          }
          ++i;
        }
        ++i;
      } else if (line[i] == '[') {
        size_t end = line.find(']', i);
        val = line.substr(i, end - i + 1);
        i = end + 1;
      } else {
        size_t end = line.find_first_of(",}", i);
        val = line.substr(i, end - i);
        i = end;
      }
      if (key == "t") e.t = std::stoll(val);
      else if (key == "ev") e.ev = val;
      else e.f[key] = val;
    }
    out.push_back(e);
  }
  return out;
}

std::string temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/stage-test-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

static std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

RunResult run(const std::string& program, const Options& opt) {
  RunResult r;
  std::string dir = temp_dir();
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq == std::string::npos || kv.rfind("STAGE_", 0) == 0) continue;
    env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  env["STAGE_BACKEND"] = "headless";
  env["STAGE_TRACE"] = dir + "/trace.jsonl";
  if (!opt.input.empty()) {
    std::ofstream(dir + "/input.txt") << opt.input;
    env["STAGE_INPUT"] = dir + "/input.txt";
  }
  if (opt.frames) {
    r.frames_dir = dir + "/frames";
    env["STAGE_FRAMES"] = r.frames_dir;
  }
  env["TMPDIR"] = dir;
  for (auto& [k, v] : opt.env) env[k] = v;
  std::vector<std::string> kvs;
  for (auto& [k, v] : env) kvs.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : kvs) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string err_path = dir + "/stderr.txt";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::string prog = program;
  char* argv[] = {prog.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv, envp.data()) != 0)
    throw std::runtime_error("cannot start " + program);
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.trace_text = slurp(dir + "/trace.jsonl");
  r.stderr_text = slurp(err_path);
  r.events = parse_trace(r.trace_text);
  return r;
}

}  // namespace stage_test
