// The process entry of every program: the allocator setting, the platform layer,
// then the stage.
#include <cstdlib>  // defines __GLIBC__ on glibc, which the test below needs

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "host/host.h"

extern const plat::Module g_resources;  // generated from the program's resources

int main(int argc, char** argv) {
  // Screen-size bitmaps are made and dropped whole (alcohol_scene remakes five of them
  // when the vision turns over). After the first large block is freed, glibc's
  // allocator raises the size from which it asks the system for a block of its own and
  // keeps later screen-size blocks in its heaps, where freed ones stay resident beside
  // their successors: alcohol_scene peaked 40 MB higher. A fixed threshold keeps every
  // block of a megabyte or more in a mapping of its own, given back when it is freed.
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD)
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  plat::run_program(&g_resources, [](const plat::Module* module) { return stage_main(module); }, argc, argv);
}
