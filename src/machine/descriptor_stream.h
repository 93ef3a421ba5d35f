// A binary read and write stream over an open file descriptor, which it owns.
//
// It serves files that must be opened with flags std::fstream has no words
// for (an exclusive creation) and must then never be opened again by name.
// Underneath is a full, buffered and seekable filebuf over the descriptor.
// The stream's state says only that something failed; the stream also keeps
// the reason of its first failed write, seek or close, taken from errno when
// it happened, so that the user is told why a file could not be written.
#pragma once

#include <iostream>
#include <memory>
#include <system_error>

class DescriptorStream : public std::iostream {
public:
    // Takes a descriptor open for reading and writing, or -1 (the stream is
    // then not open and fails every operation).
    explicit DescriptorStream(int descriptor);
    // Closes the file when still open, without checking.
    ~DescriptorStream() override;
    DescriptorStream(const DescriptorStream&) = delete;
    DescriptorStream& operator=(const DescriptorStream&) = delete;

    bool isOpen() const;
    // -1 once closed.
    int descriptor() const;
    // Writes out what is buffered, has the system put the file on the disk
    // and closes it; false when any of its data may not have reached it.
    bool close();
    // Why the stream failed; none while nothing failed. A failure without a
    // reason of its own reads as an I/O error.
    std::error_code error() const;

private:
    class Buffer;
    std::unique_ptr<Buffer> buffer;
};
