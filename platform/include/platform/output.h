// Buffered output: printing code writes here, and the bytes reach a sink in large pieces.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/sink.h"

namespace platform {

// Collects text and hands it to its sink whenever the buffer fills and on Flush. Hot loops
// format straight into the buffer through Claim and Commit.
class Output {
 public:
  // Small enough that the bytes are still in the core's cache when the kernel copies them into
  // a pipe: that copy costs the writer a third less than from a 1 MiB buffer, and the more
  // frequent writes cost nothing measurable to /dev/null (docs/performance.md, "Through a pipe").
  static constexpr size_t kDefaultCapacity = size_t{1} << 16;

  // A buffer that cannot be had ends the process through Fatal.
  explicit Output(Sink sink, size_t capacity = kDefaultCapacity);
  ~Output();  // flushes
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Write(std::string_view text);

  // Room for n bytes (n at most the capacity), valid until the next call on this Output;
  // Commit then keeps the first `used` of them.
  char* Claim(size_t n) {
    assert(n <= capacity_);
    if (used_ + n > capacity_) Flush();
    return buffer_.get() + used_;
  }
  void Commit(size_t used) { used_ += used; }

  void Flush();

 private:
  struct Free {
    void operator()(char* p) const noexcept { std::free(p); }
  };

  Sink sink_;
  std::unique_ptr<char, Free> buffer_;
  size_t capacity_;
  size_t used_ = 0;
};

}  // namespace platform
