#include <windows.h>

#include "clock_windows.h"
#include "platform/clock.h"

namespace platform {
namespace {

uint64_t Units(const FILETIME& t) { return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; }

FILETIME ToFileTime(uint64_t units) {
  return {static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
}

int64_t PerformanceCount() {
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);  // cannot fail on Windows XP and later
  return count.QuadPart;
}

int64_t PerformanceFrequency() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

// Taken while the program starts up, so monotonic readings count from the start of the process.
const int64_t process_start = PerformanceCount();
const int64_t counts_per_second = PerformanceFrequency();

}  // namespace

PointInTime FromFileTimes(uint64_t utc, uint64_t local, int64_t monotonic_ns) {
  const FILETIME file_time = ToFileTime(local);
  SYSTEMTIME fields{};
  FileTimeToSystemTime(&file_time, &fields);
  PointInTime t;
  t.year = fields.wYear;
  t.month = fields.wMonth;
  t.day = fields.wDay;
  t.hour = fields.wHour;
  t.minute = fields.wMinute;
  t.second = fields.wSecond;
  t.nanosecond = static_cast<int32_t>(local % kFileTimeUnitsPerSecond * 100);
  t.utc_offset = static_cast<int32_t>((static_cast<int64_t>(local) - static_cast<int64_t>(utc)) /
                                      kFileTimeUnitsPerSecond);
  t.monotonic_ns = monotonic_ns;
  return t;
}

int64_t CountsToNanoseconds(int64_t counts, int64_t per_second) {
  // The remainder is below per_second, so its product with 10^9 fits where counts * 10^9 would
  // not after 15 minutes of a 10 MHz counter.
  const int64_t whole = counts / per_second, rest = counts % per_second;
  return whole * 1'000'000'000 + rest * 1'000'000'000 / per_second;
}

PointInTime InCurrentZone(uint64_t utc, int64_t monotonic_ns) {
  // SYSTEMTIME holds whole milliseconds, so the offset is taken from them and applied to the full
  // reading.
  const FILETIME utc_time = ToFileTime(utc);
  SYSTEMTIME utc_fields, local_fields;
  FILETIME local_ms;
  int64_t offset = 0;
  if (FileTimeToSystemTime(&utc_time, &utc_fields) &&
      SystemTimeToTzSpecificLocalTime(nullptr, &utc_fields, &local_fields) &&
      SystemTimeToFileTime(&local_fields, &local_ms)) {
    const uint64_t utc_ms = utc - utc % (kFileTimeUnitsPerSecond / 1000);
    offset = static_cast<int64_t>(Units(local_ms)) - static_cast<int64_t>(utc_ms);
  }
  return FromFileTimes(utc, utc + offset, monotonic_ns);
}

PointInTime Now() {
  FILETIME utc;
  GetSystemTimePreciseAsFileTime(&utc);
  const int64_t since_start =
      CountsToNanoseconds(PerformanceCount() - process_start, counts_per_second);
  return InCurrentZone(Units(utc), since_start);
}

}  // namespace platform
