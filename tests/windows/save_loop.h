// The two contents the state-file crash test saves in turn, and the child process that saves them.
#pragma once

#include <string>

namespace windowstest {

// Distinct sizes, so that a torn write could never read back as either.
inline const std::string firstContent = std::string(1000, 'a') + "甲";
inline const std::string secondContent = std::string(60000, 'b') + "乙";

// Saves the two contents in turn, to the file named by the third argument of the wide command line
// (read through the program's own argument function, so a Chinese path works), until killed.
int saveLoop();

}  // namespace windowstest
