#pragma once
// The options of the on-line data selector as a persistent message, so that they are kept
// in a document's settings, sent through the message handlers and recorded in macros; the
// auto-add dialog edits them.
#include "app/documents/recording/DataPadOptionsFace.h"
#include "framework/client/messages/MacroMessages.h"

namespace Kymar {

struct DataPadOptionsTypeId {
    static TQuonId ClassId();
};

class AutoAddDataPadOptions final
    : public PersistentIdMessage<AutoAddDataPadOptions, QuonIdMessage, DataPadOptionsTypeId>,
      public IDataPadOptions {
public:
    static constexpr ULONG kFlags = 0x28;
    static constexpr double kDefaultInterval = 3.0;
    // The interval the dialog accepts, in seconds.
    static constexpr double kMinimumInterval = 0.01;
    static constexpr double kMaximumInterval = 10000.0;

    AutoAddDataPadOptions();
    AutoAddDataPadOptions(const AutoAddDataPadOptions& other)
        : PersistentIdMessage(other), enabled(other.enabled), interval(other.interval)
    {
    }

    // A byte (non-zero: enabled), then the interval as a double; the message part is not
    // in the stream.
    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;
    void Describe(std::ostream& out) const override;

    // The message's faces and IDataPadOptions, on the message's one count.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return QuonIdMessage::AddRef(); }
    ULONG Release() override { return QuonIdMessage::Release(); }
    HRESULT GetAutoAdd(VARIANT_BOOL* on, double* seconds) override;

    bool enabled = false;
    double interval = kDefaultInterval;

private:
    ~AutoAddDataPadOptions() override = default;
};

// The class object (registered with the module's other class objects).
IPersistClassObject* AutoAddDataPadOptionsClass();

} // namespace Kymar
