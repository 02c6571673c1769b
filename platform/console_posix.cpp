#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/console.h"

namespace platform {
namespace {

// Sleeps until `fd` can take more bytes, or until something happened to it that the next write
// reports (its reader gone: POLLERR). False when poll itself failed.
bool AwaitRoom(int fd) {
  pollfd wait{fd, POLLOUT, 0};
  while (::poll(&wait, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

Sink FdSink(int fd) {
  return [fd](std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n >= 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
      } else if (errno == EPIPE) {
        std::_Exit(kReaderGoneStatus);
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A descriptor that whoever handed it over set non-blocking: the reader is only slower
        // than we are. Wait for it as a blocking write would, rather than drop the bytes.
        if (!AwaitRoom(fd)) return;
      } else if (errno != EINTR) {
        return;
      }
    }
  };
}

Sink StandardOutput() {
#if defined(F_SETPIPE_SZ)
  // A pipe as large as the system lets us have takes each of our large writes whole, instead of
  // waking the reader and this process up for every 64 KiB. Not a pipe, or refused: no harm.
  fcntl(STDOUT_FILENO, F_SETPIPE_SZ, static_cast<int>(Output::kDefaultCapacity));
#endif
  return FdSink(STDOUT_FILENO);
}

Sink StandardError() { return FdSink(STDERR_FILENO); }

}  // namespace platform
