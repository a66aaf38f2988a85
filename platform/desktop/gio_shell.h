// The programs registered on the desktop, found and started through GIO.
#pragma once
#include <string>

namespace plat::desktop {

// The desktop entry (its file's path) of the default program for files like `path`,
// whose type is told by its name; "" when nothing is registered.
std::string program_for_file(const std::string& path);
// Starts the program of the desktop entry `program` on `uri` as its one URI, the way
// its Exec line says: no shell, no waiting, and no child left to reap.
bool start_program(const std::string& program, const std::string& uri);
// Hands `uri` to the default handler of its scheme, started in `working_dir`; false
// when nothing is registered for it or it cannot be started.
bool launch_uri(const std::string& uri, const std::string& working_dir);

}  // namespace plat::desktop
