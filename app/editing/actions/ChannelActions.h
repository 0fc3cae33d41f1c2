#pragma once
// The undoable changes of one channel or of the channel layout: clearing a channel over the
// whole recording, renaming it, and the number of channels the document uses.
#include <cstdint>
#include <vector>

#include "app/data/recording/KymarMemData.h"
#include "app/editing/actions/Action.h"
#include "app/editing/actions/DataActions.h"
#include "app/data/interfaces/ICalculation.h"
#include "base/containers/SmartPtr.h"
#include "framework/client/messages/DocumentMessages.h"
#include "framework/client/messages/Selection.h"

namespace Kymar {

class ClearChannel final : public Action {
public:
    // The channel is the first selected one of the document's selection.
    explicit ClearChannel(DKymarDocument* document);

    bool DoAction(bool* changed) override;
    bool UndoAction(bool* changed) override;
    int Flags() override { return 0; }
    Kel::String Name() override;
    HRESULT GetDescription(LONG reserved, IAutoKelString** text) override;
    int32_t Channel() const { return m_channel; }

protected:
    uint16_t Kind() const override { return kClearChannelKind; }

private:
    void Refresh();

    Kel::COMPtr<IAutoKymarSelection> m_selection;
    int32_t m_channel = -1;
    std::vector<KymarMemData::BlockWithComments> m_kept;
    // Each segment's length, flags and changed channels as they were: a segment left without
    // blocks is written as an empty record, and rebuilding the segment information works the
    // changed channels out afresh; the blocks coming back must find them as they were.
    struct Shape {
        uint32_t length;
        uint32_t flags;
        uint32_t changedChannels;
    };
    std::vector<Shape> m_shapes;
    Kel::String m_startText;
    Kel::String m_endText;
    int32_t m_startTick = 0;
    int32_t m_startRecord = 0;
    int32_t m_endTick = 0;
    int32_t m_endRecord = 0;
};

class SetChannelName final : public Action {
public:
    SetChannelName(DKymarDocument* document, int32_t channel, const Kel::String& name);

    bool DoAction(bool* changed) override;
    bool UndoAction(bool* changed) override;
    Kel::String Describe() override;
    int Flags() override { return 0x203; }
    Kel::String Name() override;
    HRESULT GetDescription(LONG reserved, IAutoKelString** text) override;

protected:
    uint16_t Kind() const override { return kSetChannelNameKind; }

private:
    // The unit's settings first (they refuse a channel they do not have), then the recording.
    void Apply(const Kel::String& name, bool keepPrevious);

    Kel::String m_newName;
    Kel::String m_oldName;
    int32_t m_channel;
};

// A channel's units conversion over whole records, from the record of the start segment
// to the record of the end segment.
class SetUserUnitsInData final : public Action {
public:
    SetUserUnitsInData(DKymarDocument* document, IUnknown* conversion, int32_t channel, int32_t startSegment,
                       int32_t endSegment);

    bool DoAction(bool* changed) override;
    bool UndoAction(bool* changed) override;
    Kel::String Describe() override;
    int Flags() override { return 0x203; }
    Kel::String Name() override;
    HRESULT GetDescription(LONG reserved, IAutoKelString** text) override;

protected:
    uint16_t Kind() const override { return kSetUserUnitsInDataKind; }

private:
    int32_t m_channel;
    int32_t m_firstSegment = 0;
    int32_t m_lastSegment = 0;
    Kel::COMPtr<IUnknown> m_conversion;
    std::vector<UnitsRun> m_newRuns;
    std::vector<UnitsRun> m_oldRuns;
    // The records as they were: the runs going back work out the changed channels their
    // own way.
    SegmentShapes m_before;
};

// A channel's calculation set, changed or removed by a calculation message; undone by the
// message stored for the channel before, or by removing what it made.
class ChannelCalcAction final : public Action {
public:
    ChannelCalcAction(DKymarDocument* document, ISetChanCalcMsg* message);

    bool DoAction(bool* changed) override;
    bool UndoAction(bool* changed) override;
    int Flags() override { return 0x207; }
    Kel::String Name() override;
    HRESULT GetDescription(LONG reserved, IAutoKelString** text) override;

protected:
    uint16_t Kind() const override { return kChannelCalcActionKind; }

private:
    // 0 when the calculation was set; remember stores it with the document's settings.
    HRESULT Apply(ISetChanCalcMsg* message, bool remember);
    HRESULT SetCalculation(TQuonId classId, IPersistObject* settings);
    void Raise27();

    IKymarSetCalcData* m_calcData = nullptr; // the recording's face, not counted
    Kel::COMPtr<ISetChanCalcMsg> m_newMessage;
    Kel::COMPtr<ISetChanCalcMsg> m_oldMessage;
    int32_t m_channel = -1;
    ICalculation* m_calculation = nullptr; // not counted
    bool m_replaced = false;
};

class SetNumDisplayChannels final : public Action {
public:
    SetNumDisplayChannels(DKymarDocument* document, int32_t count);

    bool DoAction(bool* changed) override;
    bool UndoAction(bool* changed) override;
    Kel::String Describe() override;
    int Flags() override { return 0x206; }
    Kel::String Name() override;
    HRESULT GetDescription(LONG reserved, IAutoKelString** text) override;

protected:
    uint16_t Kind() const override { return kSetNumDisplayChannelsKind; }

private:
    void Apply(int32_t count);

    int32_t m_newCount;
    int32_t m_oldCount;
};

} // namespace Kymar
