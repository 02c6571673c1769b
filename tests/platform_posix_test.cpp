// What only the POSIX backends do: the C library's time zones, the monotonic clock's start,
// EPIPE, signals and non-blocking pipes.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <istream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include "chain/timetext.h"
#include "chain/transaction.h"
#include "clock_posix.h"
#include "input_cases.h"
#include "numbered_bytes.h"
#include "pattern.h"
#include "platform/console.h"
#include "platform/fatal.h"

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
  const Pattern grammar(
      R"(^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)(\.\d{0,8}[1-9])? ([+-]\d{4} \S+) m=\+\d+\.\d{9}$)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    setenv("TZ", c.tz, 1);
    const std::time_t before = std::time(nullptr);
    const transaction t = NewTransaction("from", "to", 100);
    const std::time_t after = std::time(nullptr);

    const std::string text = TimeText(t.Timestamp);
    std::vector<std::string> m;
    ASSERT_TRUE(grammar.Matches(text, &m)) << text;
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

// The POSIX rule of a zone with daylight saving, so that no zone database is needed: UTC-5 as
// EST, UTC-4 as EDT from March's second Sunday to November's first.
constexpr const char* kEastern = "EST5EDT,M3.2.0,M11.1.0";

// The same zone read at instants on either side of its changes: each carries its own offset,
// whatever the reading before it carried.
TEST_F(TimeZone, EachReadingTakesTheOffsetOfItsInstant) {
  setenv("TZ", kEastern, 1);
  struct Case {
    time_t utc;
    const char* text;
  } cases[] = {
      {1'797'325'200, "2026-12-15 04:00:00 -0500 EST m=+0.000000000"},  // 09:00 UTC
      {1'784'106'000, "2026-07-15 05:00:00 -0400 EDT m=+0.000000000"},
      {1'793'512'799, "2026-11-01 01:59:59 -0400 EDT m=+0.000000000"},  // the last second of EDT
      {1'793'512'800, "2026-11-01 01:00:00 -0500 EST m=+0.000000000"},  // and the first of EST
      {1'797'325'200, "2026-12-15 04:00:00 -0500 EST m=+0.000000000"},
      {1'772'953'200, "2026-03-08 03:00:00 -0400 EDT m=+0.000000000"},  // the first of EDT
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TimeText(platform::InCurrentZone({c.utc, 0}, 0)), c.text);
  }
}

// Matches a fatal line whose stamp, read in the local zone of `offset` seconds east of UTC, is a
// second from `earliest` up to the time of the match.
class LocalStamp : public testing::MatcherInterface<const std::string&> {
 public:
  LocalStamp(long offset, std::time_t earliest) : offset_(offset), earliest_(earliest) {}
  bool MatchAndExplain(const std::string& err, testing::MatchResultListener* why) const override {
    std::tm fields{};
    char rest = 0;
    if (std::sscanf(err.c_str(), "%d/%d/%d %d:%d:%d%c", &fields.tm_year, &fields.tm_mon,
                    &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &rest) != 7 ||
        rest != ' ') {
      return false;
    }
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    const std::time_t utc = timegm(&fields) - offset_;
    *why << "a stamp " << utc - earliest_ << " s from the start of the test";
    return utc >= earliest_ && utc <= std::time(nullptr);
  }
  void DescribeTo(std::ostream* os) const override {
    *os << "is dated with the local time of the moment, " << offset_ << " s east of UTC";
  }

 private:
  long offset_;
  std::time_t earliest_;
};

TEST_F(TimeZone, TheFatalLineIsDatedWithTheLocalTimeOfTheMoment) {
  struct Case {
    const char* tz;
    long offset;
  } cases[] = {{"<+1245>-12:45", 45'900}, {"<-11>11", -39'600}, {"UTC0", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    setenv("TZ", c.tz, 1);
    const std::time_t before = std::time(nullptr);
    EXPECT_EXIT(platform::Fatal("it broke"), ::testing::ExitedWithCode(1),
                testing::MakeMatcher(new LocalStamp(c.offset, before)));
  }
}

// How long ago the system started this process, by its own accounting (to its clock tick).
int64_t ProcessAgeNanoseconds() {
  std::ifstream stat("/proc/self/stat");
  std::string field;
  std::getline(stat, field, ')');  // past the command's name, which may hold spaces
  long long start_ticks = -1;
  for (int i = 3; i <= 22 && stat >> field; ++i) {
    if (i == 22) start_ticks = std::stoll(field);
  }
  timespec since_boot{};
  if (start_ticks < 0 || clock_gettime(CLOCK_BOOTTIME, &since_boot) != 0) return -1;
  const int64_t tick = 1'000'000'000 / sysconf(_SC_CLK_TCK);
  return since_boot.tv_sec * int64_t{1'000'000'000} + since_boot.tv_nsec - start_ticks * tick;
}

// A reading counted from the machine's boot looks as well formed as one counted from the start
// of the process; only the process's own age tells them apart.
TEST(Clock, MonotonicReadingsCountFromTheStartOfTheProcess) {
  const platform::PointInTime first = platform::Now();
  const int64_t age = ProcessAgeNanoseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const platform::PointInTime second = platform::Now();
  EXPECT_GT(first.monotonic_ns, 0);
  ASSERT_GT(age, 0);
  const int64_t tick = 1'000'000'000 / sysconf(_SC_CLK_TCK);
  EXPECT_LE(first.monotonic_ns, age + tick) << "not counted from the start of the process";
  EXPECT_GE(second.monotonic_ns - first.monotonic_ns, 20'000'000);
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

// What FdSource on `fd` leaves after the first line, read to the end of the input.
std::string LeftAfterALine(int fd) {
  const std::unique_ptr<std::streambuf> source = platform::FdSource(fd);
  std::istream in(source.get());
  platform::AwaitLine(in);
  in.clear();
  return {std::istreambuf_iterator<char>(in), {}};
}

// Standard input as a parent may hand it over, non-blocking and empty: waited for, not taken for
// its end. The line comes later and in pieces; what follows it stays for the next read.
TEST(FdSource, WaitsOnANonBlockingEmptyPipeUntilALineOrTheEnd) {
  for (const InputCase& c : kInputCases) {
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
    const std::string left = LeftAfterALine(fds[0]);
    writer.join();
    close(fds[0]);
    EXPECT_EQ(left, c.left);
  }
}

// A signal whose handler does not ask for restarts (no SA_RESTART) interrupts a read that waits
// on an empty pipe: the read is tried again, not taken for the end of the input.
TEST(FdSource, AReadInterruptedByASignalIsTriedAgain) {
  struct sigaction quiet {
  }, before{};
  quiet.sa_handler = [](int) {};
  sigemptyset(&quiet.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &quiet, &before), 0);
  for (const bool non_blocking : {false, true}) {
    SCOPED_TRACE(non_blocking ? "non-blocking" : "blocking");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    if (non_blocking) {
      ASSERT_EQ(fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
    }
    const pthread_t reading = pthread_self();
    std::thread writer([&] {
      // Many signals over 100 ms, so that some find the reader waiting however busy the machine.
      for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pthread_kill(reading, SIGUSR1);
      }
      const std::string line = "yes\nmore";
      if (write(fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        std::abort();
      }
      close(fds[1]);
    });
    const std::string left = LeftAfterALine(fds[0]);
    writer.join();
    close(fds[0]);
    EXPECT_EQ(left, "more");
  }
  sigaction(SIGUSR1, &before, nullptr);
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
