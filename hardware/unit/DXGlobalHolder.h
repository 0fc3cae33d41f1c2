#pragma once
// What holds a unit for the settings that belong to it (the unit proxy): whether a real
// unit stands behind it, the unit-global object, and the mark that its settings changed.
class DXGlobal;

class DXGlobalHolder {
public:
    virtual ~DXGlobalHolder() = default;

    virtual bool IsHardwareBacked() const = 0;
    virtual DXGlobal* GetGlobal() = 0;
    virtual const DXGlobal* GetGlobal() const = 0;
    virtual void SetModified(bool modified) = 0;
};
