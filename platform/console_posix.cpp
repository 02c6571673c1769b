#include <cerrno>
#include <cstdlib>
#include <limits>

#include <unistd.h>

#include "platform/console.h"

namespace platform {

Sink FdSink(int fd) {
  return [fd](std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n >= 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
      } else if (errno == EPIPE) {
        std::_Exit(128 + 13);  // what SIGPIPE's default action would have given
      } else if (errno != EINTR) {
        return;
      }
    }
  };
}

void AwaitLine(std::istream& in) { in.ignore(std::numeric_limits<std::streamsize>::max(), '\n'); }

}  // namespace platform
