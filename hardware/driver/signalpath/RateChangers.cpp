/*
 * Splits a rate ratio into stages small enough for one unit object and programs them as a linked
 * chain. The head takes the first stage and hands the rest of the ratio to its next stage, which
 * does the same. Samples run the other way: they enter at the last stage and leave from the head
 * to the target. Programming a ratio sends no targets, so SetTarget must follow a change that adds
 * a stage.
 */
#include "hardware/driver/signalpath/RateChangers.h"

#include "base/bootlog/BootLog.h"
#include "base/text/MemStreamBuf.h"
#include "hardware/unit/QuickSetCode.h"

namespace {

int32_t AtLeastOne(int32_t ratio) { return ratio < 1 ? 1 : ratio; }

template <typename Stage>
int64_t ProductOf(const Stage* stage)
{
    int64_t product = 1;
    for (; stage; stage = stage->NextStage())
        product *= stage->StageRatio();
    return product;
}

void LogShortfall(const char16_t* what, int32_t asked, int64_t programmed)
{
    // A ratio without an exact split: the channel's time base must follow what was programmed.
    Kel::OStringStream line;
    line << what << u" ratio " << asked << u" programmed as " << static_cast<long long>(programmed);
    BootLogLine(line.str().View());
}

} // namespace

// Each c is tested against the whole ratio, not the stage left so far. With a limit of 32768,
// 100000 gives 50000 at c = 2, then 25000 at c = 4, leaving 4 for the next stage. Without a
// fitting divisor the division rounds down: the prime 65537 stops at c = 257 and gives 255, then
// 257, together 65535.
int32_t FirstStageRatio(int32_t ratio, int32_t limit)
{
    ratio = AtLeastOne(ratio);
    int32_t stage = ratio;
    int64_t c = 2;
    while (stage > limit) {
        while (ratio % c != 0 && c * c < ratio)
            ++c;
        stage = static_cast<int32_t>(ratio / c);
        ++c;
    }
    return stage;
}

// Decimator

FourCharCode Decimator::ClassFor(int inputMode, bool antiAlias)
{
    if (inputMode == QuickSetCode::EnvelopeMinimum || inputMode == QuickSetCode::EnvelopeMaximum)
        return kEnvelope;
    return antiAlias ? kAntiAlias : kAveraging;
}

Decimator::Decimator(SMessageControlBlock& control, int32_t ratio, int inputMode, bool digital, bool antiAlias,
                     uint32_t outputInterval)
    : ClassMessageHandler(control, true, ClassFor(inputMode, antiAlias)), m_antiAlias(antiAlias), m_digital(digital),
      m_outputInterval(outputInterval), m_inputMode(inputMode)
{
    ratio = AtLeastOne(ratio);
    ProgramStages(ratio);
    // The mode goes out after the stages because the averaging length it may send is the stage
    // ratio just set.
    SendMode();
    if (ProgrammedRatio() != ratio)
        LogShortfall(u"Decimator", ratio, ProgrammedRatio());
}

Decimator::~Decimator() = default;

void Decimator::Describe(Kel::WOStream& out) const
{
    out << u"Decimator, output interval is " << static_cast<int32_t>(m_outputInterval) << u", ";
    ClassMessageHandler::Describe(out);
}

void Decimator::SetRatio(int32_t ratio)
{
    ratio = AtLeastOne(ratio);
    ProgramStages(ratio);
    if (ProgrammedRatio() != ratio)
        LogShortfall(u"Decimator", ratio, ProgrammedRatio());
}

void Decimator::ProgramStages(int32_t ratio)
{
    const int32_t stage = FirstStageRatio(ratio, m_antiAlias ? kAntiAliasStageLimit : kStageLimit);
    // The anti-alias limit of 600000 does not fit 16 bits, so those stages get a 32-bit ratio;
    // 32768 still fits the unsigned 16-bit form.
    if (m_antiAlias)
        CommandInstance(RateSelectors::kSetRatio, static_cast<uint32_t>(stage));
    else
        CommandInstance(RateSelectors::kSetRatio, static_cast<uint16_t>(stage));
    // A stage equal to the ratio ends the chain, and any later stages are destroyed. Otherwise an
    // existing next stage is reprogrammed in place, while a new one repeats the split in its own
    // constructor.
    if (stage == ratio)
        m_next.reset();
    else if (m_next)
        m_next->ProgramStages(ratio / stage);
    else
        m_next = std::make_unique<Decimator>(ControlBlock(), ratio / stage, m_inputMode, m_digital, m_antiAlias);
    m_stageRatio = stage;
}

void Decimator::SendMode()
{
    if (m_inputMode == QuickSetCode::EnvelopeMinimum) {
        CommandInstance(RateSelectors::kSetMode, uint16_t(0));
        return;
    }
    if (m_inputMode == QuickSetCode::EnvelopeMaximum) {
        CommandInstance(RateSelectors::kSetMode, uint16_t(1));
        return;
    }
    if (m_antiAlias)
        return;
    if (m_digital)
        CommandInstance(RateSelectors::kSetDigitalAverage, uint16_t(1));
    else
        CommandInstance(RateSelectors::kSetAvMode, uint16_t(0));
    // The length is this object's own share, not the whole ratio; later stages send theirs from
    // their own constructors.
    CommandInstance(RateSelectors::kSetAvLength, static_cast<uint16_t>(m_stageRatio));
}

uint16_t Decimator::EntryId() { return m_next ? m_next->EntryId() : InstanceId(); }

void Decimator::SetTarget(uint16_t id)
{
    // Works down the chain, so that each later stage sends to the one before it and only the head
    // sends to the outside id.
    if (m_next)
        m_next->SetTarget(InstanceId());
    CommandInstance(2000, id);
}

int64_t Decimator::ProgrammedRatio() const { return ProductOf(this); }

// Interpolator

Interpolator::Interpolator(SMessageControlBlock& control, int32_t ratio, uint32_t outputInterval)
    : ClassMessageHandler(control, true, kClass), m_outputInterval(outputInterval)
{
    ratio = AtLeastOne(ratio);
    ProgramStages(ratio);
    if (ProgrammedRatio() != ratio)
        LogShortfall(u"Interpolator", ratio, ProgrammedRatio());
}

Interpolator::~Interpolator() = default;

void Interpolator::Describe(Kel::WOStream& out) const
{
    out << u"Interpolator, output interval is " << static_cast<int32_t>(m_outputInterval) << u", ";
    ClassMessageHandler::Describe(out);
}

void Interpolator::SetRatio(int32_t ratio)
{
    ratio = AtLeastOne(ratio);
    ProgramStages(ratio);
    if (ProgrammedRatio() != ratio)
        LogShortfall(u"Interpolator", ratio, ProgrammedRatio());
}

void Interpolator::ProgramStages(int32_t ratio)
{
    // The split is the Decimator's, but with a single limit and a 16-bit ratio throughout.
    const int32_t stage = FirstStageRatio(ratio, kStageLimit);
    CommandInstance(RateSelectors::kSetRatio, static_cast<uint16_t>(stage));
    if (stage == ratio)
        m_next.reset();
    else if (m_next)
        m_next->ProgramStages(ratio / stage);
    else
        m_next = std::make_unique<Interpolator>(ControlBlock(), ratio / stage);
    m_stageRatio = stage;
}

uint16_t Interpolator::EntryId() { return m_next ? m_next->EntryId() : InstanceId(); }

void Interpolator::SetTarget(uint16_t id)
{
    if (m_next)
        m_next->SetTarget(InstanceId());
    CommandInstance(2000, id);
}

int64_t Interpolator::ProgrammedRatio() const { return ProductOf(this); }
