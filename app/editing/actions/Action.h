#pragma once
// The base of the document's undoable actions, their class identifiers and the document
// events they raise.
#include <cstdint>

#include "app/editing/Executor.h"
#include "base/string/KelString.h"

struct ICalculation;
struct IKymarComment;

namespace Kymar {

class DKymarDocument;

// The identifier of an action class: the action family's dynamic id << 16 | kind.
TQuonId ActionClassId(uint16_t kind);

// The kinds of the action classes.
enum ActionKindNumber : uint16_t {
    kClearDataSelectionKind = 0,
    kAppendDataFileKind = 1,
    kAppendDataKind = 2,
    kPasteDataKind = 3,
    kCutDataKind = 4,
    kClearChannelKind = 5,
    kSetUserUnitsInDataKind = 6,
    kAddCommentKind = 7,
    kAddCommentsKind = 8,
    kDeleteCommentsKind = 9,
    kSetCommentTextKind = 10,
    kSetChannelNameKind = 11,
    kSetNumDisplayChannelsKind = 12,
    kSamplingKind = 13,
    kChannelCalcActionKind = 14,
};

// The events of the document that actions raise, each id computed once.
TQuonId KymarDocEventId3();
TQuonId KymarDocEventId6();
TQuonId KymarDocEventId9();
TQuonId KymarDocEventId10();
TQuonId KymarDocEventId11();
TQuonId KymarDocEventId13();
TQuonId KymarDocEventId14();
TQuonId KymarDocEventId15();
TQuonId KymarDocEventId16();
TQuonId KymarDocEventId17();
TQuonId KymarDocEventId18();
TQuonId KymarDocEventId19();
TQuonId KymarDocEventId20();
TQuonId KymarDocEventId21();
TQuonId KymarDocEventId22();
TQuonId KymarDocEventId27();

// How a comment event came about.
enum EventMode : int32_t { kFirstRun = 0, kUndoing = 1, kRedoing = 2 };

// The data of event 9: a comment's text is about to change.
struct CommentTextEventData {
    IKymarComment* comment = nullptr;
    IAutoKelString* text = nullptr;
    int32_t mode = kFirstRun;
};

// The data of events 13 to 16: a range of the recording removed or put back, and whether
// the record went on past its end.
struct DataRangeEventData {
    uint32_t start = 0;
    uint32_t end = 0;
    int32_t split = 0;
};

// The data of events 17 and 18: segments inserted at a position.
struct SegmentsEventData {
    uint32_t position = 0;
    int32_t count = 0;
};

// The data of events 3 and 19 to 22: a channel, or the number of channels.
struct ChannelEventData {
    int32_t channel = 0;
};

// The data of event 6: the channel, the calculation worked on, and whether one was made or
// removed (0x80000000) rather than given new settings.
struct CalculationEventData {
    int32_t channel = 0;
    ICalculation* calculation = nullptr;
    uint32_t flags = 0;
};

class Action : public SimpleUnknownImp1<IAction> {
public:
    HRESULT Do(VARIANT_BOOL* changed) override;
    HRESULT Undo(VARIANT_BOOL* changed) override;
    HRESULT GetName(IAutoKelString** name) override;
    HRESULT GetDescription(LONG reserved, IAutoKelString** text) override;
    HRESULT GetFlags(LONG* flags) override;
    HRESULT GetActionId(TQuonId* id) override;

    // Performs the action, the first time or again; false: declined.
    virtual bool DoAction(bool* changed) = 0;
    virtual bool UndoAction(bool* changed) = 0;
    // One line from the string table.
    virtual Kel::String Describe() { return Name(); }
    virtual int Flags() = 0;
    virtual Kel::String Name() = 0;

protected:
    explicit Action(DKymarDocument* document) : m_document(document) {}
    virtual uint16_t Kind() const = 0;
    // The document's event with its data.
    void Raise(TQuonId eventId, void* data);

    DKymarDocument* m_document; // not counted: the document outlives its history
};

// A text of the editing actions' string table.
Kel::String ActionText(UINT id);

} // namespace Kymar
