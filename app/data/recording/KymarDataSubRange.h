#pragma once
// A range of a recording: a view over a range of an existing recording, or a new
// recording owning copied segments. Saving a selection and the program's own clipboard
// format write it into a storage.
#include <cstdint>
#include <vector>

#include "app/data/recording/KymarMemData.h"

namespace Kymar {

class KymarDataSubRange {
public:
    // A view: refers to the recording without holding it.
    KymarDataSubRange(KymarMemData& recording, uint32_t start, uint32_t end);
    // A new empty recording set up from recording (the copy flags of its copy
    // constructor), held by this range; start and end 0.
    KymarDataSubRange(KymarMemData& recording, uint32_t flags);
    virtual ~KymarDataSubRange();
    KymarDataSubRange(const KymarDataSubRange&) = delete;
    KymarDataSubRange& operator=(const KymarDataSubRange&) = delete;

    // Appends the segment to the owned recording; end becomes its end position.
    void AppendSegment(AllChanRef segment);
    void SetChannelNames(const std::vector<Kel::String>& names);
    // After the segments are in: renumbers records and segments.
    void FinishLoading();
    HRESULT WriteToStorage(IStorage* storage);

    KymarMemData& Recording() const { return *m_recording; }
    bool IsOwned() const { return m_owned != nullptr; }
    uint32_t Start() const { return m_start; }
    uint32_t End() const { return m_end; }
    void SetRange(uint32_t start, uint32_t end)
    {
        m_start = start;
        m_end = end;
    }

private:
    KymarMemData* m_owned = nullptr;
    KymarMemData* m_recording = nullptr;
    uint32_t m_start = 0;
    uint32_t m_end = 0;
};

} // namespace Kymar
