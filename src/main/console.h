// The command line in the same form on every platform. On Windows the program is a GUI program, so
// that starting the desktop interface opens no console window: it receives its arguments in the
// system's code page and has no console of its own for -inspect and -collect to print to.
#pragma once

#include <string>
#include <vector>

namespace app {

// The arguments after the program name, in UTF-8 (on Windows from the wide command line).
std::vector<std::string> programArguments(int argc, char** argv);

// On Windows, sends standard output and error that lead nowhere to the console of the shell that
// started the program, printing UTF-8 there; output redirected to a file or a pipe stays where it
// goes. Nothing elsewhere.
void attachParentConsole();

}  // namespace app
