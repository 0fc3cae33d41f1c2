#pragma once
// What the recording windows hear of changes to their recording's stored data: the recording
// tells its child data objects when a channel's data changed (a calculation set, changed or
// removed, the channel's units changed, a channel computed again after sampling). One child of
// the recording, its watcher, passes each notice on to every window that shows the recording,
// so that whatever makes the change, each window drops what it drew of the channel.
#include <cstdint>

namespace Kymar {

class KymarMemData;

class RecordingChangeListener {
public:
    // The recording is still in the middle of the change: read it after this call returns.
    virtual void OnRecordingChannelChanged(int32_t channel) = 0;

protected:
    ~RecordingChangeListener() = default;
};

// Adds the listener to the recording's watcher, which joins the recording's child data with
// its first listener and leaves it with its last.
void WatchRecording(KymarMemData& recording, RecordingChangeListener& listener);
void StopWatchingRecording(KymarMemData& recording, RecordingChangeListener& listener);
// The class id the watcher answers among the recording's child data.
int32_t RecordingWatcherId();

} // namespace Kymar
