#pragma once
// What a process and every process below it cost while they run, read from
// /proc: CPU time as a share of one core and resident memory, sampled once a
// second. The benches measure the program and its rivals with it alike.

#include <chrono>

namespace app_bench {

struct Cost {
    double cpu_percent = 0;   // of one core
    double mean_mib = 0;      // resident memory, mean of the samples
    double peak_mib = 0;
};

// Samples the process tree of pid once a second for the span; blocks as long.
Cost measure(int pid, std::chrono::seconds span);

}
