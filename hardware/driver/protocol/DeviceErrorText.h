#pragma once
// The last SError of a unit and the text the user sees for it.
#include <cstdint>

#include "base/string/KelString.h"

class SError;

struct SErrorRecord {
    int32_t code = 0;
    int32_t extra = 0;

    void RecordError(const SError& error);
};

// The user text of a recorded error. A sampling rate too high for the link (code 32) is
// explained by the number of inputs turned on and whether the connection's name says USB.
Kel::String ErrorText(const SErrorRecord& record, int inputsOn, const Kel::String& connectionName);
