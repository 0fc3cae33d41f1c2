/*
 * Lets the automation objects run against plain in-memory objects: the manager makes or opens
 * documents, each document brings a recording, a selection and, on request, a Data Pad, and the
 * application supplies a counted object and a message pump. A call goes from an automation object
 * to the manager for a document and then to that document, which notes the arguments in public
 * fields for the test to read. Other public fields are set beforehand and steer the answers. A
 * document holds its wrapper and the wrapper is bound back to it, so the document must undo the
 * binding before it goes.
 */
#pragma once
// A document manager, application, documents, selection and Data Pad for the automation
// tests; each records what the automation objects asked of it.
#include <functional>
#include <memory>
#include <vector>

#include "app/documents/automation/AutomationFaces.h"
#include "app/documents/automation/testing/FakeSelection.h"
#include "app/documents/clipboard/tests/ClipboardTestSupport.h"
#include "app/documents/recording/KymarDocument.h"

namespace automation_test {

using Kel::COMPtr;
using Kel::String;

class FakeDataPad final : public Kel::DataPadFace {
public:
    HRESULT RecalculateColumn(int32_t column) override { return recalculated.push_back(column), S_OK; }
    // Both outputs are filled whichever kind the cell is; the result alone tells the caller which
    // to use, S_FALSE for text and S_OK for the number.
    HRESULT TopValue(int32_t, String& text, double& number) override
    {
        text = String(u"high");
        number = 2.5;
        return textCell ? S_FALSE : S_OK;
    }
    HRESULT ColumnFunctionName(int32_t, String& name) override { return name = String(u"Mean"), S_OK; }
    HRESULT ColumnUnit(int32_t, String& unit) override { return unit = String(u"mV"), S_OK; }
    // The added 10 keeps a channel from being mistaken for its column: a script's column 3 arrives
    // here as 2 and gives channel 12.
    HRESULT ColumnChannel(int32_t column, int32_t& channel) override { return channel = column + 10, S_OK; }
    // Notes the range before failing, so a test can check how an item name was parsed although no
    // data object comes back.
    HRESULT RangeDataObject(const DataPadRange& range, REFIID, void** object) override
    {
        asked = range;
        *object = nullptr;
        return E_FAIL;
    }
    bool textCell = false;
    std::vector<int32_t> recalculated;
    DataPadRange asked;
};

class FakeDocManager;

class FakeDocument final : public Kel::AutomationDocument {
public:
    // Passing false gives a selection without the range face, for the tests of calls that need it.
    explicit FakeDocument(bool offersRange = true) : data(3000, 0), selection(new FakeSelection(offersRange))
    {
        selection->Release(); // the pointer holds it
        data.path = u"/data/run.kelkym";
    }

    // The document closes: it unbinds its wrapper first, as the document class does.
    ~FakeDocument() override { Detach(); }
    // Binding to null makes the wrapper forget this document before its memory goes; the reference
    // is dropped after that. Without a wrapper, or on a second call, nothing happens.
    void Detach()
    {
        COMPtr<Kymar::IKymarDocumentBinding> binding;
        if (wrapper && SUCCEEDED(wrapper->QueryInterface(Kymar::IKymarDocumentBinding::iid, binding.ClearForOutputVoid())))
            binding->BindDocument(nullptr);
        wrapper.Reset();
    }
    Kymar::DKymarDocument* Token() { return static_cast<Kymar::DKymarDocument*>(static_cast<void*>(this)); }

    // Keeps a reference first, so that Detach can reach the wrapper later, then binds it to this
    // document. An object without the binding interface is kept but stays unbound.
    void AttachWrapper(IUnknown* made) override
    {
        ++attaches;
        wrapper = made;
        COMPtr<Kymar::IKymarDocumentBinding> binding;
        if (SUCCEEDED(made->QueryInterface(Kymar::IKymarDocumentBinding::iid, binding.ClearForOutputVoid())))
            binding->BindDocument(Token());
    }
    HRESULT GetTitle(BSTR* text) override { return *text = SysAllocString(u"run"), S_OK; }
    HRESULT GetPath(BSTR* text) override { return *text = SysAllocString(data.path.c_str()), S_OK; }
    bool IsDirty() override { return dirty; }
    HRESULT Activate() override
    {
        ++activations;
        return S_OK;
    }
    void SetDiscarded() override { discarded = true; }
    HRESULT Print(bool) override { return E_FAIL; }
    HRESULT Save() override { return S_OK; }
    std::vector<Kel::SaveFormat> SaveFormats() override
    {
        // Each entry is an extension, its flags and its id. The tests rely on csv having 0x8 and
        // txt not having it: saving as csv asks for options, saving as txt does not.
        return {{String(u"kelkym"), 0x8, 1}, {String(u"txt"), 0x0, 2}, {String(u"csv"), 0x8, 3}};
    }
    HRESULT SaveAs(const String& path, int32_t kind, uint32_t flags, const Kel::SaveFormat* format) override
    {
        // A null format is recorded as id 0, which none of the formats above uses.
        saved = {path, kind, flags, format ? format->id : 0};
        return S_OK;
    }
    HRESULT AddComment(int32_t channel, int32_t position, const String& text) override
    {
        comments.push_back({channel, position, text});
        return S_OK;
    }
    HRESULT PlayMacro(const String&, int32_t) override { return S_OK; }
    HRESULT Sample(double) override { return sampling = true, S_OK; }
    HRESULT StopSampling() override { return sampling = false, S_OK; }
    bool IsSampling() override { return sampling; }
    HRESULT AddToDataPad() override { return S_OK; }
    // The vector holds a reference to each message, so a test can open it after the sender has let
    // go.
    HRESULT SendDocumentMessage(IMessage* message) override { return messages.emplace_back(message), S_OK; }
    Kymar::KymarMemData& Recording() override { return *data.recording; }
    int32_t NumChannels() override { return 2; }
    int32_t NumChannelsInUse() override { return channelsInUse; }
    // The caller receives a reference of its own and must release it.
    HRESULT GetSelection(IAutoKymarSelection** out) override
    {
        *out = selection.get();
        (*out)->AddRef();
        return S_OK;
    }
    bool AppendFile(const String&) override { return false; }
    HRESULT LoadSettingsFromFile(const String&) override { return S_OK; }
    HRESULT SetChannelName(int32_t, const String&) override { return S_OK; }
    HRESULT AddCommentAtSelection(const String&, int32_t) override { return S_OK; }
    bool HasDataPad() override { return pad != nullptr; }
    // Makes the pad at most once, and then only if the caller allows it and padCanBeMade is set;
    // otherwise the answer is null. An existing pad is returned whatever the arguments.
    Kel::DataPadFace* DataPad(bool make) override
    {
        if (!pad && make && padCanBeMade)
            pad = std::make_unique<FakeDataPad>();
        return pad.get();
    }
    Kymar::ClipboardDocument& Clipboard() override { return data; }
    IUnknown* RecordingWindowView() override { return nullptr; }

    struct Comment {
        int32_t channel;
        int32_t position;
        String text;
    };
    struct SavedAs {
        String path;
        int32_t kind = 0;
        uint32_t flags = 0;
        int32_t format = 0;
    };

    clipboard_test::FakeDocument data;
    COMPtr<FakeSelection> selection;
    // This reference keeps the wrapper alive until Detach.
    COMPtr<IUnknown> wrapper;
    std::unique_ptr<FakeDataPad> pad;
    bool padCanBeMade = true;
    bool dirty = false;
    bool discarded = false;
    bool sampling = false;
    int32_t channelsInUse = 2;
    int attaches = 0;
    int activations = 0;
    SavedAs saved;
    std::vector<Comment> comments;
    std::vector<COMPtr<IMessage>> messages;
};

class CountedUnknown final : public ComObject<IUnknown> {
public:
    // Release returns the count that remains, which is the count before the AddRef, so the probe
    // leaves no trace.
    ULONG Count()
    {
        AddRef();
        return Release();
    }
};

class FakeApplication final : public Kel::AutomationApplication {
public:
    // The pointer adds its own reference to the one from creation; releasing the latter leaves a
    // count of 1.
    FakeApplication() : counted(new CountedUnknown) { counted->Release(); }

    IUnknown* CountedFace() override { return counted.get(); }
    Kel::IKelKymarApplication* AutomationObject() override { return automation; }
    HWND MainWindow() override { return main; }
    bool IsVisible() override { return true; }
    void PumpWaitingMessages() override
    {
        // Counted before the callback, so onPump sees 1 during the first pump. The callback may
        // destroy a document that a wrapper is waiting on.
        ++pumps;
        if (onPump)
            onPump();
    }
    // Each question uses up one block: starting from 3 it answers true three times, then false.
    // The counter keeps falling below zero, so set it afresh before each macro.
    bool MacroPlayerInBlock() override { return macroBlocks-- > 0; }
    bool MacroPlayerStepFailed() override { return macroFailed; }

    COMPtr<CountedUnknown> counted;
    Kel::IKelKymarApplication* automation = nullptr;
    HWND main = nullptr;
    std::function<void()> onPump;
    int pumps = 0;
    int macroBlocks = 0;
    bool macroFailed = false;
};

class FakeDocManager final : public Kel::AutomationDocManager {
public:
    Kel::AutomationApplication* Application() override { return application; }
    Kel::AutomationDocument* CreateNewDocument(uint32_t flags) override
    {
        // Recorded before the refusal below, so a request that yields no document is noted as
        // well.
        createFlags.push_back(flags);
        if (!canCreate)
            return nullptr;
        documents.push_back(std::make_unique<FakeDocument>());
        return documents.back().get();
    }
    bool MatchTemplateByPath(const String&, uint32_t& flags) override
    {
        flags = templateFlags;
        return hasTemplate;
    }
    // Unlike CreateNewDocument this ignores canCreate.
    Kel::AutomationDocument* CreateDocument(const String& path, uint32_t flags) override
    {
        opened.push_back({path, flags});
        documents.push_back(std::make_unique<FakeDocument>());
        return documents.back().get();
    }
    bool CloseDocumentOf(Kel::AutomationDocument& document) override
    {
        // The document is noted but not destroyed, so a test can still look at its fields
        // afterwards.
        closed.push_back(&document);
        return true;
    }
    Kel::AutomationDocument* FaceOf(Kymar::DKymarDocument* document) override
    {
        return static_cast<FakeDocument*>(static_cast<void*>(document));
    }
    void MarkAllDiscarded() override { ++discardAll; }
    HRESULT ActiveDocumentAutomation(IDispatch** document) override
    {
        *document = nullptr;
        return E_FAIL;
    }

    Kel::AutomationApplication* application = nullptr;
    // Held by pointer, so the addresses handed out stay valid when the vector grows.
    std::vector<std::unique_ptr<FakeDocument>> documents;
    std::vector<uint32_t> createFlags;
    std::vector<Kel::AutomationDocument*> closed;
    std::vector<std::pair<String, uint32_t>> opened;
    bool canCreate = true;
    bool hasTemplate = true;
    uint32_t templateFlags = 0;
    int discardAll = 0;
};

} // namespace automation_test
