// Why a recording could not be made onto a tape, where the system has no
// error of its own for it; the words are the reason the user is told.
#pragma once

#include <system_error>

enum class TapeError {
    // The index ends far past the end of the file: a copy cut short.
    lastBlockPastEnd = 1,
    // The file is not as long as when the tape was inserted.
    fileChanged,
    // The file no longer starts as a tape file.
    notATape,
    // Protected after Record went down.
    writeProtected,
    // The stream of the recording threw.
    compressionFailed,
};

const std::error_category& tapeErrorCategory();

inline std::error_code make_error_code(TapeError error) { return {static_cast<int>(error), tapeErrorCategory()}; }

template <>
struct std::is_error_code_enum<TapeError> : std::true_type {};
