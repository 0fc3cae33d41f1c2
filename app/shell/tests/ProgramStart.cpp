// The shell's texts carry the product's names once the program's start-up installs the
// token replacer; the shell's test programs start the same way.
#include "base/oem/OemNames.h"

namespace {

struct ProgramStart {
    ProgramStart() { Kel::SetOemTokenReplacer(&Kel::ReplaceOemTokens); }
};
const ProgramStart kProgramStart;

} // namespace
