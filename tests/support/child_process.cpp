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

const std::vector<long> LINK_SYSTEM_CALLS = {
#ifdef SYS_link
    SYS_link,
#endif
    SYS_linkat,
};

namespace {

int waitFor(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

ChildEnd ended(int status)
{
    ChildEnd end;
    if (WIFEXITED(status))
        end.exitCode = WEXITSTATUS(status);
    return end;
}

// The child's side: run the work and leave without any exit handler.
[[noreturn]] void runChild(const std::function<int()>& work) { ::_exit(work()); }

} // namespace

ChildEnd runKilledAtSystemCall(int n, const std::function<void()>& prepare, const std::function<int()>& work)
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
    if (!WIFSTOPPED(status))
        return ended(status);
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int entered = 0;
    int signal = 0;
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
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY && ++entered == n) {
            ::kill(child, SIGKILL);
            waitFor(child);
            ChildEnd end;
            end.killed = true;
            end.systemCall = static_cast<long>(info.entry.nr);
            return end;
        }
    }
}

ChildEnd killAtEachSystemCall(const std::function<void()>& prepare, const std::function<int()>& work,
                              const std::function<void(const ChildEnd&)>& afterKill, int mostKills)
{
    ChildEnd end;
    for (int n = 1; n <= mostKills; ++n) {
        end = runKilledAtSystemCall(n, prepare, work);
        if (!end.killed)
            return end;
        afterKill(end);
    }
    return end;
}

ChildEnd runWithFailingSystemCalls(const std::vector<long>& calls, int error, const std::function<void()>& prepare,
                                   const std::function<int()>& work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        prepare();
        std::vector<sock_filter> filter;
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        for (long call : calls) {
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call), 0, 1));
            filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA)));
        }
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            ::_exit(127);
        runChild(work);
    }
    if (child < 0)
        return {};
    return ended(waitFor(child));
}
