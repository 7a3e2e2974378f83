// The process's resident memory, for benchmarks that report how much a run added.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace benchsupport {

// Resident memory now, in MiB.
inline double residentMB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// The highest resident memory of the process so far, in MiB.
inline double peakResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace benchsupport
