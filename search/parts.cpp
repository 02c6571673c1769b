#include "parts.h"

#include <cstdio>
#include <cstdlib>

#include "selftest.h"

namespace search {
namespace {

// A wider placer would leave the batch's lanes to its portable loop.
bool Fits(const NoncePlacer& placer, const keccak::Kernel& kernel) {
  return placer.width <= static_cast<size_t>(kernel.lanes);
}

// The placer that makes the most of the kernel's lanes, the one rule for both: the first batch's
// where nonces are made beside the kernel, and the candidates'. The portable placer always fits.
const NoncePlacer* WidestFitting(const Parts& parts, const keccak::Kernel& kernel) {
  const NoncePlacer* widest = parts.placers.front();
  for (const NoncePlacer* placer : parts.placers) {
    if (Fits(*placer, kernel)) widest = placer;
  }
  return widest;
}

}  // namespace

Parts Built() {
  Parts parts;
  for (const keccak::Kernel& kernel : keccak::Built()) {
    parts.kernels.push_back({&kernel, NoncesBesideOf(kernel)});
  }
  for (const TryLinesWriter& writer : TryLinesWriters()) parts.writers.push_back(&writer);
  for (const NoncePlacer& placer : NoncePlacers()) parts.placers.push_back(&placer);
  return parts;
}

Parts Usable(const platform::CpuFeatures& cpu, const Parts& built) {
  Parts parts;
  for (Parts::Kernel k : built.kernels) {
    if (!k.kernel->runs_on(cpu) || !keccak::PassesSelfTest(*k.kernel)) continue;
    if (k.beside != nullptr && !(k.beside->runs_on(cpu) && PassesSelfTest(*k.beside, *k.kernel)))
      k.beside = nullptr;
    parts.kernels.push_back(k);
  }
  if (parts.kernels.empty() || parts.kernels.front().kernel != built.kernels.front().kernel) {
    // Every other part is checked against the portable ones, so nothing could be trusted.
    std::fputs("search: the portable Keccak kernel fails its known-answer test\n", stderr);
    std::abort();
  }
  for (const TryLinesWriter* writer : built.writers) {
    if (writer->runs_on(cpu) && PassesSelfTest(*writer)) parts.writers.push_back(writer);
  }
  for (const NoncePlacer* placer : built.placers) {
    if (placer->runs_on(cpu) && PassesSelfTest(*placer)) parts.placers.push_back(placer);
  }
  return parts;
}

const Parts& Usable() {
  static const Parts parts = Usable(platform::Cpu(), Built());
  return parts;
}

std::vector<Engine> Engines(const Parts& parts) {
  std::vector<Engine> engines;
  for (const Parts::Kernel& k : parts.kernels) {
    for (const TryLinesWriter* writer : parts.writers) {
      for (const NoncePlacer* placer : parts.placers) {
        if (Fits(*placer, *k.kernel)) engines.push_back({k.kernel, writer, placer, nullptr});
      }
      if (k.beside != nullptr) {
        engines.push_back({k.kernel, writer, WidestFitting(parts, *k.kernel), k.beside});
      }
    }
  }
  return engines;
}

std::vector<Engine> Candidates(const Parts& parts) {
  std::vector<Engine> candidates;
  for (const Engine& engine : Engines(parts)) {
    if (engine.writer == parts.writers.back() &&
        engine.placer == WidestFitting(parts, *engine.kernel)) {
      candidates.push_back(engine);
    }
  }
  return candidates;
}

std::optional<Engine> FindEngine(std::string_view name) {
  for (const Engine& engine : Engines(Usable())) {
    if (engine.Name() == name) return engine;
  }
  return std::nullopt;
}

}  // namespace search
