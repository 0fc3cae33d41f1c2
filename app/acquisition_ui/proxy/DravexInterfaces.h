/*
 * Sets out the binary contracts for acquisition units: abstract COM interfaces, each with its IID,
 * and the event numbers that go with them. A caller starts at the class object, which makes
 * proxies by index and finds a unit from a saved descriptor; a proxy then gives its unit through
 * GetHardware and takes another through AttachHardware. Results come back through out pointers,
 * with the HRESULT telling success. Callers depend on the vtable order, so the methods must keep
 * their places.
 */
#pragma once
// The interfaces of the acquisition units as documents, dialogs and modules reach them: a
// unit (IDravexHardware), a proxy of a unit (IDravex) and the class object of the units
// (IDravexClass), with the Dravex-family event numbers a proxy tells its observers.
#include <cstdint>

#include "framework/interfaces/AutoKelString.h"
#include "framework/interfaces/QuonLib.h"
#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"

struct IDravexClass;

struct IDravexHardware : IUnknown {
    static constexpr IID iid = MakeGuid("8B0C3E61-5A2D-4F7B-9C41-2E6D7A90B3C5");

    virtual HRESULT IsSampling(VARIANT_BOOL* sampling) = 0;
    virtual HRESULT GetTotalSampleRate(double* rate) = 0;
    // descriptor answers the unit's persistent hardware descriptor.
    virtual HRESULT GetDescriptor(IUnknown** descriptor) = 0;

protected:
    // Protected and not virtual, so a unit cannot be deleted through this interface; its life ends
    // through Release.
    ~IDravexHardware() = default;
};

// The number in a Reserved name is the slot's place among the interface's own methods, counted
// from 1: Reserved6 follows five methods and Reserved13 follows twelve. Removing one would shift
// the vtable slots of the methods after it.
struct IDravex : IUnknown {
    static constexpr IID iid = MakeGuid("4F6A1B22-0D3E-4C8A-A6F1-93B27E5C0D14");

    virtual HRESULT GetHardwareName(IAutoKelString** name) = 0;
    // ProxyTorvel answers which 0 to 2 here and fails for other numbers; GetState knows 0 for
    // sampling and 1 for a real hardware unit.
    virtual HRESULT GetUnitValue(int32_t which, int32_t* value) = 0;
    virtual HRESULT GetState(int32_t which, int32_t* value) = 0;
    virtual HRESULT SetClient(IUnknown* client) = 0;
    virtual HRESULT RemoveClient(IUnknown* client) = 0;
    virtual HRESULT Reserved6() = 0;
    virtual HRESULT CreateCopy(IDravex** copy) = 0;
    virtual HRESULT GetSettingsObject(TQuonId id, int32_t reserved, IUnknown** object) = 0;
    virtual HRESULT Reserved9(int32_t* value) = 0;
    virtual HRESULT Reserved10(int32_t* value) = 0;
    virtual HRESULT Reserved11(int32_t* value) = 0;
    virtual HRESULT GetDigitalOutputChannel(uint32_t index, IUnknown** channel) = 0;
    virtual HRESULT Reserved13(int32_t* value) = 0;
    virtual HRESULT GetMaxChannels(int32_t* count) = 0;
    virtual HRESULT GetNumInputs(int32_t* count) = 0;
    virtual HRESULT GetNumOutputs(int32_t* count) = 0;
    virtual HRESULT GetNumDigitalOutputs(int32_t* count) = 0;
    virtual HRESULT GetNumDigitalInputs(int32_t* count) = 0;
    virtual HRESULT GetStatusText(IAutoKelString** text) = 0;
    virtual HRESULT StartSampling(double seconds) = 0;
    virtual HRESULT StopSampling() = 0;
    virtual HRESULT GetSampling(VARIANT_BOOL* on) = 0;
    virtual HRESULT ClearUserInterfaceClients() = 0;
    virtual HRESULT GetDravexClass(IDravexClass** unitClass) = 0;
    virtual HRESULT SetStimulatorSite(IUnknown* site) = 0;
    virtual HRESULT AttachHardware(IUnknown* hardware) = 0;
    // length is read and written: its value goes to the unit as a size, and the unit's answer
    // comes back in it.
    virtual HRESULT GetOEMResource(uint32_t type, int32_t id, uint32_t* length, void* buffer) = 0;
    // message may be null; otherwise it is set to null first and receives a text only when the
    // start fails.
    virtual HRESULT StartSamplingEx(double seconds, IAutoKelString** message) = 0;
    virtual HRESULT CreateCopyEx(VARIANT_BOOL resetTrigger, IDravex** copy) = 0;
    virtual HRESULT Reserved30() = 0;
    virtual HRESULT Reserved31() = 0;
    virtual HRESULT GetHardware(IDravexHardware** hardware) = 0;

protected:
    ~IDravex() = default;
};

// The Reserved number here counts IClassFactory's two methods as well, so Reserved8 is the sixth
// method declared below.
struct IDravexClass : IClassFactory {
    static constexpr IID iid = MakeGuid("2D2FF180-95F7-11D2-B7EF-008048C36FE8");

    virtual HRESULT CreateUnitProxy(int32_t index, IDravex** proxy) = 0;
    virtual HRESULT ChooseUnitProxy(IDravex** proxy) = 0;
    virtual HRESULT GetUnitCount(int32_t* count) = 0;
    virtual HRESULT GetUnitName(int32_t index, BSTR* name) = 0;
    virtual HRESULT GetUnitDescription(int32_t index, IAutoKelString** description) = 0;
    virtual HRESULT Reserved8(int32_t* value) = 0;
    // descriptor: a unit's persistent hardware descriptor, as a unit gave it.
    virtual HRESULT GetHardware(IUnknown* descriptor, IDravexHardware** hardware) = 0;
    virtual HRESULT GetTotalSampleRate(double* rate) = 0;
    virtual HRESULT IsAnyUnitSampling(VARIANT_BOOL* sampling) = 0;
    virtual HRESULT GetHardwareState(int32_t reserved, int32_t* flags, int32_t* count, IAutoKelString** owner) = 0;

protected:
    ~IDravexClass() = default;
};

// The Dravex-family events a proxy tells its observers, by number.
namespace DravexEvents {
inline constexpr uint16_t kUnitEvent = 0;
inline constexpr uint16_t kStartFailed = 1;
inline constexpr uint16_t kRecordMode = 2;
inline constexpr uint16_t kChannelOn = 3;
inline constexpr uint16_t kChannelCount = 4;
inline constexpr uint16_t kUnitsChanged = 5;
inline constexpr uint16_t kDisplaySettings = 6;
inline constexpr uint16_t kChannelName = 7;
inline constexpr uint16_t kSamplingInterval = 8;
inline constexpr uint16_t kChannelInterval = 9;
inline constexpr uint16_t kChannelSource = 11;
inline constexpr uint16_t kStatusText = 12;
inline constexpr uint16_t kAttached = 13;
inline constexpr uint16_t kInputChanged = 14;
inline constexpr uint16_t kSamplingStarting = 15;
inline constexpr uint16_t kSamplingEnded = 16;
inline constexpr uint16_t kOptionChanged = 17;
// Must equal the highest number above, as DravexEvents::Id sizes its table as kLast + 1, now 18
// entries, and answers 0 for a higher number. Number 10 has no name here.
inline constexpr uint16_t kLast = 17;

// The event's id, built once per number (0 while the framework cannot be reached).
TQuonId Id(uint16_t number);
} // namespace DravexEvents
