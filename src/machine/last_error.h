// The error of the system call that just failed, as the file operations
// report it.
#pragma once

#include <cerrno>
#include <system_error>

// errno as an error code; EIO when a failure left errno unset (a stream
// that failed without a system call).
inline std::error_code lastError() { return {errno != 0 ? errno : EIO, std::generic_category()}; }
