#pragma once
// The undoable changes of a recording's comments: add one, add several, delete, and change
// a comment's text.
#include <cstdint>

#include "app/editing/actions/Action.h"
#include "base/containers/PointerArray.h"
#include "base/containers/SmartPtr.h"

namespace Kymar {

class AddComment final : public Action {
public:
    // The position is clamped to the recording's last tick; flags are not used: the comment
    // always gets the flags of a comment of the user's.
    AddComment(DKymarDocument* document, int32_t channel, const Kel::String& text, uint32_t position,
               TQuonId attribute, uint32_t flags);

    bool DoAction(bool* changed) override;
    bool UndoAction(bool* changed) override;
    Kel::String Describe() override;
    int Flags() override { return 0x101; }
    Kel::String Name() override;
    HRESULT GetDescription(LONG reserved, IAutoKelString** text) override;

    uint32_t Position() const { return m_position; }
    IKymarComment* Comment() const { return m_comment.get(); }

protected:
    uint16_t Kind() const override { return kAddCommentKind; }

private:
    int32_t m_channel;
    Kel::String m_text;
    uint32_t m_position;
    Kel::COMPtr<IKymarComment> m_comment;
    TQuonId m_attribute;
};

// Comments made by the caller, added as a batch; the array is the action's.
class AddComments final : public Action {
public:
    AddComments(DKymarDocument* document, InterfaceArray<IKymarComment>* comments);
    ~AddComments() override;

    bool DoAction(bool* changed) override;
    bool UndoAction(bool* changed) override;
    Kel::String Describe() override;
    int Flags() override { return 0x101; }
    Kel::String Name() override;
    HRESULT GetDescription(LONG reserved, IAutoKelString** text) override;

protected:
    uint16_t Kind() const override { return kAddCommentsKind; }

private:
    InterfaceArray<IKymarComment>* m_comments;
    bool m_firstRun = true;
};

class DeleteComments final : public Action {
public:
    DeleteComments(DKymarDocument* document, InterfaceArray<IKymarComment>* comments);
    ~DeleteComments() override;

    bool DoAction(bool* changed) override;
    bool UndoAction(bool* changed) override;
    Kel::String Describe() override;
    int Flags() override { return 0x001; }
    Kel::String Name() override;
    HRESULT GetDescription(LONG reserved, IAutoKelString** text) override;

protected:
    uint16_t Kind() const override { return kDeleteCommentsKind; }

private:
    InterfaceArray<IKymarComment>* m_comments;
    bool m_firstRun = true;
};

class SetCommentTextAction final : public Action {
public:
    SetCommentTextAction(DKymarDocument* document, IKymarComment* comment, const Kel::String& text);

    bool DoAction(bool* changed) override;
    bool UndoAction(bool* changed) override;
    Kel::String Describe() override;
    int Flags() override { return 0x201; }
    Kel::String Name() override;
    HRESULT GetDescription(LONG reserved, IAutoKelString** text) override;

protected:
    uint16_t Kind() const override { return kSetCommentTextKind; }

private:
    Kel::COMPtr<IKymarComment> m_comment;
    int32_t m_segment = 0xFFFF;
    int32_t m_index = -1;
    Kel::String m_oldText;
    Kel::String m_newText;
    bool m_firstRun = true;
};

} // namespace Kymar
