// The program as it runs, with every rating of its choice of engine written to standard error:
// the seconds since start, the engine kept, and each candidate's tries per second. Standard output
// gets the program's own bytes. For watching the choice through a run on a loaded machine
// (scripts/measure/choice-under-load).
#include <chrono>
#include <cstdio>
#include <iostream>

#include "demo/demo.h"
#include "platform/console.h"
#include "platform/output.h"
#include "search/choice.h"

int main() {
  const auto start = std::chrono::steady_clock::now();
  search::Chooser& chooser = search::Choice();
  chooser.watch = [&](std::span<const double> rates, const search::Engine& kept) {
    const std::chrono::duration<double> at = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "%.3f %s", at.count(), kept.Name().c_str());
    for (size_t c = 0; c < rates.size(); ++c) {
      std::fprintf(stderr, " %s=%.0f", chooser.candidates()[c].Name().c_str(), rates[c]);
    }
    std::fputc('\n', stderr);
  };
  platform::Output out(platform::StandardOutput());
  RunDemo(kDifficulty, out, std::cin);
  return 0;
}
