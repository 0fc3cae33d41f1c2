#pragma once
// The calculation object of a computed channel: it aggregates the host's enumeration host
// (whose ICalculation, IOffLineData and ICalcEnumHost faces it hands out as its own), makes
// the channel's enumerator from an enumerator class and hands it to the host, and keeps the
// output scaling of the channel. A module's calculation derives it and adds the settings.
#include <cstdint>
#include <limits>

#include "app/data/interfaces/ICalculation.h"
#include "app/data/interfaces/IKymarData.h"
#include "base/containers/SmartPtr.h"
#include "calc/framework/SimpleUnknown.h"

class CalcClassBase;

// The output scaling: a value v and its 16-bit representation r are v = (r + offset) × scale.
// The data model reads it by address when it builds the channel's units conversion.
struct CalcScaling {
    double scale = 1.0;
    double offset = 0.0;
    float maximum = std::numeric_limits<float>::infinity();
    float minimum = -std::numeric_limits<float>::infinity();
    int32_t decimalPlaces = 2;
    int32_t prefixIndex = 1;
    int16_t inverted = 0;
};

// The unit a fixed scale is shown in: bit 0 of flags inverts the display.
struct CalcUnitsInfo {
    int32_t flags = 0;
    int32_t prefixIndex = 8;
};

inline constexpr int kUnitPrefixCount = 15;
// The factor of a unit prefix index (0 and 1 are no prefix of a unit: 0 and 1).
double UnitPrefixFactor(int32_t index);

// The class number of the host's enumeration host within the host's class-object family.
inline constexpr uint16_t kEnumHostClassNumber = 17;
// The host's enumeration host's class id, computed once.
TQuonId EnumHostClassId();

class ChannelCalcBase : public SimpleUnknownImp1<IChannelCalc3> {
public:
    // context answers IKymarSetCalcData.
    ChannelCalcBase(CalcClassBase& classObject, IUnknown* context, int32_t channel);

    // Its own faces, then whatever the host answers.
    HRESULT QueryInterface(REFIID riid, void** object) override;

    HRESULT GetCalcText(int32_t flags, IAutoKelString** text) override;
    HRESULT Detach(int32_t reserved) override;

    // Makes the enumerator of class id and hands it to the host.
    HRESULT SetEnumClass(TQuonId id);
    // A fixed display range [bottom, top] with k decimals in unit u; out gets {1 / scale,
    // -(offset × scale)} before the prefix is applied. symmetric: bottom = -top.
    void SetFixedScale(float top, float bottom, int32_t decimalPlaces, const CalcUnitsInfo* units, double* out,
                       bool symmetric);

    const CalcScaling& Scaling() const { return m_scaling; }
    ICalcEnumHost* Host() const { return m_host; }
    IKymarData2* Recording() const { return m_recording; }
    IKymarSetCalcData* Context() const { return m_context; }
    CalcClassBase& ClassObject() const { return m_class; }
    int32_t Channel() const { return m_channel; }
    TQuonId EnumClass() const { return m_enumClass; }

protected:
    ~ChannelCalcBase() override;

    CalcScaling m_scaling;
    // Built by the derived class on demand; dropped whenever the scaling changes.
    Kel::COMPtr<IUnknown> m_unitsConversion;

private:
    IUnknown* m_inner = nullptr;
    // Faces of the inner object and of the recording, held without a reference: the inner
    // lives as long as this object, and the recording holds the calculation.
    ICalcEnumHost* m_host = nullptr;
    IKymarData2* m_recording = nullptr;
    IKymarSetCalcData* m_context = nullptr;
    CalcClassBase& m_class;
    int32_t m_channel;
    TQuonId m_enumClass = 0;
};

// The value range of an enumerator class's output over [start, end) of the document's
// recording (document answers IKymarData2), computed by a stand-alone host with a progress
// window owned by progressOwner. fromZero: the lower end is 0.
HRESULT ComputeCalcRange(IUnknown* progressOwner, TQuonId enumClass, IAutoKelString* params, IUnknown* document,
                         int32_t channel, uint32_t start, uint32_t end, int32_t sourceCount,
                         const CalcEnumSourceInfo* sources, float* minimum, float* maximum, bool fromZero);
// The same over the selection's range (selection answers IAutoKymarSelection); wholeRecord
// starts at the beginning of the record that holds the selection's start.
HRESULT ComputeCalcRangeForSelection(IUnknown* progressOwner, TQuonId enumClass, IAutoKelString* params,
                                     int32_t channel, IUnknown* document, IUnknown* selection, int32_t sourceCount,
                                     const CalcEnumSourceInfo* sources, bool wholeRecord, float* minimum,
                                     float* maximum, bool fromZero);
