#pragma once
// The program's main function: what must exist before the application object and after
// it. A start while another instance of the same user runs hands its files over to that
// instance and ends; the first instance sets up the out-of-memory reserve, the
// floating-point state, COM and the boot log, the framework, the registration, the static
// class objects and the command-line switches, then makes, runs and ends the application.
// Exceptions that reach it are shown in the serious-error box and end the program with -1.
//
// Exit codes: the application's (0 after a normal end), 0 after a registration option or
// a hand-off the running instance took, 1 when the hardware start-up refused, 2 when the
// running instance did not take the hand-off, 3 when a start that did not reach the running
// instance found its disk buffer held by it, -1 after an unhandled exception.

namespace Kymar {
inline constexpr char kInstanceName[] = "kymar";
inline constexpr char16_t kSeriousErrorCaption[] = u"Kelvane Kymar - Serious error";
inline constexpr int kHandOffRefusedExitCode = 2;
inline constexpr int kSecondRunExitCode = 3;
} // namespace Kymar

int OwlMain(int argc, const char16_t* const* argv);
