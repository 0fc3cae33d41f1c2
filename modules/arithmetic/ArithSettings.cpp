/*
 * Moves one channel's settings between the dialog, automation calls and a saved stream. Copying,
 * assigning and comparing name the fields one by one, so a new field has to join each of those
 * lists, and the stream too under a higher version. Read accepts older layouts and fills local
 * variables before it touches the object, while Write produces just the newest layout. The
 * automation setters replace the whole set of values, not only the ones passed in.
 */
#include "modules/arithmetic/ArithSettings.h"

#include <algorithm>

#include "calc/framework/CalcClass.h"
#include "framework/client/messages/PayloadCodec.h"
#include "framework/interfaces/UnitLibraryInterfaces.h"
#include "modules/arithmetic/ArithCalc.h"

namespace CompositeCalc {

namespace {

// Flags 0 with kPlainUnitPrefix is the same pair Read gives a unit from an old stream, so equal
// names from both routes compare as the same unit.
UnitInfo PlainUnit(IAutoKelString* name) { return UnitInfo{0, kPlainUnitPrefix, Kel::String(name)}; }

// The prefix index and flags count as well as the name, so two units with the same name but
// different prefixes are different settings.
bool SameUnit(const UnitInfo& a, const UnitInfo& b)
{
    return a.flags == b.flags && a.prefixIndex == b.prefixIndex && a.name == b.name;
}

} // namespace

Settings::Settings() = default;

Settings::Settings(const Settings& other)
    : SimpleUnknownImp2(other), expression(other.expression), scaleTop(other.scaleTop),
      scaleBottom(other.scaleBottom), unit(other.unit), decimalPlaces(other.decimalPlaces),
      autoScale(other.autoScale), fixedScale(other.fixedScale)
{
}

// Only the settings fields are assigned. The base class part of the target stays as it is.
Settings& Settings::operator=(const Settings& other)
{
    expression = other.expression;
    scaleTop = other.scaleTop;
    scaleBottom = other.scaleBottom;
    unit = other.unit;
    decimalPlaces = other.decimalPlaces;
    autoScale = other.autoScale;
    fixedScale = other.fixedScale;
    return *this;
}

void Settings::SetFromDialog(const Kel::String& storedExpression, float top, float bottom, const UnitInfo& chosenUnit,
                             int32_t places, bool automaticScale)
{
    expression = storedExpression;
    scaleTop = top;
    scaleBottom = bottom;
    unit = chosenUnit;
    // Clamping comes before the narrowing cast: 300 is stored as 255 instead of wrapping to 44,
    // and -1 becomes 0.
    decimalPlaces = static_cast<uint8_t>(std::clamp(places, 0, 255));
    autoScale = automaticScale;
    fixedScale = true;
}

bool Settings::operator==(const Settings& other) const
{
    // The scale limits are compared exactly, without a tolerance, so even a rounding difference
    // makes two settings unequal.
    return expression == other.expression && scaleTop == other.scaleTop && scaleBottom == other.scaleBottom &&
           SameUnit(unit, other.unit) && decimalPlaces == other.decimalPlaces && autoScale == other.autoScale &&
           fixedScale == other.fixedScale;
}

HRESULT Settings::Read(IBinInStream* stream)
{
    if (!stream)
        return E_POINTER;
    ULONG version = 0;
    HRESULT hr = stream->ReadWord32(&version);
    if (FAILED(hr))
        return hr;
    // A newer stream is refused before anything else is read, because the layout after the version
    // word is known only up to kSettingsVersion.
    if (version > kSettingsVersion)
        return kSettingsTooNew;
    Kel::String text;
    if (FAILED(hr = KelMsg::ReadValue(stream, text)))
        return hr;
    float top = 0, bottom = 0;
    unsigned char places = 0;
    // These three reads are not checked one by one. StreamResult is asked once after them, before
    // the values are used.
    stream->ReadFloat(&top);
    stream->ReadFloat(&bottom);
    stream->ReadByte(&places);
    if (FAILED(hr = KelMsg::StreamResult(stream)))
        return hr;
    UnitInfo read;
    // Up to version 1 the unit is a bare name. Later versions hold prefix, name and flags, in that
    // order.
    if (version <= 1) {
        Kel::String name;
        if (FAILED(hr = KelMsg::ReadValue(stream, name)))
            return hr;
        read = UnitInfo{0, kPlainUnitPrefix, name};
    } else {
        ULONG prefix = 0, flags = 0;
        stream->ReadWord32(&prefix);
        if (FAILED(hr = KelMsg::StreamResult(stream)) || FAILED(hr = KelMsg::ReadValue(stream, read.name)))
            return FAILED(hr) ? hr : E_FAIL;
        stream->ReadWord32(&flags);
        // Write casts the index to an unsigned word and this cast turns it back, so -1 travels as
        // 0xFFFFFFFF and returns as -1.
        read.prefixIndex = static_cast<LONG>(prefix);
        read.flags = flags;
    }
    unsigned char automatic = 0, fixed = 0;
    stream->ReadByte(&automatic);
    if (version >= 3)
        stream->ReadByte(&fixed);
    if (FAILED(hr = KelMsg::StreamResult(stream)))
        return hr;
    // Nothing is taken over from a stream that ends early.
    expression = text;
    scaleTop = top;
    scaleBottom = bottom;
    decimalPlaces = places;
    unit = read;
    autoScale = automatic != 0;
    // Streams before version 3 have no such byte, so fixedScale keeps the value the object had
    // before the read.
    if (version >= 3)
        fixedScale = fixed != 0;
    return S_OK;
}

HRESULT Settings::Write(IBinOutStream* stream)
{
    if (!stream)
        return E_POINTER;
    // The order and width of these writes must match the version 3 path through Read. Any change
    // to them needs a higher kSettingsVersion and a matching branch there.
    stream->WriteWord32(kSettingsVersion);
    KelMsg::WriteValue(stream, expression);
    stream->WriteFloat(scaleTop);
    stream->WriteFloat(scaleBottom);
    stream->WriteByte(decimalPlaces);
    stream->WriteWord32(static_cast<ULONG>(unit.prefixIndex));
    KelMsg::WriteValue(stream, unit.name);
    stream->WriteWord32(unit.flags);
    stream->WriteByte(autoScale ? 1 : 0);
    stream->WriteByte(fixedScale ? 1 : 0);
    return KelMsg::StreamResult(stream);
}

HRESULT Settings::GetObjId(TQuonId* id)
{
    if (!id)
        return E_POINTER;
    *id = CalcSettingsClassId(ArithmeticDescriptor());
    // The id is written to the caller even when it is empty and E_FAIL is returned.
    return *id ? S_OK : E_FAIL;
}

HRESULT Settings::SetFromString(IAutoKelString* text, IAutoKelString* units, short fixed)
{
    return Kel::GuardedCall([&] {
        expression = Kel::String(text);
        unit = PlainUnit(units);
        // These values differ from those of a new object, which starts at 10 to -10 with 2 places
        // and auto scale on.
        scaleTop = 1.0f;
        scaleBottom = -1.0f;
        decimalPlaces = 4;
        autoScale = false;
        fixedScale = fixed != 0;
        return S_OK;
    });
}

HRESULT Settings::SetFromStringAndUnit(IAutoKelString* text, IUnknown* unitObject, short fixed)
{
    return Kel::GuardedCall([&] {
        // The text setter runs first, so all fields are set even when the object offers no
        // IUnitName. In that case the unit made from the null name stays.
        HRESULT hr = SetFromString(text, nullptr, fixed);
        if (FAILED(hr))
            return hr;
        Kel::COMPtr<IUnitName> name;
        if (unitObject && SUCCEEDED(unitObject->QueryInterface(IUnitName::iid, name.ClearForOutputVoid())) && name) {
            LONG prefix = kPlainUnitPrefix, flags = 0;
            Kel::COMPtr<IAutoKelString> plain;
            name->GetPrefixIndex(&prefix);
            name->GetFlags(&flags);
            name->GetName(VARIANT_FALSE, plain.ClearForOutput());
            unit = UnitInfo{static_cast<ULONG>(flags), prefix, Kel::String(plain.get())};
        }
        return S_OK;
    });
}

HRESULT Settings::SetAll(IAutoKelString* text, IAutoKelString* units, double top, double bottom,
                         int32_t places, int32_t flags)
{
    return Kel::GuardedCall([&] {
        expression = Kel::String(text);
        unit = PlainUnit(units);
        scaleTop = static_cast<float>(top);
        scaleBottom = static_cast<float>(bottom);
        decimalPlaces = static_cast<uint8_t>(places);
        // The auto scale flag is the sign bit of a 32-bit integer, so the test is done on the
        // unsigned value. Flags of 0xC0000000 switch on both settings.
        autoScale = (static_cast<uint32_t>(flags) & kSetAllAutoScale) != 0;
        fixedScale = (static_cast<uint32_t>(flags) & kSetAllFixedScale) != 0;
        return S_OK;
    });
}

// A null object or one of another class gives null. No reference is added, so the result is usable
// only while the caller keeps the object alive.
Settings* AsSettings(IPersistObject* object) { return dynamic_cast<Settings*>(object); }

} // namespace CompositeCalc
