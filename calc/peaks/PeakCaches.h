#pragma once
// The peaks found once and shared: a coordinator per recording (a child-data object of the
// recording, told of its changes), a channel cache per source text and parameter set, and per
// record the scanned stretches (each with the detector state at its end, so scanning resumes
// there) and the peaks found in them. A peak finder's cursor asks for the next peak after or
// before a tick; only what the cache does not know yet is scanned.
#include <climits>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/data/interfaces/ICalculation.h"
#include "app/data/interfaces/IKymarData.h"
#include "base/containers/SmartPtr.h"
#include "calc/peaks/PeakDetector.h"

namespace PeakCycEnum {

// The family of the peak finder's class; the coordinator's child-data class id is its dynamic
// id << 16, the peak finder's class object that id + 5.
inline constexpr GUID kPeakCycFamily = MakeGuid("2385DF3E-D102-4DF6-AF33-387710F6A33D");
inline constexpr uint16_t kPeakCycClassNumber = 5;

struct IPeakCycCoordinator : IUnknown {
    static constexpr IID iid = MakeGuid("4CEF6B66-2DE9-425F-B505-1A37E717D05A");

    virtual HRESULT GetOptionBits(int32_t* bits) = 0;
    virtual HRESULT SetOptionBits(int32_t bits) = 0;
    // -1 when any of bits is set.
    virtual HRESULT TestOptionBits(int32_t bits, VARIANT_BOOL* any) = 0;
    // Sets bits when the low 16 bits of set are not 0, else clears them.
    virtual HRESULT ChangeOptionBits(int32_t bits, int32_t set) = 0;
    // Marked failed when the low 16 bits of value are not 0.
    virtual HRESULT SetFailed(int32_t value) = 0;
    virtual HRESULT GetFailed(VARIANT_BOOL* failed) = 0;
    // Empties every record of the caches of the channel.
    virtual HRESULT EmptyChannel(int32_t channel) = 0;

protected:
    ~IPeakCycCoordinator() = default;
};

struct IPeakCycCoordinatorCreator : IUnknown {
    static constexpr IID iid = MakeGuid("57EF79FA-536D-419A-B43C-A1E800F4D191");

    // A new coordinator with one reference (null when no memory could be had).
    virtual HRESULT CreateCoordinator(IPeakCycCoordinator** made) = 0;

protected:
    ~IPeakCycCoordinatorCreator() = default;
};

// What a search needs of its cursor.
struct DetectionContext {
    SampleReader* reader = nullptr;
    double threshold = 1.0;
    int32_t minPeriodTicks = 0;
    int32_t resetTicks = -1;
};

struct PeakEntry {
    int32_t tick = 0;
    float offset = 0;
    float value = 0;
};

struct DetectionChunk {
    // Its tick is the chunk's end.
    DetectorState state;
    int32_t start = 0;
    bool final = false;

    int32_t End() const { return state.tick; }
    // The end, or the open rise's maximum where a peak may still be confirmed.
    int32_t KnownUntil() const { return final || !state.OpenRise() ? state.tick : state.candidateTick; }
};

enum FindResult : int32_t { kFound = 0, kNoneWithin = 1, kNoData = 3, kBeforeStart = 4 };

class PeakCycRecordCache {
public:
    static constexpr int32_t kBucketTicks = 16384;
    static constexpr int32_t kScanStep = 300000;
    static constexpr int32_t kResyncDistance = 1500000;

    explicit PeakCycRecordCache(int32_t record = -1);
    PeakCycRecordCache(const PeakCycRecordCache& other);
    PeakCycRecordCache& operator=(const PeakCycRecordCache& other);
    // Moving hands the peaks over without counting them again.
    PeakCycRecordCache(PeakCycRecordCache&& other) noexcept;
    PeakCycRecordCache& operator=(PeakCycRecordCache&& other) noexcept;
    ~PeakCycRecordCache();

    // The next peak at or after t (forward) or at or before it, within [lower, upper).
    int32_t FindPeak(int32_t t, bool forward, int32_t lower, int32_t upper, PeakEntry* found,
                     const DetectionContext& context);
    int32_t ChunkIndexAt(int32_t tick) const;
    int32_t KnownUntil(int32_t tick) const;
    void AddPeak(const DetectorState& state);
    int32_t InsertChunk(int32_t tick);
    // No events, one fresh chunk at 0; the record number stays.
    void Empty();

    bool EnsureRange(int32_t t, const DetectionContext& context);
    bool FindPeakFrom(int32_t from, int32_t to, const DetectionContext& context, DetectorState* result);
    bool Extend(int32_t index, int32_t target, const DetectionContext& context);
    bool IsQuietPeriod(int32_t first, const DetectionContext& context);

    int32_t Record() const { return m_record; }
    void SetRecord(int32_t record) { m_record = record; }
    const std::deque<DetectionChunk>& Chunks() const { return m_chunks; }
    int32_t PeriodMask() const { return m_periodMask; }
    int64_t EventCount() const { return m_eventCount; }
    // Whether a peak with a tick at or after tick is stored.
    bool HasEventFrom(int32_t tick) const;

private:
    void SetPeriod(int32_t resetTicks);
    // The index of the last chunk starting at or before tick, -1 when none.
    int32_t ChunkAtOrBefore(int32_t tick) const;
    bool LookUp(int32_t chunk, int32_t t, bool forward, int32_t lower, int32_t upper, PeakEntry* found) const;
    void Account(int64_t events);

    std::deque<DetectionChunk> m_chunks;
    std::deque<std::vector<PeakEntry>> m_buckets;
    int32_t m_periodBits = 24;
    int32_t m_periodSize = 1 << 24;
    int32_t m_periodMask = (1 << 24) - 1;
    int32_t m_record;
    int64_t m_eventCount = 0;
    // The latest tick stored, -1 with none.
    int32_t m_lastEventTick = -1;
    static constexpr int32_t kPeriodUnset = INT32_MIN;
    int32_t m_periodFor = kPeriodUnset;
};

class PeakCycChannelCache {
public:
    explicit PeakCycChannelCache(int32_t slots = 12);

    void EnsureRecordSlots(int32_t record);
    PeakCycRecordCache& Slot(int32_t record) { return m_slots[static_cast<size_t>(record)]; }
    int32_t SlotCount() const { return static_cast<int32_t>(m_slots.size()); }
    // Records [first, end) emptied.
    void EmptyRecords(int32_t first, int32_t end);
    // Fresh slots inserted at old up to new, or slots new to old - 1 removed; then renumbered.
    void ChangeRecordCount(int32_t oldCount, int32_t newCount);

private:
    std::deque<PeakCycRecordCache> m_slots;
};

// The coordinator of a recording (plain pointer, not counted: the recording holds it).
class PeakCycSharedCacheCoordinator;

// The coordinator of the recording: its child data, or a new one made through the peak
// finder's class object and registered there (create). Null when there is none.
Kel::COMPtr<IPeakCycCoordinator> CoordinatorOf(IKymarData2* recording, bool create);
// The object behind a coordinator face of this module, null for another.
PeakCycSharedCacheCoordinator* CoordinatorObject(IPeakCycCoordinator* face);
// A new coordinator (one reference), as the class object's CreateCoordinator makes it.
IPeakCycCoordinator* NewCoordinator();
// The caches' channel of a source text: the first source channel of the parsed text and
// whether it reads the raw samples; -1 without a channel.
struct SourceChannel {
    int32_t channel = -1;
    bool raw = false;
};
std::vector<SourceChannel> SourceChannelsOf(const std::u16string& sourceText);

std::shared_ptr<PeakCycChannelCache> GetChannelCache(PeakCycSharedCacheCoordinator* coordinator,
                                                     const std::u16string& sourceText, double minHeight,
                                                     double minPeriod, double resetTime, int32_t* channel);
// The number of channel caches the coordinator lists.
size_t ListedCacheCount(PeakCycSharedCacheCoordinator* coordinator);

class PeakCycCursor {
public:
    PeakCycCursor() = default;
    PeakCycCursor(const PeakCycCursor& other);
    PeakCycCursor& operator=(const PeakCycCursor&) = delete;
    ~PeakCycCursor() { Release(); }

    void Configure(double minHeight, double minPeriod, double resetTime, const std::u16string& sourceText,
                   IPeakCycCoordinator* coordinator);
    void StartRecord(SampleReader* reader, double secsPerTick, int32_t record);
    // Throws std::bad_alloc when the caches cannot grow.
    bool NextPeak(bool forward, int32_t lower, int32_t upper, PeakEntry* found);
    int32_t KnownUntil(int32_t tick);
    bool MayHaveMore();
    void Release();

    // The copy reads through its own reader.
    void SetReader(SampleReader* reader) { m_reader = reader; }
    int32_t currentTick = -1;
    int32_t Record() const { return m_record; }
    bool Configured() const { return m_configured; }
    int32_t Channel() const { return m_channel; }
    const std::shared_ptr<PeakCycChannelCache>& Cache() const { return m_cache; }
    IPeakCycCoordinator* Coordinator() const { return m_coordinatorRef.get(); }

private:
    PeakCycRecordCache* RecordCache();
    DetectionContext Context() const;

    int32_t m_record = -1;
    std::shared_ptr<PeakCycChannelCache> m_cache;
    PeakCycSharedCacheCoordinator* m_coordinator = nullptr;
    bool m_configured = false;
    bool m_startPending = false;
    SampleReader* m_reader = nullptr;
    double m_threshold = 1.0;
    double m_minPeriod = 0;
    double m_resetTime = -1;
    double m_secsPerTick = 0;
    int32_t m_minPeriodTicks = 0;
    int32_t m_resetTicks = -1;
    Kel::COMPtr<IPeakCycCoordinator> m_coordinatorRef;
    int32_t m_channel = -1;
};

// For tests: the clock of the pruning rule (C time), and the number of peaks every record
// cache together may hold before growing fails as out of memory (negative: no limit).
using PeakCacheClock = std::function<std::time_t()>;
PeakCacheClock SetPeakCacheClock(PeakCacheClock clock);
int64_t SetPeakCacheEventLimit(int64_t limit);

} // namespace PeakCycEnum
