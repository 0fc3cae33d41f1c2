#pragma once
// A sample block: the samples of one channel within one record segment, kept in one buffer
// (the blob) from a heap, with a header that ties samples to the segment's ticks and a
// cached value range. Blocks hold 12-bit, 16-bit or float samples.
#include <bit>
#include <cstdint>

#include "app/data/interfaces/IHeap.h"
#include "framework/interfaces/IEnumValues.h"
#include "framework/interfaces/QuonLib.h"

struct IKymarData2;
struct IPolyLineEnum;
struct IPolyLineEnumEx;
struct IEnumFloatPixEx;
struct IEnumPairFloatPixEx;
struct IEnumTripleFloatPixEx;

// Kind identifiers.
inline constexpr uint32_t kBlockKind12Bit = 0x80020000;
inline constexpr uint32_t kBlockKind16Bit = 0x80020001;
inline constexpr uint32_t kBlockKindFloat = 0x80020003;

// Header flag set while a data adder fills the block; never persisted.
inline constexpr uint32_t kBlockLiveBit = 0x80000000;
// Value-request flag: the index is a tick of the segment.
inline constexpr int32_t kIndexIsTick = static_cast<int32_t>(0x80000000u);

inline constexpr uint32_t kMaxBlobSamples = 16000;

// The no-value marker: read where no sample exists; both fields of an empty range hold it.
inline constexpr uint32_t kNoValueFloatBits = 0x7F887000;
inline constexpr uint64_t kNoValueDoubleBits = 0x7FF8700000000000;

inline float MissingValue() { return std::bit_cast<float>(kNoValueFloatBits); }
// A sample that holds no value: every exponent bit set, a NaN (the marker is one) or an
// infinity. An integer sample always holds one.
inline bool IsMissing(float value) { return (std::bit_cast<uint32_t>(value) & 0x7F800000u) == 0x7F800000u; }
inline bool IsMissing(int16_t) { return false; }

// 28 bytes in the persisted form.
struct BlockHeader {
    double samplesPerTick = 0;
    double sampleOffset = 0;  // the sample position of tick 0 of the segment
    uint32_t sampleCount = 0;
    uint32_t tickCount = 0;
    uint32_t flags = 0;
};
inline constexpr uint32_t kBlockHeaderBytes = 28;
// A block's persisted record: its header, then the blob's flags and used count.
inline constexpr uint32_t kBlockPersistedBytes = kBlockHeaderBytes + 8;

// In values (a 12-bit block's stored samples x 16).
struct FloatRange {
    float minimum = 0;
    float maximum = 0;
};

// The head of a blob; the samples (or their packed form) follow it. The same bytes in
// every heap, in the buffer file and in block streams, little-endian.
struct SampleBlob {
    uint32_t used = 0;      // bytes after this word in use: 12 + sample bytes
    int32_t checksum = 0;   // sum of the samples as signed integers, wrapping
    int32_t check = 0;      // -used when the blob is consistent
    uint32_t flags = 0;
};
inline constexpr uint32_t kBlobHeaderBytes = 16;
inline constexpr uint32_t kBlobUsedOverhead = 12;  // used minus the sample bytes
inline constexpr uint32_t kBlobUsedWordBytes = 4;  // the used word itself
// The check word of a consistent blob of this many used bytes.
inline int32_t BlobCheckOf(uint32_t used) { return static_cast<int32_t>(0u - used); }
inline constexpr uint32_t kBlobPackingKindMask = 0xFF;
inline constexpr uint32_t kBlobPackingVersionShift = 8;
inline constexpr uint32_t kBlobPackingVersionMask = 0xFF00;
inline constexpr uint32_t kBlobEmpty = 0x40000000;
inline constexpr uint32_t kBlobChecksumValid = 0x80000000;

// The lockable bytes under a block.
struct IMemBytes : IUnknown {
    static constexpr IID iid = MakeGuid("C9B092D2-3D44-11D2-81B7-00C0DFE13362");

    // S_FALSE when the block holds no buffer; the first lock pins the buffer's page.
    virtual HRESULT Lock() = 0;
    virtual HRESULT Unlock() = 0;

protected:
    ~IMemBytes() = default;
};

struct IBlockData : IMemBytes {
    static constexpr IID iid = MakeGuid("2809F410-3D61-11D2-81B7-00C0DFE13362");

    virtual HRESULT DiscardBuffer() = 0;
    virtual HRESULT GetLockCount() = 0;
    virtual HRESULT GetRefCount() = 0;
    virtual HRESULT GetKind(uint32_t* kind) = 0;
    virtual HRESULT Write(IBinOutStream* stream) = 0;
    virtual HRESULT SetHeader(const BlockHeader* header) = 0;
    virtual HRESULT GetHeader(BlockHeader* header) = 0;
    virtual HRESULT GetSamplesPerTick(double* samplesPerTick) = 0;
    virtual HRESULT SetSamplesPerTick(double samplesPerTick) = 0;
    virtual HRESULT TickToSample(double tick, double* sample) = 0;
    virtual HRESULT SampleToTick(double sample, double* tick) = 0;
    virtual HRESULT GetTickCount(uint32_t* ticks) = 0;
    virtual HRESULT SetTickCount(uint32_t ticks) = 0;
    virtual HRESULT SetFlags(uint32_t bits) = 0;
    virtual HRESULT ClearFlags(uint32_t bits) = 0;
    virtual HRESULT GetMaxBlobUsed(int32_t* used) = 0;
    virtual HRESULT GetPackedBound(int32_t* bound) = 0;
    virtual HRESULT CloneEmpty(IBlockData** clone) = 0;
    virtual HRESULT MakeUnique(IBlockData** unique) = 0;
    virtual HRESULT CopyRange(IHeap* heap, int32_t from, int32_t to, IBlockData** copy) = 0;
    virtual HRESULT HasBuffer(VARIANT_BOOL* has) = 0;
    virtual HRESULT ReleaseBufferIfKept(VARIANT_BOOL flag) = 0;
    virtual HRESULT GetBlobSizeForTicks(int32_t ticks, int32_t* size) = 0;
    virtual HRESULT AttachBlob(IHeap* heap, int32_t size, SampleBlob* blob, VARIANT_BOOL checkLength) = 0;
    virtual HRESULT GetBlob(int32_t* size, SampleBlob** blob) = 0;
    virtual HRESULT GetPackingLevel(int32_t* level) = 0;
    // The destination's first word holds its capacity: the bytes after that word.
    virtual HRESULT UnpackBlob(const SampleBlob* source, SampleBlob* destination) = 0;
    virtual HRESULT PackBlob(const SampleBlob* source, SampleBlob* destination) = 0;
    virtual HRESULT CommitBlob(VARIANT_BOOL flush) = 0;
    virtual HRESULT AppendSamples(uint32_t ticks, int32_t sampleSize, const void* samples, VARIANT_BOOL flush,
                                  uint32_t* appended) = 0;
    // The source answers IEnumShortEx (12-bit and 16-bit blocks) or IEnumFloatEx (float blocks).
    virtual HRESULT AppendFromEnum(uint32_t ticks, IUnknown* source, VARIANT_BOOL flush, int32_t reserved,
                                   double* last) = 0;
    virtual HRESULT SetSource(IUnknown* source) = 0;
    virtual HRESULT GetSource(IUnknown** source) = 0;
    virtual HRESULT AdoptBlob(int32_t reserved, SampleBlob* blob, IHeap* heap, uint32_t* ticks, VARIANT_BOOL* repaired,
                              Kel::String* error) = 0;
    virtual HRESULT Checksum(int32_t* sum, VARIANT_BOOL store) = 0;
    virtual HRESULT UsePlaceholderBuffer() = 0;
    // Scaling: {scale, offset}, a scaled value is (raw + offset) x scale.
    virtual HRESULT CreateFloatEnum(int32_t flags, int32_t first, int32_t last, const double* scaling,
                                    IEnumFloatEx** out) = 0;
    virtual HRESULT CreateDoubleEnum(int32_t flags, int32_t first, int32_t last, const double* scaling,
                                     IEnumDoubleEx** out) = 0;
    virtual HRESULT CreateSamplerEnum(int32_t flags, double ticksPerValue, double first, double last,
                                      const double* scaling, const double* valueRange, IEnumFloatEx** out,
                                      int32_t* kind) = 0;
    virtual HRESULT CreatePolyLineEnum(int32_t kind, double ticksPerColumn, double start, const double* scaling,
                                       IPolyLineEnum** out) = 0;
    virtual HRESULT ContinuePolyLine(IPolyLineEnum* enumerator) = 0;
    virtual HRESULT GetValueDouble(int32_t flags, int32_t index, const double* scaling, double* value) = 0;
    virtual HRESULT GetValueFloat(int32_t flags, int32_t index, const double* scaling, float* value) = 0;
    virtual HRESULT GetRange(FloatRange* range) = 0;
    virtual HRESULT GetRangeOf(int32_t from, int32_t to, FloatRange* range) = 0;
    virtual HRESULT SetHeaderAndRange(const BlockHeader* header, const FloatRange* range) = 0;
    virtual HRESULT GetSampleSpan(void** first, void** end) = 0;
    // Ratios travel as int32 numerator and denominator.
    virtual HRESULT CreateMeanPixEnum(IKymarData2* recording, int32_t flags, int32_t channel, int32_t num,
                                      int32_t den, int64_t firstPixel, int32_t record, int64_t endPixel,
                                      const double* scaling, VARIANT_BOOL live, int32_t reserved,
                                      IEnumFloatPixEx** out) = 0;
    virtual HRESULT CreateMinMaxPixEnum(IKymarData2* recording, int32_t flags, int32_t channel, int32_t num,
                                        int32_t den, int64_t firstPixel, int32_t record, int64_t endPixel,
                                        const double* scaling, VARIANT_BOOL live, int32_t kind, int32_t* made,
                                        IEnumPairFloatPixEx** out) = 0;
    virtual HRESULT CreatePixPolyLineEnum(IKymarData2* recording, int32_t flags, int32_t channel, int32_t num,
                                          int32_t den, int64_t firstPixel, int32_t record, int64_t endPixel,
                                          const double* scaling, VARIANT_BOOL live, int32_t kind,
                                          IPolyLineEnumEx** out) = 0;
    virtual HRESULT CreateTripleEnum(IKymarData2* recording, int32_t flags, int32_t channel, int32_t num,
                                     int32_t den, int64_t firstPixel, int32_t record, int64_t endPixel,
                                     const double* scaling, VARIANT_BOOL live, int32_t policy,
                                     IEnumTripleFloatPixEx** out) = 0;

protected:
    // The deleting destructor's slot; a block is destroyed by its last Release or Unlock.
    virtual ~IBlockData() = default;

public:
    virtual HRESULT CreateMinMaxMeanPixEnum(IKymarData2* recording, int32_t flags, int32_t channel, int32_t qNum,
                                            int32_t qDen, int32_t num, int32_t den, int64_t firstPixel,
                                            int32_t record, int64_t endPixel, const double* scaling,
                                            VARIANT_BOOL live, int32_t policy, IEnumTripleFloatPixEx** out) = 0;
    virtual HRESULT CreateRecordEnum(IKymarData2* recording, int32_t flags, int32_t channel, int32_t firstSample,
                                     int32_t record, int32_t endSample, const double* scaling, VARIANT_BOOL live,
                                     IEnumFloatEx** out) = 0;
};
