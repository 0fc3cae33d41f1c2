#pragma once
// The conditions of the host's macro blocks and pauses: a block played n times or once, a
// block repeated while the selection stays in its record or inside the starting selection,
// a block played once per record, and the pause that lasts while the unit samples. They
// see the recording document only through IBlockDocument, which the layers above make.
#include <cstdint>
#include <functional>

#include "app/data/interfaces/IKymarData.h"
#include "app/macros/interfaces/MacroInterfaces.h"
#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/client/messages/Selection.h"

namespace Kymar {

// The recording document as the block conditions and the selection steppers see it.
struct IBlockDocument : IUnknown {
    static constexpr IID iid = MakeGuid("0C7E5B21-6D4A-4F38-9A1E-2B7C9D4E5F60");
    // Neither is counted: the document holds both while it is held.
    virtual IKymarData2* DataModel() = 0;
    virtual IAutoKymarSelection* CurrentSelection() = 0;
    virtual LONG ChannelCount() = 0;
    // Makes the selection the document's and announces it.
    virtual HRESULT SetSelection(IAutoKymarSelection* selection) = 0;

protected:
    ~IBlockDocument() = default;
};

// The document's selection range; kNoPosition twice when nothing is selected.
void SelectionRange(IBlockDocument& document, uint32_t& start, uint32_t& end);
// Makes [start, end] the document's selection on every channel with the default extent.
HRESULT SelectOnEveryChannel(IBlockDocument& document, uint32_t start, uint32_t end);

// The count and the ShouldContinue that every block condition shares; the count starts at 0.
class BlockCondition : public IMacroBlockTerminationCondition {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;
    HRESULT ShouldContinue(int32_t pass, VARIANT_BOOL* more) override;

protected:
    BlockCondition() = default;

private:
    ULONG m_refs = 0;
};

// n passes; 0 plays nothing.
class RepeatNTermination final : public BlockCondition {
public:
    explicit RepeatNTermination(uint32_t passes) : m_remaining(passes) {}
    HRESULT ShouldRepeat(int32_t pass, VARIANT_BOOL* more) override;

private:
    uint32_t m_remaining;
};

// Exactly one pass.
class PlayOnce final : public BlockCondition {
public:
    HRESULT ShouldRepeat(int32_t pass, VARIANT_BOOL* more) override;
};

// Repeats while the selection stays in the record where it was at the opening; at the end
// the selection is a cursor at that record's end.
class RepeatWhileSelectionInContinuation final : public BlockCondition {
public:
    explicit RepeatWhileSelectionInContinuation(IBlockDocument* document);
    HRESULT ShouldRepeat(int32_t pass, VARIANT_BOOL* more) override;
    HRESULT ShouldContinue(int32_t pass, VARIANT_BOOL* more) override;

private:
    Kel::COMPtr<IBlockDocument> m_document;
    int32_t m_startRecord = -1;
    int32_t m_endRecord = -1;
    uint32_t m_recordEnd = kNoPosition;
};

// Collapses the selection to a cursor at its start, then repeats while the selection stays
// inside the starting one; at the end the selection is a cursor at its end.
class RepeatWithinSelectionContinuation final : public BlockCondition {
public:
    explicit RepeatWithinSelectionContinuation(IBlockDocument* document);
    HRESULT ShouldRepeat(int32_t pass, VARIANT_BOOL* more) override;
    HRESULT ShouldContinue(int32_t pass, VARIANT_BOOL* more) override;

private:
    Kel::COMPtr<IBlockDocument> m_document;
    uint32_t m_initialStart = kNoPosition;
    uint32_t m_initialEnd = kNoPosition;
};

// The base of the conditions that move the selection through the recording: the document,
// its data model, the segment count when made, and the range of the current step.
class RepeatSelect : public BlockCondition {
public:
    // The record's length in ticks; 0 when there is no such record.
    int32_t GetRecordLength(int32_t record) const;

protected:
    explicit RepeatSelect(IBlockDocument* document);

    // Makes [m_start, m_end] the document's selection on every channel.
    void SelectCurrent();

    Kel::COMPtr<IBlockDocument> m_document;
    Kel::COMPtr<IKymarData2> m_data;
    int32_t m_segments = 0;
    uint32_t m_start = 0;
    uint32_t m_end = 0;
};

// One pass per record, first to last, each record selected whole.
class RepeatSelectContinuation final : public RepeatSelect {
public:
    explicit RepeatSelectContinuation(IBlockDocument* document) : RepeatSelect(document) {}
    HRESULT ShouldRepeat(int32_t pass, VARIANT_BOOL* more) override;

private:
    bool SelectRecordOf(uint32_t segment);
};

// Whether the unit samples now; a failure counts as not sampling.
using SamplingQuery = std::function<HRESULT(bool* sampling)>;

// The pause of a macro while the unit samples: it ends when the unit tells that sampling
// stopped, or when a look at the unit on a tick finds it not sampling, whichever is first.
class MacroPlayerRestarter final : public IMacroPlayerPauseCondition, public IObserver {
public:
    // With one reference; observes the subject (if any) until Detach.
    static MacroPlayerRestarter* Create(SamplingQuery sampling, ISubject* unitSubject, IMacroPlayer* player,
                                        const Kel::String& description);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    // IMacroPlayerPauseCondition
    HRESULT GetFlags(int32_t* flags) override;
    HRESULT GetDescription(Kel::String* text) override;
    HRESULT Detach() override;
    int32_t IsPaused() override;

    // IObserver
    HRESULT RegisterEvents(ISubject* subject) override;
    HRESULT Notify(ISubject* subject, TQuonId eventId, ULONG cookie, void* data) override;

private:
    MacroPlayerRestarter(SamplingQuery sampling, IMacroPlayer* player, const Kel::String& description);
    ~MacroPlayerRestarter();

    bool Sampling() const;

    ULONG m_refs = 1;
    SamplingQuery m_sampling;
    IMacroPlayer* m_player; // not counted: it lives for the process
    Kel::String m_description;
    Kel::COMPtr<ISubject> m_subject;
    bool m_ended = false;
};

} // namespace Kymar
