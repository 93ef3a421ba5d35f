// Holds the calling thread to the files' access rights while it lives, as
// root too: the capabilities that let root read and search whatever the
// rights say (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) leave the thread's
// effective set, and come back when the object goes. A file of mode 000 is
// then unreadable for every test, whoever runs it; for a user without those
// capabilities nothing changes.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class AccessRightsEnforced {
public:
    AccessRightsEnforced()
    {
        if (syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
        lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH);
        held = syscall(SYS_capset, &header, lowered) == 0;
    }
    ~AccessRightsEnforced()
    {
        if (held)
            syscall(SYS_capset, &header, saved);
    }
    AccessRightsEnforced(const AccessRightsEnforced&) = delete;
    AccessRightsEnforced& operator=(const AccessRightsEnforced&) = delete;

private:
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2]{};
    bool held = false;
};
