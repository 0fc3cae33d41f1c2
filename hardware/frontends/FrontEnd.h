#pragma once
// A front end: an amplifier or stimulator box on the unit's front-end bus, between a signal
// and one input or output of the unit. The unit owns its front ends; the port a front end
// is attached to refers to it without owning it. Options reach a front end through its port
// and go back to the port with AmpOnly set, so that the port does not offer them again.
//
// The virtual operations keep their slot order: the option holder's eight (0 to 7), then
// the front end's own (8 to 44); the input and output front ends add theirs from 45 on.
#include <cstddef>
#include <cstdint>

#include "base/string/KelString.h"
#include "base/text/WideStream.h"
#include "hardware/unit/DXGlobal.h"
#include "hardware/unit/OptionsContainer.h"
#include "hardware/unit/QuickSetCode.h"

class BaseUnitsScaleInfo;

class FrontEnd : public OptionsContainer {
public:
    // The identification answers at these bus addresses; bit i of the model code is set
    // when address i answered.
    static constexpr int32_t kIdentityAddressCount = 7;
    static constexpr int32_t kNotConnected = -1;
    // Where GetIdentity writes in the peripheral record of a port.
    static constexpr size_t kIdentityModelByte = 10;
    static constexpr size_t kIdentityKindByte = 11;
    // The longest description, in characters.
    static constexpr int kDescriptionLimit = 1023;

    // With a descriptor table ended by key 0 (copied); reads the model code from the chain
    // position. Never throws for bus trouble: a silent front end gets model code 0.
    FrontEnd(DXGlobal* unit, int32_t chainPosition, const OptionLabelList* descriptorTable, const Kel::String& name);
    // Without descriptors and without reading the bus: model code 0.
    FrontEnd(DXGlobal* unit, int32_t chainPosition, const Kel::String& name);
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;
    ~FrontEnd() override;

    // 5: tells the observer (SetIfDefault) of a record without AmpOnly; refuses the
    // grounding codes 8 and 9, which only the front end itself may set on its port; leaves
    // every other code to the port.
    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer) override;

    // 8 and 9 only hold the slot order.
    virtual int32_t Reserved8();
    virtual void Reserved9();
    // 10
    virtual void SetDefaultOptions(IQuickSetCodeSet* observer);
    // 11: polled for every input at idle.
    virtual bool HasPendingChange();
    // 12: the name, a blank and the port's number counted from 1 (0 when unconnected).
    virtual Kel::String GetDescription();
    // 13
    virtual Kel::String GetName();
    // 14: the front end's line (or two) in the configuration report; showCode adds the
    // model code.
    virtual void WriteDescription(Kel::WOStream& stream, bool showCode);
    // 15: "Version code", a blank and the model code in hexadecimal with "h"; "" for code 0.
    virtual Kel::String GetVersionText();
    // 16: the 4-bit kind the front end answers with at address 0.
    virtual uint8_t GetKindCode() = 0;
    // 17: a front end's own text for a menu command.
    virtual bool GetCommandText(uint32_t commandId, Kel::String& text);
    // 18: the unit of the bus and of the input counts.
    virtual DXGlobal* GetUnit();
    // 19: the unit of the port objects.
    virtual DXGlobal* GetUnitForPorts();
    // 20: the port as an option holder; null when unconnected.
    virtual DXHardware* GetHardware() = 0;
    // 21: the unit's input or output object; null when unconnected.
    virtual DXHardware* GetInputOrOutput() = 0;
    // 22
    virtual bool IsInput() = 0;
    // 23 to 25: the port's own limit of the record's option, asked with AmpOnly; the record
    // is written back only when the port answers.
    virtual bool GetOptionMinimum(QuickSetCode& record);
    virtual bool GetOptionStep(QuickSetCode& record);
    virtual bool GetOptionMaximum(QuickSetCode& record);
    // 26: false, with the reason in text, keeps sampling from starting.
    virtual bool PrepareForSampling(Kel::String& text) = 0;
    // 27
    virtual bool FinishSampling();
    // 28
    virtual bool IsSupported();
    // 29
    virtual int16_t GetZeroOffset();
    // 30, 31
    virtual void StartZeroing(HWND notifyWindow);
    virtual void StopZeroing();
    // 32, 33
    virtual bool DescribeRangeUnits(BaseUnitsScaleInfo& units);
    virtual bool DescribeUnits(BaseUnitsScaleInfo& units);
    // 34: values has room for two.
    virtual bool GetAuxiliaryValue(double* values);
    // 35, 36
    virtual bool GetOutputMaximum(double& value);
    virtual bool GetOutputMinimum(double& value);
    // 37
    virtual bool GetAuxiliaryFlag();
    // 38
    virtual bool HasCapability(int32_t id);
    // 39
    virtual bool IsSame(const FrontEnd* other);
    // 40: the front-end error text while errorCode is set, else "".
    virtual Kel::String GetWarningText();
    // 41 to 44
    virtual void StartZeroCommand(HWND parentWindow);
    virtual void RestoreBaseline();
    virtual bool CanZero();
    virtual bool CanRestoreBaseline();

    // A copy of the record with AmpOnly, applied by the port; kNoPort when unconnected.
    int ApplyToPort(const QuickSetCode& record);
    // Sets AmpOnly on the record and asks the port; false when unconnected.
    bool GetFromPort(QuickSetCode& record);
    // The driver stays unloaded for the reason given; the front end is unconnected.
    void SetNotLoaded(const Kel::String& text);
    void SetPortNumber(int32_t number) { portNumber = number; }
    void SetName(const Kel::String& text) { name = text; }
    // Bytes 8 to 11 of a peripheral record (at least DXHardware::kPeripheralInfoSize bytes):
    // 0, 0, the model code's low byte, the kind code. False, writing nothing, when smaller.
    bool GetIdentity(uint8_t* info, size_t size);

    // Still usable, and a model this program supports.
    bool IsUsableAndSupported() { return DriverLoaded() && IsSupported(); }

    int32_t ChainPosition() const { return chainPosition; }
    int32_t PortNumber() const { return portNumber; }
    uint16_t ModelCode() const { return modelCode; }
    bool DriverLoaded() const { return driverLoaded != 0; }
    const Kel::String& DriverFailureText() const { return driverFailureText; }
    int32_t ErrorCode() const { return errorCode; }

protected:
    // Bit i set when address i of the chain position answers a one-byte read; 0 when
    // address 0 is silent.
    static uint16_t ReadModelCode(DXGlobal* unit, int32_t chainPosition);

    DXGlobal* unit = nullptr;
    int32_t errorCode = 0;
    Kel::String driverFailureText;
    int32_t chainPosition = 0;
    int32_t portNumber = kNotConnected;
    uint16_t modelCode = 0;
    Kel::String name;
    uint8_t driverLoaded = 1;
};
