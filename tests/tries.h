// Checks on the program's standard output, shared by the binary tests of both platforms.
#pragma once

#include <string>

// The stream as the program writes it: "0000000000", then each try's progress line and check
// line. Fails the test at the first line out of grammar, or a check line that is not the XOR of
// its digest's first `difficulty` bytes with as many of the text "0x00". A last line cut short
// is left out. Returns the number of whole tries.
int CheckTries(const std::string& out, int difficulty = 4);

// A whole run: every try, then the result, whose digest is the last try's with its first
// `difficulty` bytes made zero by the target. Fatal failures where the result or a try is missing.
void CheckFinishedRun(const std::string& out, int difficulty);
