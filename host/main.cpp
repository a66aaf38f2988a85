// The process entry of every program: the platform layer starts, then the stage.
#include "host/host.h"

extern const plat::Module g_resources;  // generated from the program's resources

int main() {
  plat::run_program(&g_resources, [](const plat::Module* module) { return stage_main(module); });
}
