/*
 * Checks paths named for loading and prints the one-line refusals. fileProblem looks at the path's
 * status, then opens the file once without blocking and closes it at once. It returns an empty
 * string only when every check passes.
 */
#include "frontend/startup_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

std::string fileProblem(const std::string& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A missing path is reported as NO_SUCH_FILE before any other error is looked at.
    if (status.type() == fs::file_type::not_found)
        return NO_SUCH_FILE;
    if (error)
        return error.message();
    if (fs::is_directory(status))
        return A_FOLDER;
    if (!fs::is_regular_file(status))
        return NOT_A_REGULAR_FILE;
    // Opened without waiting, should a FIFO have taken the file's place.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return "cannot be opened";
    ::close(descriptor);
    return {};
}

std::string refusalReason(const std::string& path, std::string_view notItsKind)
{
    std::string problem = fileProblem(path);
    // A path that passes every check was readable, so the refusal lies with its content.
    return problem.empty() ? std::string(notItsKind) : problem;
}

void reportNotLoaded(std::ostream& out, std::string_view what, const std::string& path, std::string_view reason)
{
    out << what << " not loaded: " << path << " (" << reason << ")" << std::endl;
}

void reportNotSaved(std::ostream& out, std::string_view what, const std::string& path, std::string_view reason)
{
    out << what << " not saved: " << path << " (" << reason << ")" << std::endl;
}

bool checkStartupFile(std::ostream& out, std::string_view what, const std::string& path)
{
    const std::string problem = fileProblem(path);
    if (problem.empty())
        return true;
    reportNotLoaded(out, what, path, problem);
    return false;
}
