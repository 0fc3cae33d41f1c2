#pragma once
// What the scale range dialog asks of a drag scale (the draggable value scale beside a
// channel or below a plot): the recording window's drag scale carries this face.
#include <cstdint>

#include "base/string/KelString.h"

// The scale needs its upper (or right) value above its lower (or left) value.
inline constexpr uint32_t kDragScaleAscending = 0x400;

class DragScaleFace {
public:
    // The first (A) and second (B) end values.
    virtual double GetEndA() const = 0;
    virtual double GetEndB() const = 0;
    // The lowest and highest values the ends may take.
    virtual double GetLowestValue() const = 0;
    virtual double GetHighestValue() const = 0;
    virtual bool IsVertical() const = 0;
    virtual uint32_t GetScaleFlags() const = 0;
    virtual Kel::String GetUnits() const = 0;
    // True when the scale takes the pair; else false with the text to show.
    virtual bool CheckRange(double a, double b, Kel::String& message) = 0;
    virtual void SetEnds(double a, double b) = 0;

protected:
    ~DragScaleFace() = default;
};
