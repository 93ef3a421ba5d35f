/*
 * Gives TapeError values a std::error_category named "tape" whose messages are the reasons the
 * user sees. tapeErrorCategory returns a single function-local static instance, so codes made from
 * TapeError always refer to that same category.
 */
#include "storage/tape_error.h"

#include <string>

namespace {

class TapeErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "tape"; }
    std::string message(int error) const override
    {
        switch (static_cast<TapeError>(error)) {
        case TapeError::lastBlockPastEnd:
            return "its last block runs past the end of the file";
        case TapeError::fileChanged:
            return "the file changed since the tape was inserted";
        case TapeError::notATape:
            return "not a tape file";
        case TapeError::writeProtected:
            return "the tape is write protected";
        case TapeError::compressionFailed:
            return "the recording could not be compressed";
        }
        // Values outside the enum, such as 0, get the generic text.
        return "tape error";
    }
};

} // namespace

const std::error_category& tapeErrorCategory()
{
    static const TapeErrorCategory category;
    return category;
}
