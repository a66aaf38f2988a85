// A stand-in for the browser and the mail program in the desktop tests. Each start
// writes one record into the folder $STAND_IN_CALLS, named after how it was called
// and its process id: the number of arguments, the working folder, the file
// descriptors it was started with, then each argument ending in a NUL byte.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* folder = std::getenv("STAND_IN_CALLS");
  if (!folder) return 2;
  std::string fds;
  if (DIR* d = opendir("/proc/self/fd")) {
    int own = dirfd(d);
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
      fds += std::string(fds.empty() ? "" : " ") + e->d_name;
    }
    closedir(d);
  }
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  std::string name = argv[0];
  name = name.substr(name.rfind('/') + 1);
  std::string path = std::string(folder) + "/" + name + "-" + std::to_string(getpid());
  FILE* f = std::fopen((path + ".part").c_str(), "wb");
  if (!f) return 2;
  std::fprintf(f, "%d\n%s\n%s\n", argc - 1, cwd, fds.c_str());
  for (int i = 1; i < argc; ++i) std::fwrite(argv[i], 1, std::string(argv[i]).size() + 1, f);
  std::fclose(f);
  std::rename((path + ".part").c_str(), path.c_str());
  return 0;
}
