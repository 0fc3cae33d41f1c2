#pragma once
// Recordings and devices for the drawing tests: channels of float samples (so that NaN
// stands for missing data) in records cut into segments, units conversions by range index,
// comments, and printer device contexts at any resolution.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/data/comments/KymarComment.h"
#include "app/data/enumerators/tests/TraceFixtures.h"
#include "app/data/units/UnitConversion.h"
#include "base/files/UnitsScaleInfo.h"
#include "platform/ui/print/Printer.h"

namespace drawing_test {

using namespace Kymar;

inline constexpr COLORREF kWhite = RGB(255, 255, 255);
inline constexpr COLORREF kBlack = RGB(0, 0, 0);
inline constexpr uint32_t kTextComment = kCommentNumbered | kCommentPersistent;
inline constexpr uint32_t kListedComment = 0x4000000;

// A device context with the capabilities of a printer at the resolution.
inline std::unique_ptr<TPrintDC> PrinterAt(int dpi)
{
    TPrintDialog::TData settings;
    settings.DotsPerInch = dpi;
    return CreatePrinterDC(settings);
}

inline std::vector<float> Ramp(size_t count, float first = 0, float step = 1)
{
    std::vector<float> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = first + step * static_cast<float>(i);
    return values;
}

class DrawRecording {
public:
    explicit DrawRecording(int32_t channels) : data(new KymarMemData(channels, 64, 0)), m_channels(channels)
    {
        data->AddRef();
    }
    ~DrawRecording() { data->Release(); }
    DrawRecording(const DrawRecording&) = delete;
    DrawRecording& operator=(const DrawRecording&) = delete;

    // A record: channel c gets samples[c] (an empty list: no block), cut into segments of
    // the given lengths; ranges[c] >= 0 gives the channel that range of the units table.
    void AddRecord(const std::vector<std::vector<float>>& samples, const std::vector<uint32_t>& cuts = {},
                   const std::vector<int>& ranges = {}, double secsPerTick = 0.001, double startSeconds = 1000)
    {
        size_t length = 0;
        for (const auto& s : samples)
            length = std::max(length, s.size());
        size_t at = 0;
        for (size_t i = 0; at < length; ++i) {
            const size_t rest = length - at;
            const size_t piece = i < cuts.size() ? std::min<size_t>(cuts[i], rest) : rest;
            AllChanRef segment = NewSegment(static_cast<size_t>(m_channels));
            segment->m_info.length = static_cast<uint32_t>(piece);
            segment->m_info.flags = i == 0 ? kRecordStart : 0;
            segment->m_info.secsPerTick = secsPerTick;
            segment->m_info.startTime = TimeDate(startSeconds, 0);
            for (size_t c = 0; c < samples.size() && c < static_cast<size_t>(m_channels); ++c) {
                if (samples[c].empty())
                    continue;
                std::vector<float> part(samples[c].begin() + static_cast<std::ptrdiff_t>(at),
                                        samples[c].begin() + static_cast<std::ptrdiff_t>(at + piece));
                auto* rep = new BlockRep();
                rep->m_rawBlock = trace_test::BlockOf(kBlockKindFloat, part);
                rep->m_streamer = BlockStreamerRef(new BlockStreamer());
                if (c < ranges.size() && ranges[c] >= 0)
                    UnitConvert::Assign(rep->m_rawUnits, Conversion(ranges[c]).get());
                segment->Slot(c) = BlockRepRef(rep);
            }
            data->AppendSegment(segment);
            at += piece;
        }
        data->RebuildSegmentInfo();
    }

    Kel::COMPtr<IUnitsConversion> Conversion(int range)
    {
        BaseUnitsScaleInfo base;
        base.SetRange(range);
        Kel::COMPtr<IUnitsConversion> made;
        data->CreateUnitsConversion(&base, Kel::String(u"V").Interface(), nullptr, nullptr, made.ClearForOutput());
        return made;
    }

    Kel::COMPtr<IKymarComment> Comment(const char16_t* text, int32_t channel, uint32_t position,
                                       uint32_t flags = kTextComment | kListedComment)
    {
        return data->AddComment(Kel::String(text), channel, position, 0, flags);
    }

    KymarMemData* data;

private:
    int32_t m_channels;
};

// A memory picture filled with white.
struct Picture {
    Picture(int width, int height) : dc(width, height), width(width), height(height)
    {
        dc.FillRect(TRect(0, 0, width, height), TColor(kWhite));
    }
    int CountInRows(int x, int top, int bottom, const std::function<bool(COLORREF)>& match) const
    {
        int count = 0;
        for (int y = std::max(0, top); y < std::min(height, bottom); ++y)
            count += match(dc.GetPixel(x, y)) ? 1 : 0;
        return count;
    }
    int InkInColumn(int x, int top = 0, int bottom = -1) const
    {
        return CountInRows(x, top, bottom < 0 ? height : bottom, [](COLORREF c) { return c != kWhite; });
    }
    // The first and last row with ink in the column, -1 when none.
    std::pair<int, int> InkSpan(int x) const
    {
        int first = -1;
        int last = -1;
        for (int y = 0; y < height; ++y) {
            if (dc.GetPixel(x, y) == kWhite)
                continue;
            if (first < 0)
                first = y;
            last = y;
        }
        return {first, last};
    }
    TMemoryDC dc;
    int width;
    int height;
};

} // namespace drawing_test
