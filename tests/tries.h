// Checks on the program's standard output, shared by the binary tests of both platforms.
#pragma once

#include <string>

// The stream as the program writes it: "0000000000", then each try's progress line and check
// line. Fails the test at the first line out of grammar, or a check line that is not the XOR of
// its digest's first `difficulty` bytes with as many of the text "0x00". A last line cut short
// is left out. Returns the number of whole tries.
int CheckTries(const std::string& out, int difficulty = 4);
