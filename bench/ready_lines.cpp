// The program's output without its search: lines shaped as the program's, made once, written into
// the program's own Output and sink a batch of tries at a time, as fast as standard output takes
// them. What a reader of a pipe can take, and what handing the bytes over costs the writer apart
// from the search (scripts/measure/measure-tries counts these lines as it counts tries).
#include <cstddef>
#include <string>

#include "platform/console.h"
#include "platform/output.h"
#include "search/trylines.h"

int main() {
  // A batch of the widest engine's tries, its digests differing as the program's do.
  constexpr size_t kTries = 16;
  constexpr size_t kTryLines = search::TryLinesSize(4);
  std::string batch;
  for (size_t t = 0; t < kTries; ++t) {
    std::string lines(kTryLines, ' ');
    for (size_t i = 0; i < kTryLines; ++i) lines[i] = "0123456789abcdef"[(t * 7 + i) % 16];
    lines[search::kProgressLineSize - 1] = '\n';
    lines.back() = '\n';
    batch += lines;
  }
  platform::Output out(platform::StandardOutput());
  for (;;) out.Write(batch);
}
