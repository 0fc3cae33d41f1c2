#pragma once
// What the shell's read-outs and marker box need of the recording window and its
// recording. The recording window implements these faces, so that the shell never
// reaches up into it.
#include <cstdint>

#include "base/time/ClockTime.h"
#include "platform/ui/Geometry.h"

struct IKymarComment;
class MarkerWindow;

// The recording's time texts: the time of a position, and the time from one position to
// another, set into the clock time with the time mode. False when the recording cannot
// tell (for the time between, positions in records of different samplings).
class RecordingTimes {
public:
    virtual bool FormatPositionTime(uint32_t position, ClockTime& time, int32_t timeMode) = 0;
    virtual bool FormatTimeBetween(uint32_t from, uint32_t to, ClockTime& time, int32_t timeMode) = 0;

protected:
    virtual ~RecordingTimes() = default;
};

// The recording window's top pane and its view: they hold the document's marker box.
class MarkerBoxHolder {
public:
    // Null while there is none.
    virtual MarkerWindow* GetMarkerWindow() = 0;

protected:
    virtual ~MarkerBoxHolder() = default;
};

// A display on which the dragged marker can be dropped (the data panes and the time axis);
// points are in the display's client coordinates.
class KymarWndMarkerTarget {
public:
    // An event drawn under the point that the marker would stand on, handed out with a
    // reference, with the x and the height it is drawn at; false when there is none.
    virtual bool HitTestEvent(const TPoint& point, IKymarComment** event, int32_t& x, int32_t& height) = 0;
    // Where a marker dropped at the point lands: a packed position and a channel, both
    // preset by the caller (-1: the drop hit no channel); true when the marker is placed.
    virtual bool GetMarkerPosition(const TPoint& point, uint32_t& position, int32_t& channel) = 0;
    // The pointer moves on over the same display during a drag.
    virtual bool TrackMarker(const TPoint& point) = 0;

protected:
    virtual ~KymarWndMarkerTarget() = default;
};
