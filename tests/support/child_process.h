// Work run in a forked child process, for tests of what a kill at any step,
// or a system that refuses a call, leaves behind. The child runs the work
// and ends with _exit and the work's result, so nothing of the test
// framework and no exit handler runs in it; the parent waits for it. No
// timing is involved: a traced child stops at each of its system calls
// until the parent lets it go on, so extra calls (a sanitizer's) only add
// kill points.
#pragma once

#include <cstdint>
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

// The same, killed as it first enters a system call that at takes; a work
// that makes none completes.
ChildEnd runKilledAtSystemCallOf(const std::function<bool(long systemCall)>& at, const std::function<void()>& prepare,
                                 const std::function<int()>& work);

// Kills the work at its first system call, then at its second, and so on,
// each time in a new child after prepare, calling afterKill with the end of
// each killed child, until the work completes; returns that last end. After
// mostKills kills it stops and returns the last kill's end.
ChildEnd killAtEachSystemCall(const std::function<void()>& prepare, const std::function<int()>& work,
                              const std::function<void(const ChildEnd&)>& afterKill, int mostKills = 100000);

// Runs prepare, then work, in a traced child; when the work first enters a
// system call that stopAt takes, the child waits there while whileStopped
// runs in the parent, and then makes the call.
ChildEnd runStoppedAtSystemCall(const std::function<bool(long systemCall)>& stopAt,
                                const std::function<void()>& prepare, const std::function<int()>& work,
                                const std::function<void()>& whileStopped);

// A system call that fails with the error instead of running: each call of
// that number or, with flags, each whose argument number flagsArgument (from
// 0) has one of those bits.
struct RefusedCall {
    long systemCall;
    int error;
    int flagsArgument = -1;
    uint32_t flags = 0;
};

// From now on the refused calls of this process fail: for a child alone
// (in a prepare, say), as nothing takes it back. Ends the process when the
// system refuses the filter.
void refuseSystemCalls(const std::vector<RefusedCall>& calls);

// Runs prepare, then work, in a child in which the refused system calls of
// the work fail instead of running.
ChildEnd runWithRefusedSystemCalls(const std::vector<RefusedCall>& calls, const std::function<void()>& prepare,
                                   const std::function<int()>& work);
// The same, for every call of the given numbers, with one error.
ChildEnd runWithFailingSystemCalls(const std::vector<long>& calls, int error, const std::function<void()>& prepare,
                                   const std::function<int()>& work);

// The system calls that give a file a second name, as this system has them.
extern const std::vector<long> LINK_SYSTEM_CALLS;

// What a file system refuses that gives no file a second name (FAT: link
// fails with EPERM), and one that has no rename that leaves a taken name
// alone (NFS: renameat2 with RENAME_NOREPLACE fails with EINVAL).
extern const std::vector<RefusedCall> LINKS_REFUSED;
extern const std::vector<RefusedCall> NO_REPLACE_REFUSED;
std::vector<RefusedCall> operator+(std::vector<RefusedCall> calls, const std::vector<RefusedCall>& more);

// The file systems a file operation is to work on, as what they refuse:
// none, second names, renames that leave a name alone, and both.
struct FileSystemKind {
    const char* name;
    std::vector<RefusedCall> refused;
};
extern const std::vector<FileSystemKind> FILE_SYSTEM_KINDS;
