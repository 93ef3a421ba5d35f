/*
 * Runs test work in forked children and reports how each ended, by one of two paths. The traced
 * path (runTraced) stops the child once prepare is done, then steps it from system call to system
 * call with ptrace, asking a predicate at each entry whether to kill it there; the kill helpers
 * and the stopping helper are all predicates over that one loop. The filtered path installs a
 * seccomp program in the child after prepare, so the chosen calls of the work fail with an error
 * instead of running. Both paths finish in waitFor and ended.
 */
#include "support/child_process.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>

const std::vector<long> LINK_SYSTEM_CALLS = {
#ifdef SYS_link
    SYS_link,
#endif
    SYS_linkat,
};

const std::vector<RefusedCall> LINKS_REFUSED = {
#ifdef SYS_link
    {SYS_link, EPERM},
#endif
    {SYS_linkat, EPERM},
};

const std::vector<RefusedCall> NO_REPLACE_REFUSED = {{SYS_renameat2, EINVAL, 4, RENAME_NOREPLACE}};

// Takes the left list by value, so the named lists it joins stay as they are; LINKS_REFUSED +
// NO_REPLACE_REFUSED holds the link refusals first, then the renameat2 one.
std::vector<RefusedCall> operator+(std::vector<RefusedCall> calls, const std::vector<RefusedCall>& more)
{
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

const std::vector<FileSystemKind> FILE_SYSTEM_KINDS = {
    {"a file system that has all it takes", {}},
    {"a file system with no second names", LINKS_REFUSED},
    {"a file system with no rename that leaves a name alone", NO_REPLACE_REFUSED},
    {"a file system with neither", LINKS_REFUSED + NO_REPLACE_REFUSED},
};

namespace {

// Retries only when a signal cuts the wait short; any other failure leaves the status at 0.
int waitFor(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Only a normal exit sets exitCode; a child ended by a signal keeps the defaults, killed false and
// exitCode -1.
ChildEnd ended(int status)
{
    ChildEnd end;
    if (WIFEXITED(status))
        end.exitCode = WEXITSTATUS(status);
    return end;
}

// The child's side: run the work and leave without any exit handler.
[[noreturn]] void runChild(const std::function<int()>& work) { ::_exit(work()); }

// Runs prepare, then work, in a traced child; killAtEntry is told of each
// system call the work enters, before it runs, and kills the child there
// when it answers true.
ChildEnd runTraced(const std::function<void()>& prepare, const std::function<int()>& work,
                   const std::function<bool(long systemCall)>& killAtEntry)
{
    const pid_t child = ::fork();
    if (child == 0) {
        prepare();
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(127);
        // The parent takes over here; the work's calls are counted from now on.
        ::raise(SIGSTOP);
        runChild(work);
    }
    if (child < 0)
        return {};
    int status = waitFor(child);
    // The first stop expected is the child's own SIGSTOP; a child that exited in prepare, or with
    // 127 because PTRACE_TRACEME failed, ends here instead.
    if (!WIFSTOPPED(status))
        return ended(status);
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int signal = 0;
    // Each system call stops the child twice, at entry and at exit. Every turn resumes the child
    // to its next stop and passes on the signal held from the previous stop; the first SIGSTOP is
    // not passed on, because signal starts at 0.
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, signal);
        signal = 0;
        status = waitFor(child);
        if (!WIFSTOPPED(status))
            return ended(status);
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            // A signal for the child: it gets it.
            signal = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info{};
        ::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info);
        // Only entry stops reach killAtEntry, so a call is counted once, not again at its exit.
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY && killAtEntry(static_cast<long>(info.entry.nr))) {
            ::kill(child, SIGKILL);
            waitFor(child);
            ChildEnd end;
            end.killed = true;
            end.systemCall = static_cast<long>(info.entry.nr);
            return end;
        }
    }
}

} // namespace

ChildEnd runKilledAtSystemCall(int n, const std::function<void()>& prepare, const std::function<int()>& work)
{
    int entered = 0;
    // entered counts entries from 1, so n = 2 kills at the work's second call; an n of 0 or less
    // never matches, and the work completes.
    return runTraced(prepare, work, [&](long) { return ++entered == n; });
}

ChildEnd runKilledAtSystemCallOf(const std::function<bool(long systemCall)>& at, const std::function<void()>& prepare,
                                 const std::function<int()>& work)
{
    return runTraced(prepare, work, at);
}

ChildEnd runStoppedAtSystemCall(const std::function<bool(long systemCall)>& stopAt,
                                const std::function<void()>& prepare, const std::function<int()>& work,
                                const std::function<void()>& whileStopped)
{
    bool stopped = false;
    // stopped makes whileStopped run only at the first matching entry; it runs in the parent while
    // the child waits at that stop, and returning false lets the child go on into the call.
    return runTraced(prepare, work, [&](long systemCall) {
        if (!stopped && stopAt(systemCall)) {
            stopped = true;
            whileStopped();
        }
        return false;
    });
}

ChildEnd killAtEachSystemCall(const std::function<void()>& prepare, const std::function<int()>& work,
                              const std::function<void(const ChildEnd&)>& afterKill, int mostKills)
{
    ChildEnd end;
    // Each round is a new child, so a kill at call n leaves what the first n - 1 calls did for
    // afterKill to inspect. With a work of 3 calls, rounds 1 to 3 are killed and round 4 completes
    // and is returned.
    for (int n = 1; n <= mostKills; ++n) {
        end = runKilledAtSystemCall(n, prepare, work);
        if (!end.killed)
            return end;
        afterKill(end);
    }
    return end;
}

void refuseSystemCalls(const std::vector<RefusedCall>& calls)
{
    // One block for each call, which jumps to the next block unless it refuses.
    std::vector<sock_filter> filter;
    for (const RefusedCall& call : calls) {
        const bool byFlags = call.flagsArgument >= 0;
        // A block without flags is three statements: load the number, compare, return the error,
        // and a differing number skips 1, the return. With flags, a load of the argument and a bit
        // test come before the return, so a differing number skips 3, and a clear bit skips only
        // the return.
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        const uint8_t toNextBlock = byFlags ? 3 : 1;
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call.systemCall), 0, toNextBlock));
        if (byFlags) {
            // The low half of the argument, on this little-endian system.
            const auto argument = static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * call.flagsArgument);
            filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument));
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, call.flags, 0, 1));
        }
        filter.push_back(
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(call.error) & SECCOMP_RET_DATA)));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    // PR_SET_NO_NEW_PRIVS lets an unprivileged process install the filter, which holds for the
    // rest of the process.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        ::_exit(127);
}

ChildEnd runWithRefusedSystemCalls(const std::vector<RefusedCall>& calls, const std::function<void()>& prepare,
                                   const std::function<int()>& work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // prepare runs before the filter is installed, so its calls are never refused.
        prepare();
        refuseSystemCalls(calls);
        runChild(work);
    }
    if (child < 0)
        return {};
    return ended(waitFor(child));
}

ChildEnd runWithFailingSystemCalls(const std::vector<long>& calls, int error, const std::function<void()>& prepare,
                                   const std::function<int()>& work)
{
    std::vector<RefusedCall> refused;
    for (long call : calls)
        refused.push_back({call, error});
    return runWithRefusedSystemCalls(refused, prepare, work);
}
