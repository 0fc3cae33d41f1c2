#pragma once
// Rebooter: the small window with a gauge shown while the link waits for a restarting unit.
#include <cstdint>

#include "platform/ui/Dialog.h"

class Rebooter : public TDialog {
public:
    static constexpr int kFrameId = 101;
    static constexpr int kGaugeId = 101;
    static constexpr const char16_t* kTemplateName = u"RebootProgress";

    // Expected duration in milliseconds; the start is now.
    explicit Rebooter(uint32_t expectedMilliseconds);
    ~Rebooter() override;

    // Moves the gauge on to the time passed, doubling the expected duration whenever the
    // time passed runs over it, and repaints at once.
    void Advance();

    int GaugeValue() const;
    double ExpectedMilliseconds() const { return m_expected; }
    // The window shown now, if any.
    static Rebooter* Showing();

protected:
    void SetupWindow() override;

private:
    TGauge m_gauge;
    uint32_t m_start;
    double m_expected;
};
