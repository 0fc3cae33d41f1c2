#pragma once
// The clipboard service: the framework's class object of the clipboard data-object class.
// It makes the data objects that documents put on the clipboard, puts one there and, as
// the program ends, leaves the clipboard's contents behind for other programs.
#include "framework/interfaces/ObjectFactory.h"

struct IDataObject;

namespace Quon {
inline constexpr TQuonId kClassClipboardDataObject = 0x8000001A;
} // namespace Quon

struct IQuonDataObjectClass : IQuonClassObject {
    static constexpr IID iid = MakeGuid("9CDD1CAA-22E0-4468-9026-A92EE8B4844E");
    // A new data object aggregated into the outer object.
    virtual HRESULT CreateInstance(IUnknown* outer, IUnknown** inner) = 0;
    // Puts the data object on the clipboard (none empties it) and keeps it.
    virtual HRESULT SetClipboard(IDataObject* data) = 0;
    // The kept object's data stay on the clipboard after the program ends.
    virtual HRESULT FlushAtExit() = 0;

protected:
    ~IQuonDataObjectClass() = default;
};
