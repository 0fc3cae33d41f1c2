/*
 * Lets a test derive from FakeComment and override just the calls its case needs, with the rest
 * already refused. Only identity and reference counting work here. The count is there to be
 * checked and does not control the lifetime, so the object can sit on the stack or be a plain
 * member.
 */
#pragma once
// A comment for tests to build their fakes on: every call answers E_NOTIMPL.
#include "app/data/comments/IKymarComment.h"

namespace Kymar::fakes {

// Counts its references but never deletes itself: the test owns it.
class FakeComment : public IKymarComment {
public:
    // Starts at 0, as the test's ownership is not counted; back at 0 after a run means that every
    // reference taken was released.
    int references = 0;

    ~FakeComment() override = default;

    // Success adds a reference the caller must release. Other interfaces get a null pointer and
    // leave the count alone.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IKymarComment::iid ? this : nullptr;
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++references); }
    // Reaching 0 has no effect, so the object can be used again, and it must stay alive until its
    // last user has released it.
    ULONG Release() override { return static_cast<ULONG>(--references); }

    // From here on outputs are left unwritten, so callers must check the result before reading
    // them.
    HRESULT GetInfo(uint32_t*, int32_t*, int32_t*, IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT GetSegmentAndTick(int32_t[2]) override { return E_NOTIMPL; }
    HRESULT GetTick(int32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeId(TQuonId*) override { return E_NOTIMPL; }
    HRESULT GetChannel(int32_t*) override { return E_NOTIMPL; }
    HRESULT Draw(TDC*, TDC*, const CommentDrawContext*, CommentDrawResult*, int32_t) override { return E_NOTIMPL; }
    HRESULT HitTest(TDC*, const CommentDrawContext*, const POINT*, int32_t) override { return E_NOTIMPL; }
    HRESULT ShowPopup(HWND, const CommentDrawContext*, IAutoKelString*, ICommentPopupWindow**, int32_t) override
    {
        return E_NOTIMPL;
    }
    HRESULT Flash(HWND, const CommentDrawContext*, int32_t, int32_t) override { return E_NOTIMPL; }
    HRESULT GetNumber(int32_t*) override { return E_NOTIMPL; }
    HRESULT SetNumber(int32_t) override { return E_NOTIMPL; }
    HRESULT GetPosition(uint32_t*) override { return E_NOTIMPL; }
    HRESULT SetSegment(IAllChan*) override { return E_NOTIMPL; }
    HRESULT GetSegment(IAllChan**) override { return E_NOTIMPL; }
    HRESULT GetAbsoluteTick(int32_t*) override { return E_NOTIMPL; }
    HRESULT SetText(IAutoKelString*) override { return E_NOTIMPL; }
    HRESULT GetFlags(uint32_t*) override { return E_NOTIMPL; }
    HRESULT Read(IBinInStream*) override { return E_NOTIMPL; }
    HRESULT Write(IBinOutStream*) override { return E_NOTIMPL; }
    HRESULT CloneInto(IAllChan*, int32_t, IKymarComment**) override { return E_NOTIMPL; }
    HRESULT IsBefore(IKymarComment*) override { return E_NOTIMPL; }
    HRESULT IsSameAs(IKymarComment*) override { return E_NOTIMPL; }
    HRESULT GetTickInRecord(int32_t*) override { return E_NOTIMPL; }
    HRESULT GetClassId(TQuonId*) override { return E_NOTIMPL; }
    HRESULT GetEventInfo(TQuonId*, COLORREF*, int32_t*) override { return E_NOTIMPL; }
};

} // namespace Kymar::fakes
