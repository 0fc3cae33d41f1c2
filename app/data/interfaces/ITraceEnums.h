#pragma once
// The faces of a channel's trace: per-pixel reducers (mean, min/max, min/max/mean), the
// poly-line enumerators that hand out line segments in pixel coordinates, the queue that
// feeds the live trace block by block, and the layout of all records along one pixel axis.
// Nothing here draws: the window code draws the points.
#include <cstdint>

#include "app/data/interfaces/IKymarData.h"
#include "framework/interfaces/IEnumValues.h"
#include "platform/ui/Win.h"

struct IAllChan;
struct IBlockData;
struct BlockHeader;

struct PairFloat {
    float minimum = 0;
    float maximum = 0;
};

struct TripleFloat {
    float minimum = 0;
    float maximum = 0;
    float mean = 0;
};

// Samples per pixel as a reduced fraction.
struct SamplesPerPixel {
    int32_t num = 1;
    int32_t den = 1;
};

struct IEnumFloatPixEx : IUnknown {
    static constexpr IID iid = MakeGuid("2E892595-47FF-4867-90EE-6D2CFDA7F539");

    virtual HRESULT Next(int32_t count, float* out, int32_t* fetched) = 0;
    virtual HRESULT Skip(int64_t pixels, int64_t* skipped) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFloatPixEx** copy) = 0;
    virtual HRESULT GetPosition(int64_t* pixel) = 0;
    virtual HRESULT GetSamplesPerPixel(SamplesPerPixel* ratio) = 0;
    virtual HRESULT MayGrow(VARIANT_BOOL* answer) = 0;
    virtual HRESULT SeekPixel(double fraction, int32_t firstTick, int32_t lastTick) = 0;

protected:
    virtual ~IEnumFloatPixEx() = default;
};

struct IEnumPairFloatPixEx : IUnknown {
    static constexpr IID iid = MakeGuid("7EECBEA1-7454-4F87-94F1-E10CC4BFF226");

    virtual HRESULT Next(int32_t count, PairFloat* out, int32_t* fetched) = 0;
    virtual HRESULT Skip(int64_t pixels, int64_t* skipped) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPairFloatPixEx** copy) = 0;
    virtual HRESULT GetPosition(int64_t* pixel) = 0;
    virtual HRESULT GetSamplesPerPixel(SamplesPerPixel* ratio) = 0;
    virtual HRESULT MayGrow(VARIANT_BOOL* answer) = 0;
    virtual HRESULT SeekPixel(double fraction, int32_t firstTick, int32_t lastTick) = 0;

protected:
    virtual ~IEnumPairFloatPixEx() = default;
};

struct IEnumTripleFloatPixEx : IUnknown {
    static constexpr IID iid = MakeGuid("256C83B3-E9A1-477D-B3DB-2A88701098B8");

    virtual HRESULT Next(int32_t count, TripleFloat* out, int32_t* fetched) = 0;
    virtual HRESULT Skip(int64_t pixels, int64_t* skipped) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumTripleFloatPixEx** copy) = 0;
    virtual HRESULT GetPosition(int64_t* pixel) = 0;
    virtual HRESULT GetSamplesPerPixel(SamplesPerPixel* ratio) = 0;
    virtual HRESULT MayGrow(VARIANT_BOOL* answer) = 0;
    virtual HRESULT SeekPixel(double fraction, int32_t firstTick, int32_t lastTick) = 0;

protected:
    virtual ~IEnumTripleFloatPixEx() = default;
};

// Line segments column by column, two points each, for a polyline call with counts of 2.
struct IPolyLineEnum : IUnknown {
    static constexpr IID iid = MakeGuid("245287D0-42E4-11D3-80D3-00A0C9E26433");

    virtual HRESULT Next(int32_t firstColumn, int32_t columns, int32_t maxPoints, POINT* points,
                         int32_t* pointsWritten, int32_t* columnsDone) = 0;
    virtual HRESULT Skip(int32_t columns, int32_t* skipped) = 0;
    virtual HRESULT Clone(IPolyLineEnum** copy) = 0;
    // Goes on with the next block of the channel; the enumerator takes over one lock on it.
    virtual HRESULT ContinueWith(IBlockData* block, const void* samples, const BlockHeader* header) = 0;
    virtual HRESULT SetComplete() = 0;
    // The last value consumed (block enumerators) or the level of the trace (source ones).
    virtual HRESULT GetLastValue(double* value) = 0;

protected:
    virtual ~IPolyLineEnum() = default;
};

struct IPolyLineEnumEx : IUnknown {
    static constexpr IID iid = MakeGuid("4FB94BF3-00AE-4753-987C-4E93BC9E807C");

    virtual HRESULT Next(int32_t x, int32_t pixels, int32_t maxPoints, POINT* points, int32_t* pointsWritten,
                         int32_t* pixelsDone) = 0;
    virtual HRESULT Skip(int64_t pixels, int64_t* skipped) = 0;
    virtual HRESULT Clone(IPolyLineEnumEx** copy) = 0;
    virtual HRESULT GetPosition(int64_t* pixel) = 0;
    virtual HRESULT MayGrow(VARIANT_BOOL* answer) = 0;
    virtual HRESULT GetCurrentValue(double* low, double* high) = 0;

protected:
    ~IPolyLineEnumEx() = default;
};

// Takes the segments that hold a channel's next blocks while a record is sampled.
struct IBlockDataQueue : IUnknown {
    static constexpr IID iid = MakeGuid("C8EAB070-59CC-11D3-80D4-00A0C9E26433");

    virtual HRESULT AddBlock(IAllChan* segment) = 0;

protected:
    ~IBlockDataQueue() = default;
};

// A pixel inside a record: its offset from the record's data start.
struct RecordPixelOffset {
    int64_t offset = 0;
    int32_t record = 0;
};

// The layout of all records side by side along one pixel axis.
struct IRecordDataPixMap : IUnknown {
    static constexpr IID iid = MakeGuid("49896434-BD68-40F9-AB75-7892BDE78CF3");

    virtual HRESULT SetClient(void* client) = 0;
    virtual HRESULT NotImplemented4() = 0;
    virtual HRESULT NotImplemented5() = 0;
    virtual HRESULT SetGap(int32_t kind, int32_t width) = 0;
    virtual HRESULT GetGap(int32_t kind, int32_t* width) = 0;
    virtual HRESULT SetTicksPerPixel(int32_t num, int32_t den) = 0;
    virtual HRESULT GetTicksPerPixel(int32_t* ratio) = 0;
    virtual HRESULT NotImplemented10() = 0;
    virtual HRESULT SetRecordData(IUnknown* recording) = 0;
    virtual HRESULT Rebuild() = 0;
    virtual HRESULT BeginLive() = 0;
    virtual HRESULT AddLiveTicks(int32_t ticks, int64_t* end) = 0;
    virtual HRESULT EndLive() = 0;
    virtual HRESULT GetNextRecordStart(int64_t* pixel) = 0;
    virtual HRESULT GetRecordData(IRecordData** recording) = 0;
    virtual HRESULT GetTotalPixels(int64_t* pixels) = 0;
    virtual HRESULT GetRecordCount(int32_t* count) = 0;
    virtual HRESULT RecordFromPixel(int64_t pixel, int32_t* record) = 0;
    virtual HRESULT PixelToRecordOffset(int64_t pixel, RecordPixelOffset* offset, int64_t* end) = 0;
    virtual HRESULT RecordOffsetToPixel(const RecordPixelOffset* offset, int64_t* pixel) = 0;
    virtual HRESULT GetRecordExtent(int32_t record, int64_t* lead, int64_t* end) = 0;
    virtual HRESULT PixelToRecordTick(int32_t mode, int64_t pixel, int64_t* offset, RecordTick* tick) = 0;
    virtual HRESULT RecordTickToPixel(int32_t record, double tick, double* pixel) = 0;
    virtual HRESULT PixelToRecordTickAt(int32_t mode, double pixel, int64_t* offset, int32_t* record,
                                        double* tick) = 0;
    virtual HRESULT GetRecordTimeInfo(uint32_t flags, int64_t pixels, int32_t record, int32_t option,
                                      RecordTimeInfo* info, double* secsPerPixel, double* ticks) = 0;
    virtual HRESULT GetRecordStartPixel(int32_t record, int64_t* pixel) = 0;

protected:
    ~IRecordDataPixMap() = default;
};
