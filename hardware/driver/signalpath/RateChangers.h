#pragma once
// The unit's rate changers: a Decimator keeps one sample of every R (averaged, filtered
// against aliasing, or the envelope's minimum or maximum), an Interpolator makes R of one.
// A ratio too large for one unit object is split over a chain of stages.
#include <cstdint>
#include <memory>

#include "hardware/driver/objects/ClassMessageHandler.h"
#include "hardware/driver/signalpath/UnitContext.h"

namespace RateSelectors {
inline constexpr uint16_t kSetRatio = 2710;
inline constexpr uint16_t kSetAvLength = 2725;
inline constexpr uint16_t kSetAvMode = 2726;
inline constexpr uint16_t kSetDigitalAverage = 2727;
inline constexpr uint16_t kSetMode = 3000;
} // namespace RateSelectors

// The largest stage ratio a unit object takes, and the stage ratio that comes first when R is
// split: c runs upwards from the last c tried (starting at 2) until it divides R or its
// square reaches R, and the stage becomes R / c, while the stage is above the limit.
int32_t FirstStageRatio(int32_t ratio, int32_t limit);

class Decimator : public ClassMessageHandler, public TailStage {
public:
    static constexpr FourCharCode kAveraging{"TAvi"};
    static constexpr FourCharCode kAntiAlias{"TMFD"};
    static constexpr FourCharCode kEnvelope{"TMnx"};
    static constexpr int32_t kStageLimit = 32768;
    static constexpr int32_t kAntiAliasStageLimit = 600000;

    // A new chain for a ratio, of a channel's input mode, for digital data or with
    // anti-alias filtering; its mode is sent after its ratio.
    Decimator(SMessageControlBlock& control, int32_t ratio, int inputMode, bool digital, bool antiAlias,
              uint32_t outputInterval = 0xFFFFFFFFu);
    ~Decimator() override;

    void Describe(Kel::WOStream& out) const override;
    // Programs the chain for a new ratio; a product of stages that differs from the ratio is
    // written to the boot log.
    void SetRatio(int32_t ratio);
    void SetOutputInterval(uint32_t interval) { m_outputInterval = interval; }

    // The last stage's instance id: it receives first.
    uint16_t EntryId() override;
    // The next stage sends to this one, and this one to the id.
    void SetTarget(uint16_t id) override;

    int32_t StageRatio() const { return m_stageRatio; }
    // The ratio the stages give together.
    int64_t ProgrammedRatio() const;
    Decimator* NextStage() const { return m_next.get(); }
    bool AntiAlias() const { return m_antiAlias; }
    bool Digital() const { return m_digital; }
    int InputMode() const { return m_inputMode; }
    uint32_t OutputInterval() const { return m_outputInterval; }

private:
    static FourCharCode ClassFor(int inputMode, bool antiAlias);
    void ProgramStages(int32_t ratio);
    void SendMode();

    bool m_antiAlias;
    bool m_digital;
    int32_t m_stageRatio = 1;
    uint32_t m_outputInterval;
    std::unique_ptr<Decimator> m_next;
    int m_inputMode;
};

class Interpolator : public ClassMessageHandler, public TailStage {
public:
    static constexpr FourCharCode kClass{"TPol"};
    static constexpr int32_t kStageLimit = 32768;

    Interpolator(SMessageControlBlock& control, int32_t ratio, uint32_t outputInterval = 0xFFFFFFFFu);
    ~Interpolator() override;

    void Describe(Kel::WOStream& out) const override;
    void SetRatio(int32_t ratio);
    void SetOutputInterval(uint32_t interval) { m_outputInterval = interval; }
    uint16_t EntryId() override;
    void SetTarget(uint16_t id) override;

    int32_t StageRatio() const { return m_stageRatio; }
    int64_t ProgrammedRatio() const;
    Interpolator* NextStage() const { return m_next.get(); }
    uint32_t OutputInterval() const { return m_outputInterval; }

private:
    void ProgramStages(int32_t ratio);

    int32_t m_stageRatio = 1;
    uint32_t m_outputInterval;
    std::unique_ptr<Interpolator> m_next;
};
