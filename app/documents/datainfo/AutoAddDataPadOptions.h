#pragma once
// The options of the on-line data selector as a persistent message, so that they are kept
// in a document's settings, sent through the message handlers and recorded in macros.
#include "app/documents/recording/DataPadOptionsFace.h"
#include "framework/client/messages/MacroMessages.h"

namespace Kymar {

struct DataPadOptionsTypeId {
    static TQuonId ClassId();
};

class AutoAddDataPadOptions : public PersistentIdMessage<AutoAddDataPadOptions, QuonIdMessage, DataPadOptionsTypeId>,
                              public IDataPadOptions {
public:
    static constexpr ULONG kFlags = 0x28;
    static constexpr double kDefaultInterval = 3.0;

    AutoAddDataPadOptions();
    AutoAddDataPadOptions(const AutoAddDataPadOptions& other)
        : PersistentIdMessage(other), enabled(other.enabled), interval(other.interval)
    {
    }

    // A byte (non-zero: enabled), then the interval as a double; the message part is not
    // in the stream.
    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;

    // The message's faces and IDataPadOptions, on the message's one count.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return QuonIdMessage::AddRef(); }
    ULONG Release() override { return QuonIdMessage::Release(); }
    HRESULT GetAutoAdd(VARIANT_BOOL* on, double* seconds) override;

    bool enabled = false;
    double interval = kDefaultInterval;
};

} // namespace Kymar
