#pragma once
// What the unit class object needs of the driver's table of units found by the scan: the
// scan, the count and the unit of an index, the units' connections, descriptors and option
// timing, and which other program holds the hardware. The program installs the driver's
// table; until it does, a table without units answers.
#include <cstdint>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "platform/com/Unknown.h"

class DXGlobal;
struct IBinInStream;
struct IBinOutStream;

class UnitTable {
public:
    // Option-application statistics of a unit.
    struct OptionTiming {
        double longestMicroseconds = 0;
        double totalMicroseconds = 0;
        int64_t count = 0;
    };

    virtual ~UnitTable() = default;

    // Scans for units when none were scanned or none were found; may throw the scan's
    // ConnectionError or other exceptions.
    virtual void EnsureScanned() = 0;
    virtual int32_t Count() const = 0;
    // Throws XKel 0x80048210 for an index past the table.
    virtual DXGlobal& Unit(int32_t index) = 0;
    virtual void MarkHasController(DXGlobal& unit) = 0;
    // The units are deleted and the count becomes 0.
    virtual void ReleaseUnits() = 0;

    virtual Kel::String SerialNumber(const DXGlobal& unit) const = 0;
    // "SCSI" or "USB".
    virtual Kel::String TransportName(const DXGlobal& unit) const = 0;
    virtual OptionTiming Timing(const DXGlobal& unit) const = 0;
    // The name of the program that holds the hardware; empty when none does or the name is
    // unknown. By default what the start-up scan found (SetHardwareOwnerState).
    virtual Kel::String HardwareOwner() const;
    // Another program holds the hardware, its name known or not.
    virtual bool HardwareHeldElsewhere() const;

    // A new persistent descriptor of the unit, its stream form, and the unit of the table that
    // best matches one (-1 for none). Reading gives null for an unreadable descriptor.
    virtual Kel::COMPtr<IUnknown> NewDescriptor(DXGlobal& unit) = 0;
    virtual HRESULT WriteDescriptor(IUnknown* descriptor, IBinOutStream* stream) = 0;
    virtual Kel::COMPtr<IUnknown> ReadDescriptor(IBinInStream* stream) = 0;
    virtual int32_t FindUnitForDescriptor(IUnknown* descriptor) = 0;
};

// The installed table (not owned); a table without units until one is installed.
UnitTable& GetUnitTable();
// Null restores the table without units; returns the previous one.
UnitTable* SetUnitTable(UnitTable* table);

// Which other program holds the hardware, as the last pass of the start-up scan found it.
void SetHardwareOwnerState(const Kel::String& owner, bool heldElsewhere);

// The unit chooser of the class object: (owner, text, count, in/out index); a negative index
// means no choice. The program's chooser is the unit choice dialog; until one is set none opens
// and the preset stands.
using UnitChooser = void (*)(void* owner, const Kel::String& text, int32_t count, int32_t& index);
UnitChooser SetUnitChooser(UnitChooser chooser);
UnitChooser GetUnitChooser();
