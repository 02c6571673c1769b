#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <streambuf>
#include <string>

#include "console_windows.h"
#include "platform/console.h"

namespace platform {
namespace {

// The most that one WriteFile is given, and the longest pause before trying again to write to
// a full non-blocking pipe or to read an empty one.
constexpr size_t kLargestPiece = size_t{1} << 30;
constexpr DWORD kLongestPauseMs = 8;

Sink HandleSink(HANDLE handle) {
  return [handle](std::string_view bytes) {
    size_t piece = kLargestPiece;
    DWORD pause_ms = 0;
    while (!bytes.empty()) {
      const DWORD size = static_cast<DWORD>(std::min(bytes.size(), piece));
      DWORD written = 0;
      if (!WriteFile(handle, bytes.data(), size, &written, nullptr)) {
        if (ReaderHasGone(GetLastError())) std::_Exit(kReaderGoneStatus);
        return;
      }
      if (written > 0) {
        bytes.remove_prefix(written);
        piece = std::min(piece * 2, kLargestPiece);
        pause_ms = 0;
      } else if (size > 1) {
        // A pipe in PIPE_NOWAIT mode takes nothing, with success, when it has no room for the
        // write; Wine's then takes all of a write or none of it. The reader is only slower than
        // we are: try smaller pieces, then wait as a blocking pipe would.
        piece = size / 2;
      } else {
        // Full. Windows cannot tell us when it has room, so pause and try again, with pauses
        // that grow to a few milliseconds: a sleeping reader costs almost no CPU time, and a
        // quick one little delay.
        Sleep(pause_ms);
        pause_ms = std::min<DWORD>(pause_ms * 2 + 1, kLongestPauseMs);
      }
    }
  };
}

class HandleInput final : public std::streambuf {
 public:
  explicit HandleInput(HANDLE handle) : handle_(handle) {}

 protected:
  int_type underflow() override {
    DWORD pause_ms = 0;
    for (;;) {
      DWORD n = 0;
      if (ReadFile(handle_, buffer_, sizeof buffer_, &n, nullptr)) {
        if (n == 0) return traits_type::eof();
        setg(buffer_, buffer_, buffer_ + n);
        return traits_type::to_int_type(buffer_[0]);
      }
      // A PIPE_NOWAIT pipe with nothing in it; any other error (the writer gone: a broken
      // pipe) is the end. Windows cannot tell us when the bytes come, so pause and try again,
      // as the sink does for room.
      if (GetLastError() != ERROR_NO_DATA) return traits_type::eof();
      Sleep(pause_ms);
      pause_ms = std::min<DWORD>(pause_ms * 2 + 1, kLongestPauseMs);
    }
  }

 private:
  HANDLE handle_;
  char buffer_[kInputBuffer];
};

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return GetConsoleMode(handle, &mode) != 0;
}

void WriteConsoleText(HANDLE console, std::string_view text) {
  ToConsoleText(text, console, [](void* console, std::wstring_view piece) {
    DWORD written = 0;
    WriteConsoleW(console, piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr);
  });
}

}  // namespace

void ToConsoleText(std::string_view text, void* context,
                   void (*put)(void* context, std::wstring_view piece)) {
  constexpr size_t kPiece = 1024;  // UTF-8 bytes, which give at most as many UTF-16 units
  wchar_t wide[kPiece];
  while (!text.empty()) {
    size_t size = std::min(text.size(), kPiece);
    if (size < text.size()) {
      // Not inside a character: back to its start, past up to 3 continuation bytes.
      size_t cut = size;
      for (int back = 0; back < 3 && (text[cut] & 0xC0) == 0x80; ++back) --cut;
      if ((text[cut] & 0xC0) != 0x80) size = cut;
    }
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(size), wide,
                                          static_cast<int>(kPiece));
    if (units > 0) put(context, {wide, static_cast<size_t>(units)});
    text.remove_prefix(size);
  }
}

bool ReaderHasGone(unsigned long error) {
  return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

VirtualTerminal::VirtualTerminal(void* console) : console_(console) {
  DWORD mode = 0;
  if (!GetConsoleMode(console_, &mode)) return;
  mode_ = mode;
  restore_ = SetConsoleMode(console_, mode | ENABLE_PROCESSED_OUTPUT |
                                          ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

VirtualTerminal::~VirtualTerminal() {
  if (restore_) SetConsoleMode(console_, mode_);
}

Sink FdSink(int fd) { return HandleSink(reinterpret_cast<HANDLE>(_get_osfhandle(fd))); }

Sink StandardOutput() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  // Destroyed when the process exits through main's return or std::exit (the fatal path), which
  // puts the console back as it was. No handler for Ctrl+C is installed.
  static const VirtualTerminal terminal(out);
  return HandleSink(out);
}

std::unique_ptr<std::streambuf> FdSource(int fd) {
  return std::make_unique<HandleInput>(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

std::istream& StandardInput() {
  static HandleInput buffer(GetStdHandle(STD_INPUT_HANDLE));
  static std::istream in(&buffer);
  return in;
}

Sink StandardError() {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (IsConsole(err)) return [err](std::string_view text) { WriteConsoleText(err, text); };
  return HandleSink(err);
}

}  // namespace platform
