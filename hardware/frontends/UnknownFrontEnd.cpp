/*
 * Keeps the kind code it is given, and answers PrepareForSampling with an explanatory text and
 * false.
 */
#include "hardware/frontends/UnknownFrontEnd.h"

#include "hardware/frontends/FrontEndTexts.h"

UnknownFrontEnd::UnknownFrontEnd(DXGlobal* unit, int32_t chainPosition, const Kel::String& name, uint8_t kindCode)
    : FrontEnd(unit, chainPosition, name), kindCode(kindCode)
{
}

bool UnknownFrontEnd::PrepareForSampling(Kel::String& text)
{
    text = FrontEndText(FrontEndTextIds::kUnknownFrontEndAccessed);
    return false;
}
