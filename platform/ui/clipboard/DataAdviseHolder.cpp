/*
 * Keeps a list of sinks with the format and flags each was advised with, and passes data changes
 * on to them. Advise stores an entry and numbers it, SendOnDataChange walks a copy of the list,
 * and both go through Tell, which asks the data object for the sink's format and releases the
 * medium afterwards. The list owns one reference per sink, given back by Unadvise or by the
 * destructor.
 */
#include "platform/ui/clipboard/Clipboard.h"

#include <new>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/ole/RunningObjectTable.h"

namespace {

struct Advice {
    DWORD connection = 0;
    FORMATETC format;
    DWORD advf = 0;
    IAdviseSink* sink = nullptr; // one reference
};

class DataAdviseHolder final : public ComObject<IDataAdviseHolder> {
public:
    HRESULT Advise(IDataObject* dataObject, FORMATETC* format, DWORD advf, IAdviseSink* sink,
                   DWORD* connection) override
    {
        if (connection)
            *connection = 0;
        if (!format || !sink || !connection)
            return E_INVALIDARG;
        Advice advice;
        // Numbers start at 1 and are not reused after Unadvise, so the 0 stored on failure names
        // no connection.
        advice.connection = ++m_lastConnection;
        advice.format = *format;
        advice.format.ptd = nullptr; // no target device is kept
        advice.advf = advf;
        advice.sink = sink;
        try {
            m_advices.push_back(advice);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // The reference is taken only once the entry is stored, so running out of memory leaves
        // nothing to undo.
        sink->AddRef();
        *connection = advice.connection;
        if ((advf & ADVF_PRIMEFIRST) && dataObject) {
            Tell(advice, dataObject);
            if (advf & ADVF_ONLYONCE)
                Unadvise(advice.connection);
        }
        return S_OK;
    }

    HRESULT Unadvise(DWORD connection) override
    {
        for (auto it = m_advices.begin(); it != m_advices.end(); ++it) {
            if (it->connection != connection)
                continue;
            // The pointer is copied out because erase destroys the entry. Release comes last, when
            // the list no longer names a sink that may now be destroyed.
            IAdviseSink* sink = it->sink;
            m_advices.erase(it);
            sink->Release();
            return S_OK;
        }
        return OLE_E_NOCONNECTION;
    }

    // Nothing in the program lists the sinks of a data object.
    HRESULT EnumAdvise(IEnumSTATDATA** enumerator) override
    {
        if (enumerator)
            *enumerator = nullptr;
        return E_NOTIMPL;
    }

    HRESULT SendOnDataChange(IDataObject* dataObject, DWORD, DWORD) override
    {
        // A sink may unadvise while it is told: the list is walked as it was.
        std::vector<Advice> told;
        try {
            told = m_advices;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // A second reference per sink lasts for the whole walk, so a sink that is unadvised
        // meanwhile stays valid until its turn has passed.
        for (const Advice& advice : told)
            advice.sink->AddRef();
        for (const Advice& advice : told) {
            // Looked up in the live list, not the copy: a sink told earlier may have unadvised
            // this one.
            if (Advised(advice.connection)) {
                Tell(advice, dataObject);
                if (advice.advf & ADVF_ONLYONCE)
                    Unadvise(advice.connection);
            }
            advice.sink->Release();
        }
        return S_OK;
    }

private:
    ~DataAdviseHolder() override
    {
        for (Advice& advice : m_advices)
            advice.sink->Release();
    }

    bool Advised(DWORD connection) const
    {
        for (const Advice& advice : m_advices)
            if (advice.connection == connection)
                return true;
        return false;
    }

    // A failed GetData also ends in the empty medium, so the sink still learns of the change.
    static void Tell(const Advice& advice, IDataObject* dataObject)
    {
        FORMATETC format = advice.format;
        STGMEDIUM medium;
        if (!(advice.advf & ADVF_NODATA) && dataObject && SUCCEEDED(dataObject->GetData(&format, &medium))) {
            advice.sink->OnDataChange(&format, &medium);
            ReleaseStgMedium(&medium);
            return;
        }
        STGMEDIUM none;
        advice.sink->OnDataChange(&format, &none);
    }

    std::vector<Advice> m_advices;
    DWORD m_lastConnection = 0;
};

} // namespace

HRESULT CreateDataAdviseHolder(IDataAdviseHolder** holder)
{
    if (!holder)
        return E_POINTER;
    *holder = new (std::nothrow) DataAdviseHolder;
    return *holder ? S_OK : E_OUTOFMEMORY;
}
