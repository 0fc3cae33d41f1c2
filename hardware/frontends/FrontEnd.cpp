/*
 * Gives a box on the unit's front-end bus its shared behaviour: finding its model code, exchanging
 * option records with its port and writing its part of the configuration report. The model code is
 * read once, in the first constructor, and the version text, the report and the identity bytes all
 * draw on it. A negative portNumber means there is no port, and ApplyToPort and GetFromPort then
 * give up before asking for one. The remaining virtual operations are neutral defaults that a
 * derived class overrides where its model can do more.
 */
#include "hardware/frontends/FrontEnd.h"

#include <string>

#include "hardware/frontends/FrontEndTexts.h"
#include "hardware/unit/QuickSetCodes.h"

namespace {

// Report lines of chain positions up to this one get a second leading blank, so that the
// numbers 1 to 9 line up with 10 and above.
constexpr int32_t kLastTwoBlankPosition = 8;

// The report's words, loaded once for the rest of the run.
struct ReportWords {
    Kel::String notConnected = FrontEndText(FrontEndTextIds::kNotConnected);
    Kel::String input = FrontEndText(FrontEndTextIds::kInputWord);
    Kel::String output = FrontEndText(FrontEndTextIds::kOutputWord);
    Kel::String driverNotLoaded = FrontEndText(FrontEndTextIds::kDriverNotLoaded);
};

const ReportWords& Words()
{
    // Built at the first call, not during static initialisation; later calls return the same
    // object.
    static const ReportWords words;
    return words;
}

std::u16string LowerHex(uint32_t value)
{
    constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string text;
    // The body runs at least once, so 0 gives "0" and not an empty text. For 127 it puts down f,
    // then 7 in front of it: "7f".
    do {
        text.insert(text.begin(), kDigits[value % 16]);
        value /= 16;
    } while (value != 0);
    return text;
}

} // namespace

FrontEnd::FrontEnd(DXGlobal* unit, int32_t chainPosition, const OptionLabelList* descriptorTable,
                   const Kel::String& name)
    : OptionsContainer(descriptorTable), unit(unit), chainPosition(static_cast<int8_t>(chainPosition)), name(name)
{
    // this-> picks the member, already narrowed to eight bits, over the parameter of the same
    // name, so the bus is read at the position ChainPosition() reports. The reader is static and
    // needs nothing from the derived class, which is not yet constructed here.
    modelCode = ReadModelCode(unit, this->chainPosition);
}

FrontEnd::FrontEnd(DXGlobal* unit, int32_t chainPosition, const Kel::String& name)
    : unit(unit), chainPosition(static_cast<int8_t>(chainPosition)), name(name)
{
}

FrontEnd::~FrontEnd() = default;

uint16_t FrontEnd::ReadModelCode(DXGlobal* unit, int32_t chainPosition)
{
    if (!unit)
        return 0;
    uint8_t ignored = 0;
    // Only the success of a read counts; the byte itself is dropped. As address 0 must answer, a
    // code returned below is always odd, which leaves 0 free to mean a silent front end.
    if (!unit->IICReadByte(chainPosition, 0, ignored))
        return 0;
    // Address 0's bit starts at bit 6 and each later address enters there as the code moves
    // down, so that address i ends at bit i.
    constexpr uint16_t kEntryBit = 1u << (kIdentityAddressCount - 1);
    uint16_t code = kEntryBit;
    // With answers at addresses 0, 1 and 3 the code runs 64, 96, 48, 88, 44, 22, 11, and 11 is
    // bits 0, 1 and 3. The shift must come before the new bit is entered.
    for (int32_t address = 1; address < kIdentityAddressCount; ++address) {
        code = static_cast<uint16_t>(code >> 1);
        if (unit->IICReadByte(chainPosition, address, ignored))
            code = static_cast<uint16_t>(code | kEntryBit);
    }
    return code;
}

int FrontEnd::ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer)
{
    // Comes before the refusal below, so the observer is told of a grounding record as well.
    if (observer && !record.Has(QuickSetCode::AmpOnly))
        observer->SetIfDefault(record);
    if (record.Code() == QuickSetCode::PosGrounded || record.Code() == QuickSetCode::NegGrounded)
        return kNotPossible;
    return kNotHandled;
}

int32_t FrontEnd::Reserved8() { return 0; }

void FrontEnd::Reserved9() {}

void FrontEnd::SetDefaultOptions(IQuickSetCodeSet*) {}

bool FrontEnd::HasPendingChange() { return false; }

Kel::String FrontEnd::GetDescription()
{
    std::u16string text = name.ToU16String();
    text += u' ';
    // Widened to 64 bits first, so that adding 1 cannot overflow; the unconnected -1 becomes 0.
    const std::string number = std::to_string(static_cast<int64_t>(portNumber) + 1);
    text.append(number.begin(), number.end());
    // The cut is made at the end, so an overlong name costs the port number first.
    if (text.size() > static_cast<size_t>(kDescriptionLimit))
        text.resize(static_cast<size_t>(kDescriptionLimit));
    return Kel::String(std::u16string_view(text));
}

Kel::String FrontEnd::GetName() { return name; }

// With these base texts, model code 11 at chain position 0 on input port 2, named Amp, gives "  1
// Amp 3 (Version code bh,  code 11) -> input 3" when showCode is set. Positions and ports count
// from 0 inside and from 1 in the report.
void FrontEnd::WriteDescription(Kel::WOStream& stream, bool showCode)
{
    const ReportWords& words = Words();
    stream << (chainPosition <= kLastTwoBlankPosition ? u"  " : u" ") << chainPosition + 1;
    stream << u" " << GetDescription();
    const Kel::String version = GetVersionText();
    if (showCode || !version.IsEmpty()) {
        stream << u" (";
        if (!version.IsEmpty())
            stream << version;
        if (showCode && !version.IsEmpty())
            stream << u",  ";
        if (showCode)
            stream << u"code " << static_cast<int>(modelCode);
        stream << u") ";
    }
    if (portNumber < 0)
        stream << u" " << words.notConnected;
    else
        stream << (IsInput() ? u"-> " : u"<- ") << (IsInput() ? words.input : words.output) << u" " << portNumber + 1;
    stream << u"\r\n";
    if (driverLoaded)
        return;
    stream << u"    " << words.driverNotLoaded;
    if (!driverFailureText.IsEmpty())
        stream << u": " << driverFailureText;
    stream << u"\r\n";
}

Kel::String FrontEnd::GetVersionText()
{
    // The empty text also makes WriteDescription leave out the brackets, unless showCode asks for
    // them.
    if (modelCode == 0)
        return Kel::String();
    std::u16string text = FrontEndText(FrontEndTextIds::kVersionCode).ToU16String();
    text += u' ';
    text += LowerHex(modelCode);
    text += u'h';
    return Kel::String(std::u16string_view(text));
}

bool FrontEnd::GetCommandText(uint32_t, Kel::String&) { return false; }

DXGlobal* FrontEnd::GetUnit() { return unit; }

DXGlobal* FrontEnd::GetUnitForPorts() { return unit; }

namespace {

using LimitQuery = bool (DXHardware::*)(QuickSetCode&);

bool AskPortLimit(DXHardware* port, LimitQuery query, QuickSetCode& record)
{
    if (!port)
        return false;
    // The query works on a copy, so a refusal leaves the caller's record and its flags untouched.
    // After an answer the caller's record carries AmpOnly too.
    QuickSetCode copy = record;
    copy.flags = static_cast<uint16_t>(copy.flags | QuickSetCode::AmpOnly);
    if (!(port->*query)(copy))
        return false;
    record = copy;
    return true;
}

} // namespace

bool FrontEnd::GetOptionMinimum(QuickSetCode& record)
{
    return AskPortLimit(GetHardware(), &DXHardware::GetOptionMinimum, record);
}

bool FrontEnd::GetOptionStep(QuickSetCode& record)
{
    return AskPortLimit(GetHardware(), &DXHardware::GetOptionStep, record);
}

bool FrontEnd::GetOptionMaximum(QuickSetCode& record)
{
    return AskPortLimit(GetHardware(), &DXHardware::GetOptionMaximum, record);
}

bool FrontEnd::FinishSampling() { return true; }

// IsUsableAndSupported() depends on this, so a model stays unsupported until its class overrides
// it.
bool FrontEnd::IsSupported() { return false; }

int16_t FrontEnd::GetZeroOffset() { return 0; }

void FrontEnd::StartZeroing(HWND) {}

void FrontEnd::StopZeroing() {}

bool FrontEnd::DescribeRangeUnits(BaseUnitsScaleInfo&) { return false; }

bool FrontEnd::DescribeUnits(BaseUnitsScaleInfo&) { return false; }

bool FrontEnd::GetAuxiliaryValue(double*) { return false; }

bool FrontEnd::GetOutputMaximum(double&) { return false; }

bool FrontEnd::GetOutputMinimum(double&) { return false; }

bool FrontEnd::GetAuxiliaryFlag() { return false; }

bool FrontEnd::HasCapability(int32_t) { return false; }

bool FrontEnd::IsSame(const FrontEnd* other) { return other == this; }

Kel::String FrontEnd::GetWarningText()
{
    if (errorCode == 0)
        return Kel::String();
    return FrontEndText(FrontEndTextIds::kFrontEndError);
}

void FrontEnd::StartZeroCommand(HWND) {}

void FrontEnd::RestoreBaseline() {}

bool FrontEnd::CanZero() { return false; }

bool FrontEnd::CanRestoreBaseline() { return false; }

int FrontEnd::ApplyToPort(const QuickSetCode& record)
{
    if (portNumber < 0)
        return kNoPort;
    DXHardware* port = GetInputOrOutput();
    if (!port)
        return kNoPort;
    QuickSetCode copy = record;
    copy.flags = static_cast<uint16_t>(copy.flags | QuickSetCode::AmpOnly);
    return port->ApplyOption(copy, nullptr);
}

bool FrontEnd::GetFromPort(QuickSetCode& record)
{
    // Set before the port is checked, so unlike the limit queries this changes the caller's record
    // even when the answer is false.
    record.flags = static_cast<uint16_t>(record.flags | QuickSetCode::AmpOnly);
    DXHardware* port = portNumber < 0 ? nullptr : GetHardware();
    return port && port->GetOption(record);
}

void FrontEnd::SetNotLoaded(const Kel::String& text)
{
    driverLoaded = 0;
    // Dropping the port makes the report show "not connected" above the failure text, and stops
    // options from reaching a port.
    portNumber = kNotConnected;
    driverFailureText = text;
}

bool FrontEnd::GetIdentity(uint8_t* info, size_t size)
{
    if (!info || size < DXHardware::kPeripheralInfoSize)
        return false;
    info[kIdentityModelByte - 2] = 0;
    info[kIdentityModelByte - 1] = 0;
    // ReadModelCode fills seven bits at most, so its largest code, 127, fits this one byte whole.
    info[kIdentityModelByte] = static_cast<uint8_t>(modelCode & 0xFF);
    info[kIdentityKindByte] = GetKindCode();
    return true;
}
