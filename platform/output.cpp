#include "platform/output.h"

#include "platform/fatal.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {

Output::Output(Sink sink, size_t capacity)
    : sink_(std::move(sink)),
      buffer_(static_cast<char*>(std::malloc(capacity))),
      capacity_(capacity) {
  // Not thrown: where memory is this short, the C++ runtime may have had none at start-up for
  // its reserve of exceptions, and a throw would abort. So would operator new's nothrow form,
  // which catches what the plain one throws.
  if (!buffer_) Fatal("out of memory");
}

Output::~Output() { Flush(); }

void Output::Write(std::string_view text) {
  if (used_ + text.size() > capacity_) {
    Flush();
    if (text.size() > capacity_) {
      sink_(text);
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, text.data(), text.size());
  used_ += text.size();
}

void Output::Flush() {
  if (used_ == 0) return;
  // Emptied before the sink runs, so a sink that never returns leaves nothing to flush twice.
  const size_t used = std::exchange(used_, 0);
  sink_(std::string_view(buffer_.get(), used));
}

}  // namespace platform
