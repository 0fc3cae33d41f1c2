#pragma once
// The peak finder: an event enumerator that delivers the peaks of one sample source, one
// event per cycle, for the cyclic measurements. Expressions reach it as "peakcyc"; its
// parameter text is the source's text, the call-name index and MinHeight, MinPeriod and
// Reset Time. The detection and the shared caches it reads are PeakDetector and PeakCaches.
#include <cstdint>
#include <vector>

#include "base/string/KelString.h"
#include "calc/framework/CalcEnumBase.h"
#include "calc/peaks/PeakCaches.h"

namespace PeakCycEnum {

class PeakCycEnum final : public CalcEnums::CalcEnumEventBase {
public:
    PeakCycEnum(ICalcEnumClass2* classObject, IKymarData2* recording);
    PeakCycEnum(const PeakCycEnum& other);

    // ICalcEnum
    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT GetParams(IAutoKelString** text) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override;
    HRESULT Stop() override;
    HRESULT GetOutputInfo(double* secsPerTick, IAutoKelString** units) override;
    HRESULT GetTraits(int32_t* traits) override;

    // IEnumEventEx
    HRESULT NextEvents(int32_t bufferBytes, int32_t endTick, CalcEvent* events, int32_t* count,
                       int32_t* position) override;
    HRESULT SeekEvents(int32_t backward, int32_t target, int32_t lower, int32_t upper) override;
    HRESULT GetEventPosition(int32_t* tick) override;
    HRESULT SkipEvents(int32_t count, int32_t* skipped) override;
    HRESULT Clone(IEnumEventEx** copy) override;
    HRESULT IsComplete(VARIANT_BOOL* complete) override;

    double MinHeight() const { return m_minHeight; }
    double MinPeriod() const { return m_minPeriod; }
    double ResetTime() const { return m_resetTime; }
    const PeakCycCursor& Cursor() const { return m_cursor; }

private:
    ~PeakCycEnum() override;
    bool Search(bool forward, int32_t lower, int32_t upper, PeakEntry* found);
    void CopyFailedMark();
    void UpdatePosition();

    double m_secsPerTick = 0;
    Kel::String m_sourceUnits;
    Kel::String m_outputUnits;
    Kel::String m_unusedText;
    SampleReader m_reader;
    Kel::COMPtr<IPeakCycCoordinator> m_coordinator;
    double m_minHeight = 1.0;
    double m_minPeriod = 0.0;
    double m_resetTime = -1.0;
    int32_t m_callIndex = -1;
    int32_t m_eventPosition = 0;
    int16_t m_status = 0;
    Kel::String m_sourceText;
    PeakCycCursor m_cursor;
};

// The peak finder's class object; its third face makes coordinators.
ICalcEnumClass2* PeakCycClass();
// The classes of this folder for the module's class-object list.
const std::vector<ICalcEnumClass2*>& PeakClassObjects();

} // namespace PeakCycEnum
