// The child process of the update swap tests: swaps the staged update of the installation named by the
// wide command line's third argument and ends itself (TerminateProcess, as hard as a power cut) after
// the step given as the fourth, or runs to the end when it is 0.
#pragma once

namespace windowstest {

int swapUntil();

}  // namespace windowstest
