// What only the POSIX backends do: the C library's time zones, EPIPE and non-blocking pipes.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <istream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "chain/timetext.h"
#include "chain/transaction.h"
#include "numbered_bytes.h"
#include "platform/console.h"

namespace {

using chain::NewTransaction;
using chain::TimeText;
using chain::transaction;

class TimeZone : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(TimeZone, NewTransactionTakesTheLocalTimeNow) {
  struct Case {
    const char* tz;
    const char* zone_text;  // offset and abbreviation as they must appear
    long offset;
  } cases[] = {
      {"UTC0", "+0000 UTC", 0},
      {"NST+3:30", "-0330 NST", -12600},
      {"<+0530>-5:30", "+0530 +0530", 19800},
      {"XYZ-1", "+0100 XYZ", 3600},
  };
  const std::regex grammar(
      R"(^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)(\.\d{0,8}[1-9])? ([+-]\d{4} \S+) m=\+\d+\.\d{9}$)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    setenv("TZ", c.tz, 1);
    const std::time_t before = std::time(nullptr);
    const transaction t = NewTransaction("from", "to", 100);
    const std::time_t after = std::time(nullptr);

    const std::string text = TimeText(t.Timestamp);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, grammar)) << text;
    EXPECT_EQ(m[8], c.zone_text);
    // The wall clock, taken back to UTC through the offset, must be the time of the call.
    std::tm fields{};
    fields.tm_year = std::stoi(m[1]) - 1900;
    fields.tm_mon = std::stoi(m[2]) - 1;
    fields.tm_mday = std::stoi(m[3]);
    fields.tm_hour = std::stoi(m[4]);
    fields.tm_min = std::stoi(m[5]);
    fields.tm_sec = std::stoi(m[6]);
    const std::time_t utc = timegm(&fields) - c.offset;
    EXPECT_GE(utc, before);
    EXPECT_LE(utc, after);
  }
}

TEST(FdSink, EndsTheProcessWhenTheReaderHasGone) {
  EXPECT_EXIT(
      {
        std::signal(SIGPIPE, SIG_IGN);
        int fds[2];
        if (pipe(fds) != 0) std::abort();
        close(fds[0]);
        platform::FdSink(fds[1])("into a closed pipe");
      },
      ::testing::ExitedWithCode(platform::kReaderGoneStatus), "");
}

// A pipe whose write end is non-blocking, as a parent may hand it over. Ends the test on failure.
void NonBlockingPipe(int fds[2]) {
  if (pipe(fds) != 0 || fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK) != 0) {
    std::perror("non-blocking pipe");
    std::_Exit(2);
  }
}

TEST(FdSink, AReaderSlowerThanTheWriterOfANonBlockingPipeGetsEveryByteInOrder) {
  int fds[2];
  NonBlockingPipe(fds);
  const std::string sent = Numbered(4 << 20);
  std::string received;
  // 64 KiB, the pipe's default size, every 2 ms: about 130 ms for the whole, and the writer
  // finds the pipe full at almost every write.
  std::thread reader([&] {
    char chunk[64 << 10];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) {
      received.append(chunk, static_cast<size_t>(n));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  platform::FdSink(fds[1])(sent);
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// In a child: a writer thread on a pipe that nobody reads, once the pipe is full and while the
// main thread sleeps, must cost the process under 5 % of a CPU; once the reader closes, the writer
// must end the process with the reader-gone status within two seconds.
TEST(FdSink, WaitsForAReaderWithoutSpinningAndEndsOnceItGoes) {
  EXPECT_EXIT(
      {
        std::signal(SIGPIPE, SIG_IGN);
        int fds[2];
        NonBlockingPipe(fds);
        std::thread([fd = fds[1]] {
          platform::FdSink(fd)(std::string(4 << 20, 'x'));
          std::fputs("the sink returned with its bytes unwritten\n", stderr);
          std::_Exit(3);
        }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));  // time to fill the pipe
        const double before = ProcessCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double used = ProcessCpuSeconds() - before;
        if (used > 0.1) {
          std::fprintf(stderr, "%.3f s of CPU time in 2 s of waiting\n", used);
          std::_Exit(4);
        }
        close(fds[0]);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::fputs("still writing 2 s after the reader closed\n", stderr);
        std::_Exit(5);
      },
      ::testing::ExitedWithCode(platform::kReaderGoneStatus), "");
}

// Standard input as a parent may hand it over, non-blocking and empty: waited for, not taken for
// its end. The line comes later and in pieces; what follows it stays for the next read.
TEST(FdSource, WaitsOnANonBlockingEmptyPipeUntilALineOrTheEnd) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // written 50 ms apart, then the pipe closed
    std::string left;                 // after the line
  } cases[] = {
      {"a line in pieces, then more", {"ye", "s\nmo", "re"}, "more"},
      {"a long line", {std::string(10'000, 'x'), "\nnext"}, "next"},
      {"part of a line, then the end", {"no line feed"}, ""},
      {"nothing, then the end", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
    std::thread writer([&] {
      for (const std::string& piece : c.pieces) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (write(fds[1], piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      close(fds[1]);
    });
    const std::unique_ptr<std::streambuf> source = platform::FdSource(fds[0]);
    std::istream in(source.get());
    platform::AwaitLine(in);
    in.clear();
    const std::string left(std::istreambuf_iterator<char>(in), {});
    writer.join();
    close(fds[0]);
    EXPECT_EQ(left, c.left);
  }
}

// As any error other than a closed reader: the bytes are dropped, and the sink neither ends the
// process nor waits for room that never comes, blocking or not.
TEST(FdSink, DropsTheBytesWhenTheDeviceIsFull) {
  for (const int flags : {O_WRONLY, O_WRONLY | O_NONBLOCK}) {
    SCOPED_TRACE(flags);
    EXPECT_EXIT(
        {
          alarm(10);  // a sink that never returns ends the child by SIGALRM
          platform::FdSink(::open("/dev/full", flags))("nobody sees this");
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
