#include "machine/descriptor_stream.h"

#include "machine/last_error.h"

#include <ext/stdio_filebuf.h>
#include <unistd.h>

#include <cerrno>

// libstdc++'s filebuf over a descriptor, noting errno where a write or a seek
// reports failure (the system call that failed is the last one made then).
class DescriptorStream::Buffer final : public __gnu_cxx::stdio_filebuf<char> {
public:
    explicit Buffer(int descriptor) : stdio_filebuf(descriptor, std::ios::in | std::ios::out | std::ios::binary)
    {
        // A descriptor the filebuf could not take is closed here.
        if (!is_open() && descriptor >= 0)
            ::close(descriptor);
    }

    std::error_code failure;

    // errno becomes the reason, unless an earlier failure gave one.
    void noteFailure()
    {
        if (!failure)
            failure = lastError();
    }

protected:
    int_type overflow(int_type c) override
    {
        errno = 0;
        const int_type result = stdio_filebuf::overflow(c);
        if (traits_type::eq_int_type(result, traits_type::eof()))
            noteFailure();
        return result;
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        errno = 0;
        const std::streamsize written = stdio_filebuf::xsputn(s, n);
        if (written < n)
            noteFailure();
        return written;
    }

    // A seek first writes out what is buffered.
    pos_type seekoff(off_type offset, std::ios::seekdir from, std::ios::openmode which) override
    {
        errno = 0;
        return checked(stdio_filebuf::seekoff(offset, from, which));
    }

    pos_type seekpos(pos_type position, std::ios::openmode which) override
    {
        errno = 0;
        return checked(stdio_filebuf::seekpos(position, which));
    }

private:
    pos_type checked(pos_type position)
    {
        if (position == pos_type(off_type(-1)))
            noteFailure();
        return position;
    }
};

DescriptorStream::DescriptorStream(int descriptor) : std::iostream(nullptr), buffer(std::make_unique<Buffer>(descriptor))
{
    rdbuf(buffer.get());
    if (!buffer->is_open())
        setstate(std::ios::badbit);
}

DescriptorStream::~DescriptorStream() = default;

bool DescriptorStream::isOpen() const { return buffer->is_open(); }

int DescriptorStream::descriptor() const { return buffer->is_open() ? buffer->fd() : -1; }

bool DescriptorStream::close()
{
    if (!buffer->is_open())
        return false;
    bool complete = !bad() && buffer->pubsync() == 0;
    errno = 0;
    if (complete && ::fsync(buffer->fd()) != 0) {
        buffer->noteFailure();
        complete = false;
    }
    errno = 0;
    if (!buffer->close()) {
        buffer->noteFailure();
        complete = false;
    }
    if (!complete)
        setstate(std::ios::badbit);
    return complete;
}

std::error_code DescriptorStream::error() const
{
    if (buffer->failure)
        return buffer->failure;
    return bad() ? std::make_error_code(std::errc::io_error) : std::error_code();
}
