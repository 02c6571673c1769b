// powledger: a minimal ledger, shown from key generation to proof of work.
#include <iostream>

#include "demo/demo.h"
#include "platform/console.h"

int main() {
  platform::Output out(platform::StandardOutput());
  RunDemo(kDifficulty, out, std::cin);
  return 0;
}
