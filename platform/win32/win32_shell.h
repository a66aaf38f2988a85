// The registered browser, the mail handler and program starts, through the shell.
#pragma once
#include <string>

namespace plat::win32 {

// The program registered for files like `path` ("" when there is none).
std::string program_for_file(const std::string& path);
// Starts `program` with `arg` as its one argument, quoted so that the program's
// command-line parsing gives it back whole; no shell.
bool start_program(const std::string& program, const std::string& arg);
// Hands a URI (mailto:...) to its registered handler.
bool launch_uri(const std::string& uri, const std::string& working_dir);
// `arg` quoted by the rules that CommandLineToArgvW and the C runtime read back.
std::wstring quote_argument(const std::wstring& arg);

}  // namespace plat::win32
