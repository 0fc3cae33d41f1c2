#pragma once
// The undoable changes of one channel or of the channel layout: clearing a channel over the
// whole recording, renaming it, and the number of channels the document uses.
#include <cstdint>
#include <utility>
#include <vector>

#include "app/data/recording/KymarMemData.h"
#include "app/editing/actions/Action.h"
#include "base/containers/SmartPtr.h"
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
    // Each segment's length and flags as they were: a segment left without blocks is
    // written as an empty record, which changes them until the blocks come back.
    std::vector<std::pair<uint32_t, uint32_t>> m_shapes;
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
