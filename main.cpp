// powledger: a minimal ledger, shown from key generation to proof of work.
#include <iostream>
#include <new>

#include "demo/demo.h"
#include "platform/console.h"
#include "platform/fatal.h"

int main() {
  try {
    platform::Output out(platform::StandardOutput());
    RunDemo(kDifficulty, out, std::cin);
  } catch (const std::bad_alloc&) {
    // Where memory is short, perhaps before the output's buffer could be had: a line, not an
    // abort.
    platform::Fatal("out of memory");
  }
  return 0;
}
