/*
 * Joins the kernel's and writer's names with the placer's, or "beside" when beside is set.
 */
#include "search/engine.h"

#include "nonces.h"
#include "writers.h"

namespace search {

std::string Engine::Name() const {
  return std::string(kernel->name) + "/" + std::string(writer->name) + "/" +
         (beside != nullptr ? std::string("beside") : std::string(placer->name));
}

}  // namespace search
