#include "platform/output.h"

#include <cstring>
#include <utility>

namespace platform {

Output::Output(Sink sink, size_t capacity)
    : sink_(std::move(sink)), buffer_(new char[capacity]), capacity_(capacity) {}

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
