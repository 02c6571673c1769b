// Internal to the Windows console backend, apart so tests can check it.
#pragma once

#include <string_view>

namespace platform {

// UTF-8 text in the console's UTF-16, handed to `put` in pieces through a buffer of fixed size:
// the fatal line may report that memory ran out. A piece ends between two characters, so that
// none is cut in two; invalid bytes become U+FFFD rather than losing the line.
void ToConsoleText(std::string_view text, void* context,
                   void (*put)(void* context, std::wstring_view piece));

// Whether a write error (a Win32 error code) means that the pipe's reader has gone, so that
// nobody can see the output any more. Windows reports it as ERROR_NO_DATA (232) or
// ERROR_BROKEN_PIPE (109); Wine as 109 on the first write after the reader closes and 232 on the
// next, or as ERROR_PIPE_NOT_CONNECTED (233).
bool ReaderHasGone(unsigned long error);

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
