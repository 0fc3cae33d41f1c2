#pragma once
// Adjusters: the model behind every numeric setting that the user steps, drags or types.
// One value between limits, snapped to a quantum, stepped, mapped to and from a 0..1
// slider position, written and read as text with units and SI prefixes; changes are told
// once to the adjuster's site and, as events, to its observers.
#include <cstdint>

#include "base/containers/PointerArray.h"
#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/client/QuonSubject.h"

class Adjuster;

namespace Quon {
inline constexpr TQuonId kAdjusterLimitsChanged = 0x80120000;
inline constexpr TQuonId kAdjusterTextChanged = 0x80120001;
} // namespace Quon

// Groups the adjusters of a control or dialog; it does not own them.
class AdjusterSite {
public:
    AdjusterSite() = default;
    virtual ~AdjusterSite() = default;
    AdjusterSite(const AdjusterSite&) = delete;
    AdjusterSite& operator=(const AdjusterSite&) = delete;

    virtual void AdjusterChanged(Adjuster* adjuster, bool flag) = 0;

    // Appends the adjuster and makes this its site.
    void Add(Adjuster* adjuster);
    // The first adjuster with the id, or null.
    Adjuster* Find(uint32_t adjusterId) const;
    int32_t Count() const { return m_adjusters.Count(); }

private:
    static constexpr int32_t kInitialCapacity = 16;
    static constexpr int32_t kGrowthStep = 8;
    CIArray<Adjuster> m_adjusters{kInitialCapacity, 0, kGrowthStep, false, true};
};

class Adjuster : public QuonSubject, public Kel::CComObjectRoot {
public:
    Adjuster(uint32_t adjusterId, TQuonId eventId);
    ~Adjuster() override;
    Adjuster& operator=(const Adjuster&) = delete;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return Kel::CComObjectRoot::AddRef(); }
    ULONG Release() override;

    virtual const Kel::String& Text() const { return m_text; }
    virtual void StepUp(double amount, uint32_t flag) = 0;
    virtual void StepDown(double amount, uint32_t flag) = 0;
    virtual bool SetValue(double x, uint32_t flag) = 0;
    virtual bool SetFromText(const Kel::String& text, uint32_t flag) = 0;
    virtual bool SetFraction(double f, uint32_t flag, bool notify) = 0;
    virtual double GetValue() const = 0;
    // The other's value equals this one exactly.
    virtual bool IsEqual(const Adjuster& other) const;
    virtual const Kel::String& UnitsText() const = 0;
    virtual double GetFraction(double x) const = 0;
    virtual double GetPosition() const = 0;
    virtual Kel::String GetText() const = 0;
    virtual bool CanStepUp() const = 0;
    virtual bool CanStepDown() const = 0;
    // Slider positions.
    virtual int StepCount() { return m_stepCount; }
    virtual double StepFraction(int i) = 0;
    // True when the value had been announced already.
    virtual bool SetValueClamped(double x, uint32_t flag, bool notify) = 0;

    void SetText(const Kel::String& text);
    // Announces the current value to the site and the observers.
    void NotifyChanged(uint32_t flag);
    // The next change is announced again.
    void ClearChanged() { m_notified = false; }
    void SuspendSite() { m_siteCallsEnabled = false; }
    void NotifySite(uint32_t flag);

    uint32_t AdjusterId() const { return m_adjusterId; }
    TQuonId EventId() const { return m_eventId; }
    AdjusterSite* Site() const { return m_site; }
    void SetSite(AdjusterSite* site) { m_site = site; }
    bool SiteCallsEnabled() const { return m_siteCallsEnabled; }
    double Resolution() const { return m_resolution; }
    double Step() const { return m_step; }
    bool StepFixed() const { return m_stepFixed; }
    bool Notified() const { return m_notified; }
    bool Changed() const { return m_changed; }
    void ResetChanged() { m_changed = false; }

protected:
    // Copies the settings and marks, never the observers or the reference count; the
    // copy of each adjuster class starts here.
    Adjuster(const Adjuster& other);

    // The value event, with the flag as its data.
    void SendValueEvent(uint32_t flag);

    uint32_t m_adjusterId;
    TQuonId m_eventId;
    AdjusterSite* m_site = nullptr;
    Kel::String m_text;
    bool m_siteCallsEnabled = true;
    int m_stepCount = 10;
    double m_resolution = 0.1;
    double m_step = 1.0;
    bool m_stepFixed = false;
    bool m_notified = false;
    bool m_changed = true;
};

class DoubleAdjuster : public Adjuster {
public:
    DoubleAdjuster(uint32_t adjusterId, TQuonId eventId) : Adjuster(adjusterId, eventId) {}
    // A new subject with this one's value, limits, units and prefixes.
    DoubleAdjuster(const DoubleAdjuster& other) = default;

    void StepUp(double amount, uint32_t flag) override;
    void StepDown(double amount, uint32_t flag) override;
    bool SetValue(double x, uint32_t flag) override;
    bool SetFromText(const Kel::String& text, uint32_t flag) override;
    bool SetFraction(double f, uint32_t flag, bool notify) override;
    double GetValue() const override { return m_value; }
    // Another double adjuster whose value is within this quantum.
    bool IsEqual(const Adjuster& other) const override;
    const Kel::String& UnitsText() const override { return m_units; }
    double GetFraction(double x) const override;
    double GetPosition() const override { return GetFraction(m_value); }
    Kel::String GetText() const override;
    bool CanStepUp() const override;
    bool CanStepDown() const override;
    int StepCount() override;
    double StepFraction(int i) override;
    bool SetValueClamped(double x, uint32_t flag, bool notify) override;

    virtual HRESULT SetLimits(double lower, double upper, double quantum);
    void SetResolution(double resolution, double step, bool fixed);
    // Prefix characters (0 for none), in either order.
    void SetPrefixRange(char16_t low, char16_t high);
    void NotifyValue(uint32_t flag);

    void SetUnits(const Kel::String& units) { m_units = units; }
    void SetUsePrefixes(bool use) { m_usePrefixes = use; }
    void SetDefaultPrefix(char16_t prefix) { m_defaultPrefix = prefix; }
    double Lower() const { return m_lower; }
    double Upper() const { return m_upper; }
    double Quantum() const { return m_quantum; }
    int LowestPrefixExponent() const { return m_lowestExponent; }
    int HighestPrefixExponent() const { return m_highestExponent; }

protected:
    double m_value = 1.0;
    double m_lower = 1.0;
    double m_upper = 10.0;
    double m_quantum = 0.1;
    Kel::String m_units;
    int m_lowestExponent = -18;
    int m_highestExponent = 18;
    char16_t m_defaultPrefix = 0;
    bool m_usePrefixes = false;
};

// Positions and steps on a logarithmic scale; the limits must be positive.
class LogAdjuster : public DoubleAdjuster {
public:
    LogAdjuster(uint32_t adjusterId, TQuonId eventId);
    LogAdjuster(const LogAdjuster& other) = default;

    void StepUp(double amount, uint32_t flag) override;
    void StepDown(double amount, uint32_t flag) override;
    bool SetFraction(double f, uint32_t flag, bool notify) override;
    double GetFraction(double x) const override;
    int StepCount() override;
    double StepFraction(int i) override;
    // E_FAIL unless upper >= lower > 0; the old limits stay.
    HRESULT SetLimits(double lower, double upper, double quantum) override;

    double LogStepCount() const { return m_logStepCount; }

private:
    double m_logStepCount = 0.0;
};
