// Internal to the Windows console backend, apart so tests can check it on a console of their own.
#pragma once

namespace platform {

// Turns on virtual-terminal processing for a console screen buffer (a HANDLE), so that it erases
// the line on ESC "[2K", and puts the mode back as it was when destroyed. Not a console, or a
// console too old for it: nothing changes, and the bytes pass through as they are.
class VirtualTerminal {
 public:
  explicit VirtualTerminal(void* console);
  ~VirtualTerminal();
  VirtualTerminal(const VirtualTerminal&) = delete;
  VirtualTerminal& operator=(const VirtualTerminal&) = delete;

  bool on() const { return restore_; }

 private:
  void* console_;
  unsigned long mode_ = 0;  // as it was
  bool restore_ = false;
};

}  // namespace platform
