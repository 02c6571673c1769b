// The console streams of the platform.
#pragma once

#include <istream>

#include "platform/output.h"

namespace platform {

// A sink that writes everything to the file descriptor, retrying short and interrupted writes.
// When the reader has gone away (EPIPE, where SIGPIPE is ignored) the process ends at once with
// status 141, as it would by the signal: nobody can see the output any more. Other write errors
// are dropped.
Sink FdSink(int fd);

// FdSink for standard output; where that is a pipe, it is first enlarged to take a whole buffer
// of Output per write.
Sink StandardOutput();

// Waits for one line: reads and discards up to and including the first line feed, or to the end
// of the stream. Errors count as the end. Memory stays constant however long the line.
void AwaitLine(std::istream& in);

}  // namespace platform
