// powledger: a minimal ledger, shown from key generation to proof of work.
#include <cstdint>
#include <new>

#include "demo/demo.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/output.h"

// A test build of this same main sets a lower difficulty, so that a run reaches its end in
// moments; the program itself is built without it.
#if defined(POWLEDGER_TEST_DIFFICULTY)
constexpr int64_t kRunDifficulty = POWLEDGER_TEST_DIFFICULTY;
#else
constexpr int64_t kRunDifficulty = kDifficulty;
#endif

int main() {
  try {
    platform::Output out(platform::StandardOutput());
    RunDemo(kRunDifficulty, out, platform::StandardInput());
  } catch (const std::bad_alloc&) {
    // Where memory is short, perhaps before the output's buffer could be had: a line, not an
    // abort.
    platform::Fatal("out of memory");
  }
  return 0;
}
