// powledger: a minimal ledger, shown from key generation to proof of work.
#include <iostream>

#include <unistd.h>

#include "demo.h"
#include "platform/console.h"

int main() {
  platform::Output out(platform::FdSink(STDOUT_FILENO));
  RunDemo(kDifficulty, out, std::cin);
  return 0;
}
