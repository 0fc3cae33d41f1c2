#pragma once
// What the sampling side needs of its unit: the sampling flag, the stored error, the
// notification window, the link and its limits, the digital stream and trigger, and the live
// rings. The unit-global object of a hardware unit answers it; tests answer it from a rig.
#include <cstdint>

class TVRingBuffer;
struct HWND__;
using HWND = HWND__*;

class SamplingUnit {
public:
    virtual ~SamplingUnit() = default;

    virtual bool IsSampling() const = 0;
    virtual void SetSampling(bool on) = 0;
    // The error a failed operation leaves for the caller to show: a code and its detail.
    virtual void RecordError(int32_t code, int32_t detail) = 0;
    // Null when nothing is to be told of the run.
    virtual HWND NotifyWindow() const = 0;
    // Posts a message to the notification window; called from the sampling threads too.
    virtual void PostToWindow(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    // The unit is configured: a sampling thread idles until it is.
    virtual bool UnitReady() const = 0;
    // Seconds the live buffers hold; level monitoring keeps 10 s.
    virtual void SetLiveBufferDuration(double seconds) = 0;
    virtual bool IsConnected() const = 0;
    // The unit times its channels itself, so their total rate is not bounded by its interval.
    virtual bool IndependentTiming() const = 0;
    // Bytes per second the link carried when measured; 0 not measured, below 0 failed.
    virtual double MeasuredLinkRate() const = 0;
    virtual bool OnUsb1Link() const = 0;
    virtual bool DigitalStreamOn() const = 0;
    // The trigger's effective source; false without a trigger.
    virtual bool TriggerSource(int& source) const = 0;
    virtual int32_t InChannelCount() const = 0;
    // The ring of an input channel, and the unit's ring of its digital stream.
    virtual TVRingBuffer* InChannelRing(int32_t channel) = 0;
    virtual TVRingBuffer* UnitRing() = 0;
};
