// The programs registered on the desktop, found and started through GIO.
#pragma once
#include <string>

namespace plat::desktop {

// The executable of the default program for files like `path` (its content type
// guessed from the name and contents); "" when nothing is registered.
std::string program_for_file(const std::string& path);
// Starts `program` with `arg` as its single argument: no shell, no waiting, and no
// child left to reap.
bool start_detached(const std::string& program, const std::string& arg);
// Hands `uri` to the default handler of its scheme, started in `working_dir`; false
// when nothing is registered for it or it cannot be started.
bool launch_uri(const std::string& uri, const std::string& working_dir);

}  // namespace plat::desktop
