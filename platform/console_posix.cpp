#include <cerrno>
#include <cstdlib>
#include <memory>
#include <streambuf>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/output.h"

namespace platform {
namespace {

// Sleeps until `fd` is ready for `events`, or until something happened to it that the next
// read or write reports (POLLERR, POLLHUP). False when poll itself failed.
bool Await(int fd, short events) {
  pollfd wait{fd, events, 0};
  while (::poll(&wait, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

class FdInput final : public std::streambuf {
 public:
  explicit FdInput(int fd) : fd_(fd) {}

 protected:
  int_type underflow() override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
      if (n > 0) {
        setg(buffer_, buffer_, buffer_ + n);
        return traits_type::to_int_type(buffer_[0]);
      }
      if (n == 0) return traits_type::eof();
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // Made non-blocking by whoever handed it over, and empty: not its end.
        if (!Await(fd_, POLLIN)) return traits_type::eof();
      } else if (errno != EINTR) {
        return traits_type::eof();
      }
    }
  }

 private:
  int fd_;
  char buffer_[kInputBuffer];
};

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
        if (!Await(fd, POLLOUT)) return;
      } else if (errno != EINTR) {
        return;
      }
    }
  };
}

Sink StandardOutput() {
#if defined(F_SETPIPE_SZ)
  // A pipe as large as an unprivileged process may ask for holds 16 of our writes, so a reader
  // that the scheduler keeps waiting for a few milliseconds does not stop the search. Not a pipe,
  // or refused: no harm.
  fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
#endif
  return FdSink(STDOUT_FILENO);
}

Sink StandardError() { return FdSink(STDERR_FILENO); }

std::unique_ptr<std::streambuf> FdSource(int fd) { return std::make_unique<FdInput>(fd); }

std::istream& StandardInput() {
  static FdInput buffer(STDIN_FILENO);
  static std::istream in(&buffer);
  return in;
}

}  // namespace platform
