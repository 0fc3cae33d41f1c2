#pragma once
// A subject whose observers live in the framework's event map, keyed by the subject's
// own ISubject pointer. The IUnknown is supplied by the final class.
#include "framework/interfaces/QuonLib.h"

class QuonSubject : public ISubject {
public:
    QuonSubject() = default;
    virtual ~QuonSubject();
    QuonSubject(const QuonSubject&) = delete;
    QuonSubject& operator=(const QuonSubject&) = delete;

    HRESULT NotifyObservers(TQuonId eventId, void* eventData) override;
    HRESULT AttachObserver(IObserver* observer) override;
    HRESULT DetachObserver(IObserver* observer) override;
    HRESULT RegisterEvent(IObserver* observer, TQuonId eventId, ULONG cookie) override;
};
