// Slot numbers of the shared interfaces, read from the Itanium ABI's member-pointer
// form (a virtual member is 1 + its byte offset in the table).
#include <gtest/gtest.h>

#include "framework/interfaces/ObjectFactory.h"
#include "platform/com/tests/SlotOf.h"

namespace {

// IUnknown fills slots 0 to 2, so an interface directly below it starts at 3, and a further one
// starts just past its base's last method.
TEST(QuonSlotOrder, DerivedInterfacesContinueAfterTheirBase)
{
    EXPECT_EQ(SlotOf(&IPersistObject::Read), 3);
    EXPECT_EQ(SlotOf(&IMessage::GetId), 6);
    // With GetId at 6 and HasEchoed at 11, exactly four methods must lie between them.
    EXPECT_EQ(SlotOf(&IMessage::HasEchoed), 11);
    EXPECT_EQ(SlotOf(&ISimpleMessageHandler::DispatchKelMessage), 3);
    EXPECT_EQ(SlotOf(&IMessageHandler::AddChildHandler), 4);
    EXPECT_EQ(SlotOf(&IMessageHandler::GetDefaultHandler), 7);
    EXPECT_EQ(SlotOf(&IGenericClassObject::CreateInstance), 6);
    EXPECT_EQ(SlotOf(&IPersistClassObject::CreateFromStream), 7);
}

// A method inserted ahead of ReadDynId would move it from 12 to 13 and fail here, while one
// appended after ReadUInt64 leaves these numbers alone.
TEST(QuonSlotOrder, StreamAndServiceSlotsFollowTheLibrary)
{
    EXPECT_EQ(SlotOf(&IBinInStream::StreamState), 3);
    EXPECT_EQ(SlotOf(&IBinInStream::ReadDynId), 12);
    EXPECT_EQ(SlotOf(&IBinInStream::ReadKelString), 18);
    EXPECT_EQ(SlotOf(&IBinInStream::ReadUInt64), 23);
    EXPECT_EQ(SlotOf(&IBinOutStream::SeekPos), 5);
    EXPECT_EQ(SlotOf(&IBinOutStream::WriteObject), 15);
    EXPECT_EQ(SlotOf(&IBinOutStream::WriteUInt64), 20);
    EXPECT_EQ(SlotOf(&IQuonEventMap::DetachObserver), 10);
    EXPECT_EQ(SlotOf(&IObjectFactory::EnumCategory), 10);
    EXPECT_EQ(SlotOf(&IObjectFactory::ExcludeClass), 16);
    // The last of fifteen methods after IUnknown's three: 3 + 14 = 17.
    EXPECT_EQ(SlotOf(&IObjectFactory::RevokeExtensionClassObjects), 17);
    EXPECT_EQ(SlotOf(&IDynamicIdFactory::ConvertQuonIDToString), 5);
    EXPECT_EQ(SlotOf(&IObserver::Notify), 4);
}

} // namespace
