/*
 * Wraps one acquisition controller as a counted object and passes input changes on to the proxies
 * attached to it. An object built with a null controller acts as a placeholder: it reports no
 * sampling and a rate of 0, and has no descriptor. Proxies enter and leave through AddProxy and
 * RemoveProxy, and PollFrontEnds notifies those on the list at that moment.
 */
#include "app/acquisition_ui/proxy/DravexHardware.h"

#include <algorithm>

#include "app/acquisition_ui/proxy/ProxyTorvel.h"
#include "app/acquisition_ui/proxy/UnitTable.h"
#include "app/data/interfaces/IKymarData.h"
#include "hardware/unit/DXGlobal.h"
#include "hardware/unit/SError.h"
#include "hardware/unit/TriggerSetup.h"

// ---- the unit

namespace {

// The IID the unit objects answer to be found again behind their interface.
constexpr IID kDravexHardwareSelf = MakeGuid("A41E2D7C-6B0F-4E93-8C25-1F7D3B9E6A02");

} // namespace

// Takes ownership of the controller, which the destructor deletes; null is allowed.
DravexHardware::DravexHardware(DataAcquisitionController* controller) : m_controller(controller) {}

DravexHardware::~DravexHardware() { delete m_controller; }

HRESULT DravexHardware::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // This answer adds no reference, unlike the interfaces below. From relies on that and returns
    // a borrowed pointer, valid only while the caller keeps the object alive.
    if (riid == kDravexHardwareSelf) {
        *object = this;
        return S_OK;
    }
    if (riid == IUnknown::iid || riid == IDravexHardware::iid) {
        *object = static_cast<IDravexHardware*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG DravexHardware::Release()
{
    const ULONG left = static_cast<ULONG>(--m_refCount);
    if (left == 0)
        delete this;
    return left;
}

DravexHardware* DravexHardware::From(IUnknown* object)
{
    void* found = nullptr;
    // A foreign object does not know this IID and refuses it, so the cast below is reached only
    // for a DravexHardware.
    if (!object || FAILED(object->QueryInterface(kDravexHardwareSelf, &found)))
        return nullptr;
    return static_cast<DravexHardware*>(found);
}

bool DravexHardware::IsSampling() const { return m_controller && m_controller->SamplingState() != 0; }

HRESULT DravexHardware::IsSampling(VARIANT_BOOL* sampling)
{
    if (!sampling)
        return E_POINTER;
    *sampling = IsSampling() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT DravexHardware::GetTotalSampleRate(double* rate)
{
    if (!rate)
        return E_POINTER;
    *rate = m_controller ? m_controller->Global().GetTotalSampleRate() : 0;
    return S_OK;
}

HRESULT DravexHardware::GetDescriptor(IUnknown** descriptor)
{
    if (!descriptor)
        return E_POINTER;
    *descriptor = nullptr;
    if (!m_controller)
        return E_FAIL;
    Kel::COMPtr<IUnknown> made = GetUnitTable().NewDescriptor(m_controller->Global());
    // Detach below hands the reference to the caller, who must release it.
    if (!made)
        return E_FAIL;
    *descriptor = made.Detach();
    return S_OK;
}

void DravexHardware::AddProxy(ProxyTorvel* proxy)
{
    // A proxy is listed once, so a repeated add does not double its notifications. The list holds
    // plain pointers without references, so a proxy has to be removed before it is destroyed.
    if (std::find(m_proxies.begin(), m_proxies.end(), proxy) == m_proxies.end())
        m_proxies.push_back(proxy);
}

void DravexHardware::RemoveProxy(ProxyTorvel* proxy)
{
    m_proxies.erase(std::remove(m_proxies.begin(), m_proxies.end(), proxy), m_proxies.end());
}

uint32_t DravexHardware::PollFrontEnds()
{
    // While the lock count is at least 1 no input is polled and 0 is returned.
    if (m_lockCount >= 1 || !m_controller)
        return 0;
    DXGlobal& unit = m_controller->Global();
    uint32_t mask = 0;
    try {
        // The mask has one bit per input, so inputs from the 33rd on are left out; shifting by 32
        // would be undefined.
        const int32_t inputs = std::min(unit.GetInputCount(), 32);
        for (int32_t i = 0; i < inputs; ++i) {
            DXInput* input = unit.GetInput(i);
            if (input && input->HasPendingChange())
                mask |= 1u << i;
        }
    } catch (const SError&) {
        // Drops the bits gathered so far, so after an error no proxy is told of a partial result.
        return 0;
    }
    // Works on a copy, because OnInputChanged may lead to AddProxy or RemoveProxy, which would
    // invalidate an iteration over the member. With changes on inputs 0 and 3 the mask is 1 + 8 =
    // 9, and each proxy is called with 0 and then 3.
    const std::vector<ProxyTorvel*> proxies = m_proxies;
    for (ProxyTorvel* proxy : proxies)
        for (int32_t bit = 0; bit < 32; ++bit)
            if (mask & (1u << bit))
                proxy->OnInputChanged(bit);
    return mask;
}

Kel::COMPtr<DravexHardware> GetPlaceholderHardware()
{
    // Made before the first proxy needs it and kept to the end of the process.
    static DravexHardware* placeholder = [] {
        auto* made = new DravexHardware(nullptr);
        // This reference is never given back, so callers releasing theirs cannot bring the count
        // to zero.
        made->AddRef();
        return made;
    }();
    return Kel::COMPtr<DravexHardware>(placeholder);
}
