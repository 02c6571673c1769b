// The demonstration with a key generator that always fails, for the binary tests. Its error
// text is not ASCII, so the tests also see that it reaches standard error as UTF-8.

#include "demo/demo.h"
#include "platform/console.h"
#include "platform/output.h"

namespace {

keymgmt::KeyPair Failing() { return {.error = "Schl\xC3\xBCssel: injected failure"}; }

}  // namespace

int main() {
  platform::Output out(platform::StandardOutput());
  RunDemo(kDifficulty, out, platform::StandardInput(), Failing);
  return 0;
}
