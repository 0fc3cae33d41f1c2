/*
 * Tests macros through the interfaces of one object: IMacro reads, IModifyMacro sets,
 * IMessageHandler records, IMessageContainer lists the recorded messages and IPersistObject
 * streams the whole. The round trip fills a macro, writes it, reads it back and compares fields,
 * sizes and bytes. Other tests build streams of older versions by hand, or check the default
 * names, which depend on the macros alive at that moment; a macro left over from another test
 * would shift the expected numbers.
 */
#include "framework/quon/fwmessages/tests/Fixture.h"

#include <cstring>

#include "base/errors/ResultCodes.h"
#include "platform/com/Bstr.h"

namespace fwmessages_test {
namespace {

class Macros : public MessageTest {
protected:
    Kel::COMPtr<IMacro> NewMacro()
    {
        Kel::COMPtr<IMacro> macro;
        EXPECT_EQ(Quon::MacroClassObject()->CreateInstance(nullptr, IMacro::iid, macro.ClearForOutputVoid()), S_OK);
        return macro;
    }
    // Takes a pointer to a getter, so one helper serves GetName and GetText2. The caller owns the
    // BSTR, which is freed after the string has been made from it.
    static Kel::String Text(HRESULT (IMacro::*get)(BSTR*), IMacro* macro)
    {
        BSTR text = nullptr;
        (macro->*get)(&text);
        Kel::String out(text);
        SysFreeString(text);
        return out;
    }
    static Kel::COMPtr<IModifyMacro> Modify(IMacro* macro)
    {
        Kel::COMPtr<IModifyMacro> modify;
        EXPECT_EQ(macro->QueryInterface(IModifyMacro::iid, modify.ClearForOutputVoid()), S_OK);
        return modify;
    }
    static Kel::COMPtr<IMessageHandler> Recorder(IMacro* macro)
    {
        Kel::COMPtr<IMessageHandler> handler;
        EXPECT_EQ(macro->QueryInterface(IMessageHandler::iid, handler.ClearForOutputVoid()), S_OK);
        return handler;
    }
    Kel::COMPtr<IMessage> Message(TQuonId id, ULONG value)
    {
        Kel::COMPtr<IMessage> m;
        Factory().CreateUint32Message(id, 0, 0, 0, nullptr, value, m.ClearForOutput());
        return m;
    }
};

TEST_F(Macros, DefaultNamesAreTheFirstFreeNumber)
{
    auto first = NewMacro();
    auto second = NewMacro();
    EXPECT_EQ(Text(&IMacro::GetName, first), Kel::String(u"Macro1"));
    EXPECT_EQ(Text(&IMacro::GetName, second), Kel::String(u"Macro2"));
    // Releasing the last reference frees number 1 while second still holds 2, so the next macro
    // gets Macro1, not Macro3.
    first.Release();
    auto third = NewMacro();
    EXPECT_EQ(Text(&IMacro::GetName, third), Kel::String(u"Macro1"));
    // A renamed macro frees its default name.
    Modify(third)->SetName(u"Zeroing");
    EXPECT_EQ(Text(&IMacro::GetName, NewMacro()), Kel::String(u"Macro1"));
}

TEST_F(Macros, RecordedMessagesStreamOutAndBackEqual)
{
    auto macro = NewMacro();
    auto modify = Modify(macro);
    modify->SetName(u"Zero all");
    modify->SetText2(u"second");
    modify->SetMenu(u"Macro|Tools|Zero All", u"Zero All");
    // The packed shortcut holds the key in the upper 16 bits and the flags in the lower: 0x430009
    // is key 0x43 with flags 9.
    modify->SetShortcut(0x430009);
    modify->SetCommandId(0x800C1234);
    modify->SetRecordingTime(1.7e9, -3600.0);

    // Recording: the messages are dispatched to the macro's handler face.
    auto recorder = Recorder(macro);
    Kel::COMPtr<IMessage> block;
    Quon::BlockMessageClassObject()->CreateMessage(0x800C0100, 0, block.ClearForOutput());
    Kel::COMPtr<IMessageContainer> blockList;
    block->QueryInterface(IMessageContainer::iid, blockList.ClearForOutputVoid());
    for (ULONG i = 0; i < 3; ++i)
        blockList->AddMessage(Message(0x800C0200 + i, i));
    EXPECT_EQ(recorder->DispatchKelMessage(Message(0x800C0001, 11)), S_OK);
    EXPECT_EQ(recorder->DispatchKelMessage(Message(0x800C0002, 22)), S_OK);
    EXPECT_EQ(recorder->DispatchKelMessage(block), S_OK);

    ULONG count = 0;
    macro->GetMessageCount(&count);
    // A block counts itself and its contents: 1 + 1 + (1 + 3) = 6. The list read back further down
    // has 3 entries, as it shows the top level alone.
    EXPECT_EQ(count, 6u) << "two messages and a block of three";

    Kel::COMPtr<IPersistObject> persist;
    macro->QueryInterface(IPersistObject::iid, persist.ClearForOutputVoid());
    const Bytes bytes = WriteObject(persist);
    ULONG size = 0;
    ASSERT_EQ(macro->GetStoredSize(&size), S_OK);
    // The size must exceed the stream header plus the two-byte version word; its exact value is
    // compared with that of the copy below.
    EXPECT_GT(size, Kel::kHeaderSize + 2);

    auto back = ReadBack<IMacro>(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(Text(&IMacro::GetName, back), Kel::String(u"Zero all"));
    EXPECT_EQ(Text(&IMacro::GetText2, back), Kel::String(u"second"));
    BSTR path = nullptr, item = nullptr;
    back->GetMenu(&path, &item);
    EXPECT_EQ(Kel::String(path), Kel::String(u"Macro|Tools|Zero All"));
    EXPECT_EQ(Kel::String(item), Kel::String(u"Zero All"));
    SysFreeString(path);
    SysFreeString(item);
    ULONG packed = 0;
    back->GetShortcut(&packed);
    EXPECT_EQ(packed, 0x430009u);
    TQuonId command = 0;
    back->GetCommandId(&command);
    EXPECT_EQ(command, 0x800C1234u);
    TimeDate when;
    EXPECT_EQ(back->GetRecordingTime(0, &when), S_OK);
    EXPECT_EQ(when.GetSeconds(), 1.7e9);
    EXPECT_EQ(when.GetZone(), -3600.0);
    ULONG backCount = 0;
    back->GetMessageCount(&backCount);
    EXPECT_EQ(backCount, 6u);
    ULONG backSize = 0;
    back->GetStoredSize(&backSize);
    EXPECT_EQ(backSize, size);

    Kel::COMPtr<IMessageContainer> list;
    back->QueryInterface(IMessageContainer::iid, list.ClearForOutputVoid());
    auto messages = MessagesOf(list);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(IdOf(messages[1]), 0x800C0002u);
    void* data = nullptr;
    messages[1]->GetMsgData(&data);
    uint32_t value = 0;
    // The value follows the 4-byte descriptor word of the payload record, and is copied out
    // because values are packed without alignment.
    std::memcpy(&value, static_cast<unsigned char*>(data) + 4, 4);
    EXPECT_EQ(value, 22u);

    // Written again, the copy gives the same bytes.
    Kel::COMPtr<IPersistObject> backPersist;
    back->QueryInterface(IPersistObject::iid, backPersist.ClearForOutputVoid());
    EXPECT_EQ(WriteObject(backPersist), bytes);
}

TEST_F(Macros, OlderStreamsTakeTheirDefaults)
{
    // Each version adds a field: 2 the menu item text, 3 the command id, 4 the time.
    auto stored = [&](USHORT version) {
        // Writes a macro record by hand in stream order: version, name, second text, menu path,
        // the fields the version adds, shortcut, message list. The added fields stand in the
        // middle, so the reader has to go by the version to find the shortcut.
        return Write([version](Kel::BinOutStreamImpl& out) {
            out.WriteWord16(version);
            for (const char16_t* text : {u"Old", u"", u"Macro|Tools|Zero All"}) {
                Kel::String s(text);
                out.WriteKelString(s.Interface());
            }
            if (version >= 2) {
                Kel::String item(u"Item");
                out.WriteKelString(item.Interface());
            }
            if (version >= 3)
                out.WriteQuonId(0x800C0042);
            if (version >= 4) {
                out.WriteDouble(99.0);
                out.WriteDouble(0.0);
            }
            KeyCombination(0x43, 9).Write(&out);
            // An empty message list: version byte 1, count 0 and check word 0.
            out.WriteByte(1);
            out.WriteWord32(0);
            out.WriteWord32(0);
        });
    };
    struct Case {
        USHORT version;
        const char16_t* item;
        TQuonId command;
        HRESULT timeResult;
    };
    // Version 1 has no item text, so it is taken from the menu path after its last bar:
    // Macro|Tools|Zero All gives Zero All. Version 2 brings its own, Item. A missing command id
    // reads as 0, and a missing time makes GetRecordingTime answer S_FALSE.
    const Case cases[] = {
        {1, u"Zero All", 0, S_FALSE},
        {2, u"Item", 0, S_FALSE},
        {3, u"Item", 0x800C0042, S_FALSE},
        {4, u"Item", 0x800C0042, S_OK},
    };
    for (const Case& c : cases) {
        auto macro = NewMacro();
        Kel::COMPtr<IPersistObject> persist;
        macro->QueryInterface(IPersistObject::iid, persist.ClearForOutputVoid());
        // Values set before the read must not survive it: versions 1 and 2 have to give command id
        // 0, not 5, and versions 1 to 3 no time, not 12.0.
        Modify(macro)->SetCommandId(5);
        Modify(macro)->SetRecordingTime(12.0, 0.0);
        ASSERT_EQ(persist->Read(&Reader(stored(c.version))), S_OK) << c.version;
        EXPECT_EQ(Text(&IMacro::GetName, macro), Kel::String(u"Old"));
        BSTR path = nullptr, item = nullptr;
        macro->GetMenu(&path, &item);
        EXPECT_EQ(Kel::String(item), Kel::String(c.item)) << c.version;
        SysFreeString(path);
        SysFreeString(item);
        TQuonId command = 1;
        macro->GetCommandId(&command);
        EXPECT_EQ(command, c.command) << c.version;
        TimeDate when;
        EXPECT_EQ(macro->GetRecordingTime(0, &when), c.timeResult) << c.version;
        // A stored zone of 0.0 still counts as a zone; without a stored time there is none.
        EXPECT_EQ(when.HasZone(), c.version >= 4) << c.version;
        ULONG packed = 0;
        macro->GetShortcut(&packed);
        EXPECT_EQ(packed, 0x430009u);
    }

    auto macro = NewMacro();
    Kel::COMPtr<IPersistObject> persist;
    macro->QueryInterface(IPersistObject::iid, persist.ClearForOutputVoid());
    // Versions 0 and 5 are refused by their number; the stream made for 5 otherwise has the same
    // fields as version 4.
    for (USHORT refused : {USHORT{0}, USHORT{5}})
        EXPECT_EQ(persist->Read(&Reader(stored(refused))), Kel::KEL_E_NEWERVERSION) << refused;
    // A menu path without bars is the item text as a whole.
    Bytes plain = Write([](Kel::BinOutStreamImpl& out) {
        out.WriteWord16(1);
        for (const char16_t* text : {u"A", u"", u"Zeroing"}) {
            Kel::String s(text);
            out.WriteKelString(s.Interface());
        }
        KeyCombination().Write(&out);
        out.WriteByte(1);
        out.WriteWord32(0);
        out.WriteWord32(0);
    });
    ASSERT_EQ(persist->Read(&Reader(plain)), S_OK);
    // Downcasts to the implementation, which holds because the macro class object creates
    // QuonMacroImpl instances.
    EXPECT_EQ(static_cast<Quon::QuonMacroImpl*>(static_cast<IMacro*>(macro.get()))->MenuItemText(),
              Kel::String(u"Zeroing"));
}

TEST_F(Macros, NewMacroHasNoRecordingTimeAndPackedShortcuts)
{
    auto macro = NewMacro();
    // Starts with values other than the expected ones, so that 0.0 shows the getter clears its
    // output even when it answers S_FALSE.
    TimeDate when(5.0, 1.0);
    EXPECT_EQ(macro->GetRecordingTime(0, &when), S_FALSE);
    EXPECT_EQ(when.GetSeconds(), 0.0);
    Modify(macro)->SetShortcut(0x430009);
    auto* impl = static_cast<Quon::QuonMacroImpl*>(static_cast<IMacro*>(macro.get()));
    EXPECT_EQ(impl->Shortcut().Flags(), 9u);
    EXPECT_EQ(impl->Shortcut().Key(), 0x43u);
    // Preset for the same reason: the unimplemented method still zeroes its output.
    ULONG unused = 7;
    EXPECT_EQ(macro->Reserved6(&unused), E_NOTIMPL);
    EXPECT_EQ(unused, 0u);
}

} // namespace
} // namespace fwmessages_test
