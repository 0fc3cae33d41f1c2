#pragma once
// Context descriptions: one shared description per place in the user interface (the view's
// class, the document and its class, each parent with its class, the application), so that
// two requests for the same place get the same object.
#include <vector>

#include "base/containers/SmartPtr.h"
#include "framework/interfaces/CommandInterfaces.h"
#include "framework/interfaces/DocumentInterfaces.h"

namespace Quon {
inline constexpr TQuonId kClassContext = 0x80000016;
} // namespace Quon

struct IQuonContextClass : IQuonClassObject {
    static constexpr IID iid = MakeGuid("EEF25971-E039-11D3-80E6-005004AD3C53");
    virtual HRESULT GetContextDescription(IUnknown* view, IQuonContextDescription** description) = 0;

protected:
    ~IQuonContextClass() = default;
};

class QuonContextDescription final : public IQuonContextDescription {
public:
    explicit QuonContextDescription(std::vector<Kel::COMPtr<IUnknown>> chain);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    LONG GetValue() override { return m_value; }
    HRESULT Contains(IUnknown* object) override;
    HRESULT Reserved5() override { return E_NOTIMPL; }

    bool SameChain(const QuonContextDescription& other) const;
    size_t ChainLength() const { return m_chain.size(); }

private:
    ~QuonContextDescription();

    ULONG m_refs = 1;
    std::vector<Kel::COMPtr<IUnknown>> m_chain; // identities
    LONG m_value = -1;
};

class QuonContextClass final : public IQuonContextClass {
public:
    explicit QuonContextClass(IUnknown* owner);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    HRESULT GetClassId(TQuonId* id) override;
    HRESULT GetCategory(const GUID** category) override;
    HRESULT GetClassName(BSTR* name) override;
    HRESULT GetContextDescription(IUnknown* view, IQuonContextDescription** description) override;

private:
    ~QuonContextClass() = default;

    ULONG m_refs = 1;
    Kel::COMPtr<IUnknown> m_owner;
};
