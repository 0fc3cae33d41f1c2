#pragma once
// The steppers of a repeated selection: each answer of ShouldRepeat that is true has made
// the next selection the document's. RepeatSelectInterval steps by a fixed interval;
// MultiAddInterval gives time selections worked out at once, or the selections at, around
// or from each comment or event marker, found one at a time.
#include <cstdint>
#include <vector>

#include "app/macros/conditions/BlockConditions.h"
#include "framework/client/messages/RepeatSelectData.h"

namespace Kymar {

class DKymarDocument;

// The recording document as the conditions see it, holding its data object.
Kel::COMPtr<IBlockDocument> BlockDocumentOf(DKymarDocument& document);

class RepeatSelectInterval final : public RepeatSelect {
public:
    RepeatSelectInterval(IBlockDocument* document, const RepeatSelectData& settings);
    ~RepeatSelectInterval() override = default;

    HRESULT ShouldRepeat(int32_t pass, VARIANT_BOOL* more) override;
    // The steps in the range, for a progress display; valid after the first ShouldRepeat.
    int32_t GetStepCount() const;

private:
    bool Open();
    bool Finish();
    int32_t TicksPerStep(uint32_t segment) const;

    RepeatSelectData m_settings;
    uint32_t m_rangeStart = kNoPosition;
    uint32_t m_rangeEnd = kNoPosition;
    int32_t m_ticksPerStep = 1;
    Kel::COMPtr<IAutoKymarSelection> m_kept;
    int16_t m_recordEnded = 0;
};

class MultiAddInterval final : public RepeatSelect {
public:
    // Time selections stop above maxCount; comment and marker counts at maxCount + 1 or
    // after this long.
    static constexpr uint32_t kCountMilliseconds = 2000;

    MultiAddInterval(IBlockDocument* document, const RepeatSelectData& settings, int32_t maxCount);
    ~MultiAddInterval() override = default;

    HRESULT ShouldRepeat(int32_t pass, VARIANT_BOOL* more) override;
    // The time selections worked out, or the comments or markers in the range.
    int32_t Count() const { return m_count; }

private:
    void PrecomputeTimes(int32_t maxCount);
    void CountMarks(int32_t maxCount, bool markers);
    bool NextMark(bool markers);
    bool Finish();
    // The region of the mode-1 selections around the anchor.
    void SelectRegion(uint32_t anchor, double width, int32_t direction);

    RepeatSelectData m_settings;
    Kel::COMPtr<IAutoKymarSelection> m_kept;
    uint32_t m_rangeStart = kNoPosition;
    uint32_t m_rangeEnd = kNoPosition;
    uint32_t m_searchPosition = kNoPosition;
    bool m_exhausted = false;
    int32_t m_count = 0;
    int32_t m_index = 0;
    std::vector<uint32_t> m_starts;
    std::vector<uint32_t> m_ends;
};

} // namespace Kymar
