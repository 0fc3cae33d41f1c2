/*
 * Keeps option records in order, moves them to and from a stream and offers them to an option
 * container. ReadCodes empties the set, checks the count, then filters records by the
 * computed-input flag and the stream version; what passes goes through Set, so a repeated code
 * ends up as one record. The flag is taken from the user's settings at construction and steers
 * both reading and writing, so SetShowComputedInput has to be called before the transfer it is
 * meant for.
 */
#include "hardware/unit/QuickSetCodes.h"

#include <ios>
#include <streambuf>

#include "base/errors/Errors.h"
#include "base/persist/BinStream.h"
#include "hardware/unit/OptionsContainer.h"
#include "hardware/unit/SError.h"
#include "hardware/unit/ShowComputedInput.h"

namespace {

// Stream size of one record, used to compare the count with the bytes left.
constexpr uint64_t kRecordBytes = 8;

// The range test takes in whatever lies between its two ends, so a code added to that part of the
// enumeration is filtered as well.
bool IsComputedInputCode(int32_t code)
{
    using C = QuickSetCode;
    return code == C::kSourceInput || code == C::ChannelGainIndex ||
           (code >= C::AveragedSamplesCount && code <= C::IntegralTimeConstant) || code == C::kKludgySourceInput ||
           code == C::SampleWindowTime;
}

bool IsStimulatorCode(int32_t code)
{
    using C = QuickSetCode;
    return (code >= C::IcstRunMode && code <= C::StimMaxRate) || (code >= C::StimRunMode && code <= C::StimStepWidth);
}

// An option container's answer that leaves the record not applied as asked.
bool IsRefusal(int result)
{
    // kNotHandled is not in this list, so a record that the container does not know leaves the
    // result of ApplyAll true.
    return result == OptionsContainer::kOtherValueOrRefused || result == OptionsContainer::kOutOfRange ||
           result == OptionsContainer::kRefusedWhileSampling || result == OptionsContainer::kRefusedByUnit;
}

} // namespace

QuickSetCodes::QuickSetCodes(int32_t capacity, int32_t step, Tags tags)
    : Records(capacity, step), m_tags(tags), m_showComputedInput(ShowComputedInput())
{
}

QuickSetCodes::QuickSetCodes(const QuickSetCodes& other)
    : Records(other), IQuickSetCodeSet(), m_tags(other.m_tags), m_element(other.m_element),
      m_showComputedInput(other.m_showComputedInput), m_computedInputDropped(other.m_computedInputDropped)
{
}

QuickSetCodes& QuickSetCodes::operator=(const QuickSetCodes& other)
{
    if (this == &other)
        return *this;
    Records::operator=(other);
    m_tags = other.m_tags;
    m_element = other.m_element;
    m_showComputedInput = other.m_showComputedInput;
    m_computedInputDropped = other.m_computedInputDropped;
    // Assignment switches forcing off instead of keeping the target's own state, so SetIfDefault
    // protects changed records again afterwards.
    m_forceDefaults = false;
    return *this;
}

bool QuickSetCodes::Find(int32_t code, QuickSetCode& record) const
{
    // The probe needs only the code, because the set holds at most one record per code.
    const int32_t at = Records::Find(QuickSetCode(code, 0, 0));
    if (at < 0)
        return false;
    record = (*this)[at];
    return true;
}

void QuickSetCodes::Set(const QuickSetCode& record) { Records::Set(record); }

void QuickSetCodes::SetIfDefault(const QuickSetCode& record)
{
    // A missing code, or one stored with Default, is written; a stored record without that flag
    // ends the call. Forcing skips the lookup, so such a record is overwritten too.
    if (!m_forceDefaults) {
        QuickSetCode stored;
        if (Find(record.Code(), stored) && !stored.Has(QuickSetCode::Default))
            return;
    }
    Set(record);
}

bool QuickSetCodes::ApplyAll(OptionsContainer& container) const
{
    // The records are offered from a copy of the set, so that a container that writes into
    // this set meanwhile cannot move them under the loop.
    const Records records(*this);
    bool allApplied = true;
    for (const QuickSetCode& record : records) {
        try {
            // A refusal is only remembered, and later records are still offered.
            if (IsRefusal(container.ApplyOption(record, nullptr)))
                allApplied = false;
        } catch (const SError& error) {
            // A record skipped for this error does not turn the result false. Any other error ends
            // the loop with the earlier records already offered.
            if (error.Code() != SError::StimSetupError)
                throw;
        }
    }
    return allApplied;
}

void QuickSetCodes::WriteCodes(IBinOutStream* stream) const
{
    const auto count = static_cast<uint32_t>(Count());
    stream->WriteWord32(count);
    // The two words add up to 0 modulo 2^32, which ReadCodes checks: a count of 3 is followed by
    // 0xFFFFFFFD.
    stream->WriteWord32(0u - count);
    for (const QuickSetCode& record : *this) {
        // The hidden record is replaced by a no-op, not left out, because the count already
        // written includes it.
        if (!m_showComputedInput && record.Code() == QuickSetCode::kSourceInput)
            QuickSetCode(QuickSetCode::kNoopQuickset, 0, 0).WriteTo(stream);
        else
            record.WriteTo(stream);
    }
}

void QuickSetCodes::ReadCodes(IBinInStream* stream, uint32_t version)
{
    ULONG count = 0;
    ULONG negation = 0;
    stream->ReadWord32(&count);
    const HRESULT read = stream->ReadWord32(&negation);
    // Emptied before the checks, so that a refused stream leaves no old records behind.
    Clear();
    if (FAILED(read))
        throw XKel(Kel::KEL_E_MAPSTREAMREAD);
    if (static_cast<uint32_t>(count + negation) != 0)
        throw XKel(Kel::KEL_E_ARRAYSIZE);
    // A damaged count must not decide how much is read or kept.
    if (uint64_t{count} * kRecordBytes > Kel::BytesLeft(stream))
        throw XKel(Kel::KEL_E_ARRAYSIZE);
    for (ULONG i = 0; i < count; ++i) {
        QuickSetCode record;
        // A stream that breaks off drops the records stored so far; a caller gets the whole set or
        // an empty one.
        if (FAILED(record.ReadFrom(stream)) || FAILED(stream->StreamState())) {
            Clear();
            throw XKel(Kel::KEL_E_MAPSTREAMREAD);
        }
        const int32_t code = record.Code();
        if (code == QuickSetCode::InputMode) {
            // The mode is put back to raw data where the other computed-input records are dropped,
            // so the set still states an input mode.
            if (!m_showComputedInput && record.IntValue() != QuickSetCode::RawData) {
                record = QuickSetCode(QuickSetCode::InputMode, QuickSetCode::AffectsBaseUnits, QuickSetCode::RawData);
                m_computedInputDropped = true;
            }
        } else if (IsComputedInputCode(code)) {
            if (!m_showComputedInput) {
                m_computedInputDropped = true;
                continue;
            }
        } else if (IsStimulatorCode(code)) {
            // Versions 0 and 1 keep these records. Skipping them later does not count as dropped
            // computed input.
            if (version >= kFirstVersionWithoutStimulator)
                continue;
        }
        Set(record);
    }
}
