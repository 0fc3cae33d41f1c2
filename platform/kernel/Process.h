#pragma once
// Starting another program, as CreateProcessW does for the callers that hand a program and
// its arguments: no shell sees the arguments, each reaches the program as it is.
#include <string>
#include <string_view>
#include <vector>

namespace kernel {

// Starts the program (a path, or a name looked up along PATH) with the arguments, in the
// caller's environment and folder; its process id, or 0 when it could not be started. The
// arguments are passed unchanged: a path among them is given in the file system's form.
int StartProgram(const std::u16string& program, const std::vector<std::u16string>& arguments);

// Collects a started program that has ended, without waiting; true when it had.
bool ReapProgram(int processId);

// A write past the file-size limit of the process fails as a write (the file too large)
// instead of ending the process: for the program's start, before anything is written.
void FailWritesPastTheFileSizeLimit();

// Splits a command line at blanks, a part in double quotes kept whole without its quotes.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line);

} // namespace kernel
