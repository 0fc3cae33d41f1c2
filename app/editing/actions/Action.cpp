/*
 * Turns the history's interface calls on an action into calls on the virtuals its derived class
 * supplies, and translates their bool results into HRESULT and VARIANT_BOOL. Do and Undo follow
 * the same pattern around DoAction and UndoAction, while the getters hand out what Name, Describe,
 * Flags and Kind return. The identifiers and the string table used by actions are obtained on
 * first use and then kept in function-local statics.
 */
#include "app/editing/actions/Action.h"

#include <span>

#include "app/documents/recording/KymarDocument.h"
#include "app/documents/settings/DocumentClass.h"
#include "app/editing/actions/ActionTexts.h"
#include "framework/client/QuonAccess.h"
#include "platform/resource/Module.h"
#include "platform/resource/Resource.h"

namespace Kymar {

namespace {

constexpr GUID kActionFamily = MakeGuid("41E725D4-917C-4ED4-93E7-84481BAFC360");

template <uint16_t N>
TQuonId OnceEventId()
{
    // Every N instantiates its own function and so its own static; the id is looked up on the
    // first call and not at program start.
    static const TQuonId id = KymarDocEventId(N);
    return id;
}

} // namespace

TQuonId ActionClassId(uint16_t kind)
{
    static const TQuonId family = QuonIdOf(kActionFamily, 0);
    // The family id has its low 16 bits free for the kind: a family of 0x00120000 with kind 11
    // gives 0x0012000B.
    return family | kind;
}

TQuonId KymarDocEventId3() { return OnceEventId<3>(); }
TQuonId KymarDocEventId6() { return OnceEventId<6>(); }
TQuonId KymarDocEventId9() { return OnceEventId<9>(); }
TQuonId KymarDocEventId10() { return OnceEventId<10>(); }
TQuonId KymarDocEventId11() { return OnceEventId<11>(); }
TQuonId KymarDocEventId13() { return OnceEventId<13>(); }
TQuonId KymarDocEventId14() { return OnceEventId<14>(); }
TQuonId KymarDocEventId15() { return OnceEventId<15>(); }
TQuonId KymarDocEventId16() { return OnceEventId<16>(); }
TQuonId KymarDocEventId17() { return OnceEventId<17>(); }
TQuonId KymarDocEventId18() { return OnceEventId<18>(); }
TQuonId KymarDocEventId19() { return OnceEventId<19>(); }
TQuonId KymarDocEventId20() { return OnceEventId<20>(); }
TQuonId KymarDocEventId21() { return OnceEventId<21>(); }
TQuonId KymarDocEventId22() { return OnceEventId<22>(); }
TQuonId KymarDocEventId27() { return OnceEventId<27>(); }

Kel::String ActionText(UINT id)
{
    // Must run before the String below, which finds its text by id; being static, it registers the
    // table just once.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kActionTexts));
    return Kel::String(resource::ProgramModule(), id);
}

HRESULT Action::Do(VARIANT_BOOL* changed)
{
    // Starts false so that an action declining without writing the flag reports no change. Success
    // and change are separate: SetNumDisplayChannels gives S_OK with VARIANT_FALSE.
    bool didChange = false;
    const bool done = DoAction(&didChange);
    if (changed)
        *changed = didChange ? VARIANT_TRUE : VARIANT_FALSE;
    return done ? S_OK : kActionDeclined;
}

HRESULT Action::Undo(VARIANT_BOOL* changed)
{
    bool didChange = false;
    const bool done = UndoAction(&didChange);
    if (changed)
        *changed = didChange ? VARIANT_TRUE : VARIANT_FALSE;
    return done ? S_OK : kActionDeclined;
}

HRESULT Action::GetName(IAutoKelString** name) { return Kel::HandOutText(Name(), name); }

HRESULT Action::GetDescription(LONG, IAutoKelString** text) { return Kel::HandOutText(Describe(), text); }

HRESULT Action::GetFlags(LONG* flags)
{
    if (!flags)
        return E_POINTER;
    *flags = Flags();
    return S_OK;
}

HRESULT Action::GetActionId(TQuonId* id)
{
    if (!id)
        return E_POINTER;
    *id = ActionClassId(Kind());
    return S_OK;
}

void Action::Raise(TQuonId eventId, void* data)
{
    // Callers in the channel actions pass the address of a local, so an observer must not keep the
    // data pointer.
    if (m_document)
        m_document->NotifyObservers(eventId, data);
}

} // namespace Kymar
