/*
 * Hands the arguments over unchanged and has no console to attach.
 */
#include "main/console.h"

namespace app {

std::vector<std::string> programArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

void attachParentConsole() {}

}  // namespace app
