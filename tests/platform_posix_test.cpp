// What only the POSIX backends do: the C library's time zones, and EPIPE.
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "chain/timetext.h"
#include "chain/transaction.h"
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

}  // namespace
