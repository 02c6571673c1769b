// What only the Windows backends do: the clock's zone and counter, closed pipes, the console.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <istream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "chain/timetext.h"
#include "clock_windows.h"
#include "console_windows.h"
#include "input_cases.h"
#include "numbered_bytes.h"
#include "pattern.h"
#include "platform/console.h"
#include "platform/fatal.h"

namespace platform {
namespace {

// 2026-12-15 09:00:00 UTC as a FILETIME count.
constexpr uint64_t kDecember15 = 134417988000000000;

TEST(Clock, FromFileTimesGivesTheLocalFieldsAndTheOffset) {
  struct Case {
    int64_t offset_seconds;
    uint64_t fraction;  // 100-ns units
    const char* text;
  } cases[] = {
      {3600, 1234567, "2026-12-15 10:00:00.1234567 +0100 +0100 m=+0.004120300"},
      {0, 0, "2026-12-15 09:00:00 +0000 +0000 m=+0.004120300"},
      {-12600, 5000000, "2026-12-15 05:30:00.5 -0330 -0330 m=+0.004120300"},
      {20700, 1, "2026-12-15 14:45:00.0000001 +0545 +0545 m=+0.004120300"},
      {-36000, 9999999, "2026-12-14 23:00:00.9999999 -1000 -1000 m=+0.004120300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const uint64_t utc = kDecember15 + c.fraction;
    const uint64_t local = utc + c.offset_seconds * kFileTimeUnitsPerSecond;
    const PointInTime t = FromFileTimes(utc, local, 4'120'300);
    EXPECT_EQ(t.utc_offset, c.offset_seconds);
    EXPECT_EQ(t.zone, "");
    EXPECT_EQ(chain::TimeText(t), c.text);
  }
}

TEST(Clock, CountsToNanosecondsIsExactAndDoesNotOverflow) {
  constexpr int64_t kYear = 365 * 86400;
  struct Case {
    int64_t counts, per_second, ns;
  } cases[] = {
      {0, 10'000'000, 0},
      {1, 10'000'000, 100},
      {41'203, 10'000'000, 4'120'300},
      {100 * kYear * 10'000'000 + 7, 10'000'000, 100 * kYear * 1'000'000'000 + 700},
      {3 * kYear * 3'000'000'000 + 1, 3'000'000'000, 3 * kYear * 1'000'000'000},  // 1/3 ns
      {2 * 3'579'545 + 3'579'544, 3'579'545, 2'999'999'720},  // the ACPI timer's rate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counts);
    EXPECT_EQ(CountsToNanoseconds(c.counts, c.per_second), c.ns);
  }
}

uint64_t SystemNow() {
  FILETIME t;
  GetSystemTimePreciseAsFileTime(&t);
  return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
}

// A reading's local fields and offset taken back to UTC, in FILETIME's 100-ns units.
bool BackToUtc(const PointInTime& t, uint64_t& utc) {
  SYSTEMTIME fields{};
  fields.wYear = static_cast<WORD>(t.year);
  fields.wMonth = static_cast<WORD>(t.month);
  fields.wDay = static_cast<WORD>(t.day);
  fields.wHour = static_cast<WORD>(t.hour);
  fields.wMinute = static_cast<WORD>(t.minute);
  fields.wSecond = static_cast<WORD>(t.second);
  FILETIME local;
  if (!SystemTimeToFileTime(&fields, &local)) return false;
  utc = ((uint64_t{local.dwHighDateTime} << 32) | local.dwLowDateTime) + t.nanosecond / 100 -
        t.utc_offset * kFileTimeUnitsPerSecond;
  return true;
}

// Local fields and offset taken back to UTC must give the system's time, and the offset must
// be the one the current zone's bias gives.
TEST(Clock, NowIsTheSystemTimeInTheCurrentZone) {
  const uint64_t before = SystemNow();
  const PointInTime t = Now();
  const uint64_t after = SystemNow();

  TIME_ZONE_INFORMATION zone;
  const DWORD which = GetTimeZoneInformation(&zone);
  LONG bias = zone.Bias;
  if (which == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
  if (which == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
  EXPECT_EQ(t.utc_offset, -bias * 60);
  EXPECT_EQ(t.zone, "");
  if (const char* tz = std::getenv("TZ"); tz != nullptr && std::string(tz) == "America/St_Johns") {
    EXPECT_TRUE(t.utc_offset == -12600 || t.utc_offset == -9000) << t.utc_offset;
  }

  uint64_t utc = 0;
  ASSERT_TRUE(BackToUtc(t, utc));
  EXPECT_GE(utc, before);
  EXPECT_LE(utc, after);

  const Pattern grammar(
      R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{0,6}[1-9])? ([+-]\d{4}) \2 m=\+\d+\.\d{7}00$)");
  EXPECT_TRUE(grammar.Matches(chain::TimeText(t))) << chain::TimeText(t);
}

// Exact where Now() can only be bracketed: a reading taken back to UTC from its local fields and
// offset must give every 100-ns unit of the reading, whatever its fraction of a millisecond.
TEST(Clock, InCurrentZoneKeepsEveryDigitOfTheReading) {
  constexpr uint64_t kJuly15 = kDecember15 - uint64_t{153} * 86400 * kFileTimeUnitsPerSecond;
  const char* tz = std::getenv("TZ");
  const bool st_johns = tz != nullptr && std::string(tz) == "America/St_Johns";
  struct Case {
    uint64_t utc;
    const char* st_johns_text;  // the text under TZ=America/St_Johns
  } cases[] = {
      {kDecember15, "2026-12-15 05:30:00 -0330 -0330 m=+0.000000000"},
      {kDecember15 + 1, "2026-12-15 05:30:00.0000001 -0330 -0330 m=+0.000000000"},
      {kDecember15 + 9'999, "2026-12-15 05:30:00.0009999 -0330 -0330 m=+0.000000000"},
      {kDecember15 + 10'001, "2026-12-15 05:30:00.0010001 -0330 -0330 m=+0.000000000"},
      {kDecember15 + 1'234'567, "2026-12-15 05:30:00.1234567 -0330 -0330 m=+0.000000000"},
      {kDecember15 + 9'999'999, "2026-12-15 05:30:00.9999999 -0330 -0330 m=+0.000000000"},
      {kJuly15 + 5'000'001, "2026-07-15 06:30:00.5000001 -0230 -0230 m=+0.000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.st_johns_text);
    const PointInTime t = InCurrentZone(c.utc, 0);
    EXPECT_EQ(t.nanosecond, static_cast<int32_t>(c.utc % kFileTimeUnitsPerSecond * 100));
    uint64_t utc = 0;
    ASSERT_TRUE(BackToUtc(t, utc));
    EXPECT_EQ(utc, c.utc);
    if (st_johns) {
      EXPECT_EQ(chain::TimeText(t), c.st_johns_text);
    }
  }
}

// How long ago the system made this process, by the system's clock.
int64_t ProcessAgeNanoseconds() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return -1;
  return static_cast<int64_t>(SystemNow() -
                              ((uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime)) *
         100;
}

// Wine's counter runs from the host's boot, so only the process's own age tells a reading
// counted from the start of the process from one counted from the boot.
TEST(Clock, MonotonicReadingsCountFromTheStartOfTheProcess) {
  const PointInTime first = Now();
  const int64_t age = ProcessAgeNanoseconds();
  Sleep(20);
  const PointInTime second = Now();
  EXPECT_GT(first.monotonic_ns, 0);
  ASSERT_GT(age, 0);
  EXPECT_LE(first.monotonic_ns, age) << "not counted from the start of the process";
  EXPECT_GE(second.monotonic_ns - first.monotonic_ns, 15'000'000);
}

void WriteToAPipeWithoutReader() {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, nullptr, 0)) std::abort();
  CloseHandle(read_end);
  FdSink(_open_osfhandle(reinterpret_cast<intptr_t>(write_end), _O_BINARY))("gone");
}

TEST(FdSink, EndsTheProcessWhenTheReaderHasGone) {
  EXPECT_EXIT(WriteToAPipeWithoutReader(), ::testing::ExitedWithCode(kReaderGoneStatus), "");
}

TEST(FdSink, ReaderHasGoneForTheCodesOfAClosedPipeOnly) {
  struct Case {
    DWORD error;
    bool gone;
  } cases[] = {
      {ERROR_NO_DATA, true},         {ERROR_BROKEN_PIPE, true},    {ERROR_PIPE_NOT_CONNECTED, true},
      {ERROR_INVALID_HANDLE, false}, {ERROR_ACCESS_DENIED, false}, {ERROR_SUCCESS, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(ReaderHasGone(c.error), c.gone);
  }
}

// A named pipe whose client end, for writing, is in PIPE_NOWAIT mode: a write that finds the
// pipe full takes what fits, perhaps nothing, and returns at once with success.
struct NoWaitPipe {
  HANDLE server = INVALID_HANDLE_VALUE;  // the reader's end
  int client = -1;                       // the writer's, as a C runtime descriptor

  NoWaitPipe() {
    static int made = 0;
    const std::string name = "\\\\.\\pipe\\powledger-test-" +
                             std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made);
    server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 64 << 10,
                              64 << 10, 0, nullptr);
    const HANDLE end =
        CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD no_wait = PIPE_NOWAIT;
    if (server == INVALID_HANDLE_VALUE || end == INVALID_HANDLE_VALUE ||
        !SetNamedPipeHandleState(end, &no_wait, nullptr, nullptr)) {
      std::fprintf(stderr, "no PIPE_NOWAIT pipe: %lu\n", GetLastError());
      std::_Exit(2);
    }
    client = _open_osfhandle(reinterpret_cast<intptr_t>(end), _O_BINARY);
  }
};

TEST(FdSink, AReaderSlowerThanTheWriterOfANoWaitPipeGetsEveryByteInOrder) {
  NoWaitPipe pipe;
  const std::string sent = Numbered(4 << 20);
  std::thread writer([&] {
    FdSink(pipe.client)(sent);
    _close(pipe.client);
  });
  // 64 KiB, the pipe's size, every 2 ms: the writer finds the pipe full at almost every write.
  std::string received;
  std::string chunk(64 << 10, '\0');
  DWORD n = 0;
  while (ReadFile(pipe.server, chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr) &&
         n > 0) {
    received.append(chunk.data(), n);
    Sleep(2);
  }
  writer.join();
  CloseHandle(pipe.server);
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);
}

// A reader that takes nothing for longer than any pause or give-up a sink might build in, then
// resumes: every byte still arrives, in order. Windows cannot say when a PIPE_NOWAIT pipe has
// room, so the sink keeps trying; a sink that counted its tries out would end here.
TEST(FdSink, AReaderThatResumesAfterTenSecondsStillGetsEveryByte) {
  NoWaitPipe pipe;
  const std::string sent = Numbered(1 << 20);
  std::thread writer([&] {
    FdSink(pipe.client)(sent);
    _close(pipe.client);
  });
  Sleep(10'000);
  std::string received;
  std::string chunk(64 << 10, '\0');
  DWORD n = 0;
  while (ReadFile(pipe.server, chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr) &&
         n > 0) {
    received.append(chunk.data(), n);
  }
  writer.join();
  CloseHandle(pipe.server);
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);
}

// Standard input as a parent may hand it over, a PIPE_NOWAIT pipe with nothing in it: waited
// for, not taken for its end. The line comes later and in pieces; what follows it stays for the
// next read.
TEST(FdSource, WaitsOnAnEmptyNoWaitPipeUntilALineOrTheEnd) {
  int made = 0;
  for (const InputCase& c : kInputCases) {
    SCOPED_TRACE(c.name);
    const std::string name = "\\\\.\\pipe\\powledger-source-test-" +
                             std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made);
    const HANDLE reading = CreateNamedPipeA(
        name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 4096, 0, nullptr);
    const HANDLE writing =
        CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_TRUE(reading != INVALID_HANDLE_VALUE && writing != INVALID_HANDLE_VALUE)
        << GetLastError();
    std::thread writer([&] {
      for (const std::string& piece : c.pieces) {
        Sleep(50);
        DWORD n = 0;
        if (!WriteFile(writing, piece.data(), static_cast<DWORD>(piece.size()), &n, nullptr)) break;
      }
      Sleep(50);
      CloseHandle(writing);
    });
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(reading), _O_BINARY | _O_RDONLY);
    const std::unique_ptr<std::streambuf> source = FdSource(fd);
    std::istream in(source.get());
    AwaitLine(in);
    in.clear();
    const std::string left(std::istreambuf_iterator<char>(in), {});
    writer.join();
    _close(fd);
    EXPECT_EQ(left, c.left);
  }
}

// The CPU time of the whole process, user and system, in seconds.
double ProcessCpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto seconds = [](const FILETIME& t) {
    return static_cast<double>((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime) * 1e-7;
  };
  return seconds(kernel) + seconds(user);
}

// In a child: a writer thread on a pipe that nobody reads, once the pipe is full and while the
// main thread sleeps, must cost the process under 5 % of a CPU; once the reader closes, the writer
// must end the process with the reader-gone status within two seconds.
TEST(FdSink, WaitsForAReaderWithoutSpinningAndEndsOnceItGoes) {
  EXPECT_EXIT(
      {
        NoWaitPipe pipe;
        std::thread([fd = pipe.client] {
          FdSink(fd)(std::string(4 << 20, 'x'));
          std::fputs("the sink returned with its bytes unwritten\n", stderr);
          std::_Exit(3);
        }).detach();
        Sleep(250);  // time to fill the pipe
        const double before = ProcessCpuSeconds();
        Sleep(2000);
        const double used = ProcessCpuSeconds() - before;
        if (used > 0.1) {
          std::fprintf(stderr, "%.3f s of CPU time in 2 s of waiting\n", used);
          std::_Exit(4);
        }
        CloseHandle(pipe.server);
        Sleep(2000);
        std::fputs("still writing 2 s after the reader closed\n", stderr);
        std::_Exit(5);
      },
      ::testing::ExitedWithCode(kReaderGoneStatus), "");
}

// Characters of every length of UTF-8 across the ends of the conversion's pieces: each piece ends
// between two characters, so that the pieces together are the whole text's conversion, without
// a replacement character where a piece cut one in two.
TEST(ConsoleText, ThePiecesTogetherAreTheWholeText) {
  const std::string mixed = "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x94\x91x";  // u-umlaut, euro, key, x
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"two bytes across the first end", std::string(1023, 'x') + "\xC3\xBC" + "end"},
      {"three bytes across it", std::string(1022, 'x') + "\xE2\x82\xAC" + "end"},
      {"three bytes, their last beyond it", std::string(1023, 'x') + "\xE2\x82\xAC" + "end"},
      {"four bytes across it", std::string(1021, 'x') + "\xF0\x9F\x94\x91" + "end"},
      {"four bytes, their last beyond it", std::string(1023, 'x') + "\xF0\x9F\x94\x91" + "end"},
      {"characters of each length, over many ends",
       [&] {
         std::string text;
         while (text.size() < 4096) text += mixed;
         return text;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring whole(c.text.size(), L'\0');
    whole.resize(MultiByteToWideChar(CP_UTF8, 0, c.text.data(), static_cast<int>(c.text.size()),
                                     whole.data(), static_cast<int>(whole.size())));
    std::wstring pieces;
    ToConsoleText(c.text, &pieces, [](void* to, std::wstring_view piece) {
      static_cast<std::wstring*>(to)->append(piece);
    });
    EXPECT_EQ(pieces.find(L'\xFFFD'), std::wstring::npos);
    EXPECT_TRUE(pieces == whole) << pieces.size() << " units, not " << whole.size();
  }
}

// --- On a console; run on a terminal (see tests/CMakeLists.txt), skipped elsewhere ---

class Console : public testing::Test {
 protected:
  void SetUp() override {
    out_ = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!GetConsoleMode(out_, &before_)) {
      if (std::getenv("POWLEDGER_TEST_CONSOLE") != nullptr) FAIL() << "no console to test on";
      GTEST_SKIP() << "standard output is not a console";
    }
  }
  void TearDown() override {
    if (out_ != nullptr) SetConsoleMode(out_, before_);
  }
  DWORD Mode() const {
    DWORD mode = 0;
    GetConsoleMode(out_, &mode);
    return mode;
  }
  HANDLE out_ = nullptr;
  DWORD before_ = 0;
};

TEST_F(Console, VirtualTerminalIsOnWhileItLivesAndTheModeComesBack) {
  const DWORD plain = before_ & ~DWORD{ENABLE_VIRTUAL_TERMINAL_PROCESSING};
  ASSERT_TRUE(SetConsoleMode(out_, plain));
  {
    const VirtualTerminal terminal(out_);
    EXPECT_TRUE(terminal.on());
    EXPECT_NE(Mode() & ENABLE_VIRTUAL_TERMINAL_PROCESSING, 0u);
  }
  EXPECT_EQ(Mode(), plain);
}

TEST_F(Console, TheProgramPutsTheModeBackWhenItEndsNormallyOrFatally) {
  const DWORD plain = before_ & ~DWORD{ENABLE_VIRTUAL_TERMINAL_PROCESSING};
  ASSERT_TRUE(SetConsoleMode(out_, plain));
  // The child processes share this console, so what they leave behind shows here.
  EXPECT_EXIT(
      {
        StandardOutput()("");
        if ((Mode() & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) std::_Exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Mode(), plain);
  EXPECT_EXIT(
      {
        StandardOutput()("");
        Fatal("key generation failed");
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(Mode(), plain);
}

// What a console shows for UTF-8 that goes through standard error: the characters, not the bytes.
TEST_F(Console, StandardErrorShowsUtf8TextAsItsCharacters) {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO before;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(err, &before)) << "standard error is not the console";
  // No line feed, which could scroll the text off the line it was written on.
  StandardError()("Schl\xC3\xBCssel \xE2\x82\xAC");  // "Schlüssel €"
  wchar_t shown[11] = {};
  DWORD read = 0;
  const COORD start = before.dwCursorPosition;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(err, shown, 11, start, &read));
  StandardError()("\n");
  EXPECT_EQ(std::wstring(shown, read), L"Schl\u00fcssel \u20ac");
}

}  // namespace
}  // namespace platform
