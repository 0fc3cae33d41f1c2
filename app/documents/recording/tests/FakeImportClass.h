/*
 * Stands in for a module's import class, shaped by data alone: the constructor takes the facts,
 * and the COM answers are read back from them. QueryInterface uses the same facts to decide which
 * faces the object admits to. Import notes its arguments in public fields before it succeeds or
 * fails, and a test can change importResult and availability between calls to steer the next
 * answer.
 */
#pragma once
// A module's file-import class as a test registers it: it describes its file type, gives a
// filter and a sort order, and imports one record of known samples (or fails as told). The
// storage-provider variant also answers the provider face and says whether it saves.
#include <string>

#include "app/data/recording/KymarMemData.h"
#include "app/documents/recording/tests/RecordingDocumentFixture.h"
#include "base/files/DocumentStorage.h"
#include "framework/client/ClassObjectT.h"
#include "framework/interfaces/FileFormatInterfaces.h"

namespace recording_test {

struct ImportClassFacts {
    TQuonId classId = 0;
    const GUID* category = &Quon::kFileImportCategory;
    std::u16string extension = u"foreign";
    std::u16string description = u"Foreign recording";
    std::u16string filter;   // empty: the class gives no filter face
    int32_t sortOrder = 50;
    TQuonId formatId = 0x7F010001;
};

class FakeImportClass final
    : public ClassObjectFacts<SingleThreadComObject<IQuonClassObject, IDocFileDescr, IFileImport, IFileImportFilter,
                                                    IStorageProvider>> {
public:
    explicit FakeImportClass(ImportClassFacts facts) : m_facts(std::move(facts)) {}

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // With the default facts both faces are hidden: the filter is empty and the category is
        // the file-import one. The category is compared by address, so an equal GUID stored
        // elsewhere does not bring out the provider face.
        const bool hidden = (riid == IFileImportFilter::iid && m_facts.filter.empty()) ||
                            (riid == IStorageProvider::iid && m_facts.category != &Quon::kStorageProviderCategory);
        // COM asks for a null out pointer beside E_NOINTERFACE, so a caller never sees a stale
        // one.
        if (hidden) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return ClassObjectFacts::QueryInterface(riid, object);
    }

    // IDocFileDescr
    HRESULT GetExtension(IAutoKelString** text) override { return Hand(m_facts.extension, text); }
    HRESULT GetDescription(IAutoKelString** text) override { return Hand(m_facts.description, text); }
    HRESULT GetCapabilities(int32_t* capabilities) override { return *capabilities = 2, S_OK; }
    HRESULT GetFormatClassId(TQuonId* id) override { return *id = m_facts.formatId, S_OK; }
    HRESULT GetScopes(int32_t* scopes) override { return *scopes = 1, S_OK; }

    // IFileImport: one record of 20 samples per channel, first sample 300.
    HRESULT Import(const char16_t* path, IUnknown* data, IUnknown*, ULONG flags) override
    {
        // Noted before the result is looked at, so a test can check the arguments of a failing
        // import too.
        importedPath = path ? path : u"";
        importFlags = flags;
        if (FAILED(importResult))
            return importResult;
        // The cast also gives null for null data, so both a missing and a foreign object end in
        // E_INVALIDARG.
        auto* memData = dynamic_cast<KymarMemData*>(data);
        if (!memData)
            return E_INVALIDARG;
        // The record takes its width from the target: channel 0 runs from 300 to 319, channel 1
        // from 400 to 419.
        memData->AppendSegment(SegmentOf(20, static_cast<size_t>(memData->ChannelCount()), 300, kRecordStart));
        memData->RebuildSegmentInfo();
        // Passes on a success code other than S_OK if the test set one.
        return importResult;
    }

    // IFileImportFilter
    HRESULT GetFilter(IAutoKelString** text) override { return Hand(m_facts.filter, text); }
    HRESULT GetSortOrder(int32_t* order) override { return *order = m_facts.sortOrder, S_OK; }

    // IStorageProvider
    HRESULT ProviderOperation3() override { return E_NOTIMPL; }
    HRESULT ProviderOperation4() override { return E_NOTIMPL; }
    HRESULT ProviderOperation5() override { return E_NOTIMPL; }
    HRESULT QueryAvailability(IUnknown*, ULONG* flags) override { return *flags = availability, S_OK; }
    HRESULT CreateLockBytes(void*, const OLECHAR*, DWORD, DWORD, ILockBytes**) override { return E_NOTIMPL; }
    HRESULT OpenLockBytes(const OLECHAR*, DWORD, DWORD, ILockBytes**) override { return E_NOTIMPL; }

    std::u16string importedPath;
    ULONG importFlags = 0;
    HRESULT importResult = S_OK;
    ULONG availability = 0;

protected:
    TQuonId ClassIdValue() const override { return m_facts.classId; }
    const GUID* CategoryValue() const override { return m_facts.category; }
    // Points into m_facts, so it is good only as long as this object lives.
    const char16_t* NameValue() const override { return m_facts.description.c_str(); }

private:
    static HRESULT Hand(const std::u16string& text, IAutoKelString** out)
    {
        // The local wrapper gives up its reference on return; the AddRef below is the one the
        // caller owns and must release.
        const Kel::String value{std::u16string_view(text)};
        *out = value.Interface();
        (*out)->AddRef();
        return S_OK;
    }

    ImportClassFacts m_facts;
};

} // namespace recording_test
