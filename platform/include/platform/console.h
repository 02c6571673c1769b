// The console streams of the platform.
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <streambuf>

#include "platform/sink.h"

namespace platform {

// The exit status when standard output's reader has gone away: what SIGPIPE's default action
// gives on Linux, and the same on Windows, so that scripts see one status on both.
inline constexpr int kReaderGoneStatus = 128 + 13;

// A sink that writes everything to the C runtime's file descriptor, retrying short and
// interrupted writes. A descriptor that its opener made non-blocking (O_NONBLOCK; a PIPE_NOWAIT
// pipe on Windows) and that is full is waited for as a blocking one would be, however slow its
// reader. When the reader has gone away (EPIPE where SIGPIPE is ignored; a closed pipe on
// Windows) the process ends at once with kReaderGoneStatus: nobody can see the output any more.
// Other write errors are dropped.
Sink FdSink(int fd);

// FdSink for standard output. Where that is a pipe, it is first enlarged to take a whole buffer
// of Output per write (Linux). Where it is a console, the console is set to interpret ESC "[2K"
// as a terminal does, and put back as it was when the process exits (Windows).
Sink StandardOutput();

// Standard error, for the fatal line: its bytes as they are, or, on a Windows console, the UTF-8
// text in the console's wide characters so that a localised message shows correctly.
Sink StandardError();

// The bytes that one read of standard input may take.
inline constexpr size_t kInputBuffer = 4096;

// A stream buffer that reads the C runtime's file descriptor `fd`, kInputBuffer bytes at most at
// a time. A descriptor that its opener made non-blocking (O_NONBLOCK; a PIPE_NOWAIT pipe on
// Windows) and that is empty is waited for as a blocking one would be, using little CPU time,
// rather than taken for its end. The end of the input, and errors, are the stream's end.
std::unique_ptr<std::streambuf> FdSource(int fd);

// Standard input through FdSource, as a stream that lasts as long as the process.
std::istream& StandardInput();

// Waits for one line: reads and discards up to and including the first line feed, or to the end
// of the stream. Errors count as the end. Memory stays constant however long the line.
void AwaitLine(std::istream& in);

}  // namespace platform
