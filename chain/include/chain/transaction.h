// A transfer between two participants, and its byte form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace chain {

struct transaction {
  std::string Src;  // the sender's address text
  std::string Dst;  // the receiver's address text
  int64_t Amount = 0;
  platform::PointInTime Timestamp;
};

// A transaction made now.
transaction NewTransaction(std::string source, std::string dst, int64_t amount);

// Src, Dst, the low byte of Amount and the time text of Timestamp, with no separators.
std::vector<uint8_t> ToBytes(const transaction& t);

}  // namespace chain
