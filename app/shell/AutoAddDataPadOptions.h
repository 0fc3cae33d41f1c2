#pragma once
// The two settings of adding to the Data Pad repeatedly while sampling, as a persistent
// framework message: kept in a document's settings under its own id, sent through the
// handlers and recorded in macros. Its stream form is its own two fields alone.
#include "framework/client/messages/QuonIdMessage.h"

class AutoAddDataPadOptions final : public QuonIdMessage {
public:
    static constexpr ULONG kMessageFlags = 0x28;
    static constexpr double kDefaultInterval = 3.0;
    // The interval the dialog accepts, in seconds.
    static constexpr double kMinimumInterval = 0.01;
    static constexpr double kMaximumInterval = 10000.0;

    AutoAddDataPadOptions();
    AutoAddDataPadOptions(const AutoAddDataPadOptions& other) = default;

    // The message id, which is also the class id: number 11 of the options family.
    static TQuonId StaticClassId();

    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;
    void Describe(std::ostream& out) const override;
    QuonIdMessage* CreateCopy() const override;
    TQuonId GetClassId() const override { return StaticClassId(); }

    bool autoAdd = false;
    double selectionInterval = kDefaultInterval;

private:
    ~AutoAddDataPadOptions() override = default;
};

// The class object (registered with the module's other class objects).
IPersistClassObject* AutoAddDataPadOptionsClass();
