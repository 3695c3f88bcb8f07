#pragma once
// What the benchmark programs share: medians, the closing goal lines, and the CPU and memory peak
// of a child process or of this one.
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace rd::bench {

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The line every benchmark ends with, one per goal: "NAME: ratio X (goal ≤ Y): met|missed".
inline void Goal(const std::string& name, double ratio, double goal)
{
    std::printf("%s: ratio %.2f (goal ≤ %.2f): %s\n", name.c_str(), ratio, goal,
                ratio > 0 && ratio <= goal ? "met" : "missed");
}

inline double Seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// A finished child: its exit code (128 when it did not exit), CPU seconds (user + system) and
// memory peak.
struct ChildUse {
    int code = -1;
    double cpu = 0;
    long maxKb = 0;
};

inline ChildUse WaitChild(pid_t child)
{
    int status = 0;
    struct rusage use {};
    ChildUse u;
    if (::wait4(child, &status, 0, &use) != child)
        return u;
    u.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    u.cpu = Seconds(use.ru_utime) + Seconds(use.ru_stime);
    u.maxKb = use.ru_maxrss;
    return u;
}

// CPU seconds of this process so far.
inline double ProcessCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace rd::bench
