#pragma once
// Small text helpers of the command and menu model.
#include "base/string/KelString.h"
#include "platform/com/Com.h"

namespace Quon::internal {

Kel::String LowerCase(const Kel::String& text);
Kel::String UpperCase(const Kel::String& text);
Kel::String WithoutAmpersands(const Kel::String& text);
// _wtoi: optional sign and digits, anything else ends the number; overflow is clamped.
int32_t ToInt(const Kel::String& text);
// Hands a string out through an IAutoKelString** with a reference; a null target is skipped.
HRESULT GiveString(const Kel::String& text, IAutoKelString** out);

} // namespace Quon::internal
