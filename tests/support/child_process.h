// Work run in a forked child process, for tests of what a kill at any step,
// or a system that refuses a call, leaves behind. The child runs the work
// and ends with _exit and the work's result, so nothing of the test
// framework and no exit handler runs in it; the parent waits for it. No
// timing is involved: a traced child stops at each of its system calls
// until the parent lets it go on, so extra calls (a sanitizer's) only add
// kill points.
#pragma once

#include <functional>
#include <vector>

// How a child ended.
struct ChildEnd {
    // Killed where it was asked to be, before the work completed.
    bool killed = false;
    // The work's result when it completed; -1 when the child died otherwise.
    int exitCode = -1;
    // The number of the system call the child was killed on entering.
    long systemCall = -1;
};

// Runs prepare, then work, in a child that is killed (SIGKILL) as it enters
// the n-th system call of the work (n from 1), before that call runs; a
// work that makes fewer calls completes. The calls of prepare are not counted.
ChildEnd runKilledAtSystemCall(int n, const std::function<void()>& prepare, const std::function<int()>& work);

// Kills the work at its first system call, then at its second, and so on,
// each time in a new child after prepare, calling afterKill with the end of
// each killed child, until the work completes; returns that last end. After
// mostKills kills it stops and returns the last kill's end.
ChildEnd killAtEachSystemCall(const std::function<void()>& prepare, const std::function<int()>& work,
                              const std::function<void(const ChildEnd&)>& afterKill, int mostKills = 100000);

// Runs prepare, then work, in a child in which the given system calls of
// the work fail with the error number instead of running.
ChildEnd runWithFailingSystemCalls(const std::vector<long>& calls, int error, const std::function<void()>& prepare,
                                   const std::function<int()>& work);

// The system calls that give a file a second name, as this system has them.
extern const std::vector<long> LINK_SYSTEM_CALLS;
