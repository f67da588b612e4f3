// A movie's sound event as one 'guie' message: names and values in the arguments' order with
// nulls, arrays and objects left out, the shared list freed with the message's block, and nothing
// sent without messaging.
#include "core/world/MessagingTestSupport.h"
#include "interface/movies/UIDataValue.h"
#include "interface/ui/UIAudioEvent.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kestro::UserInterface;

namespace
{
// Each test runs with its own global symbol table and value pool. The live count checked at
// teardown acts as a leak test, so a test must have let go of each UIDataValueRef by the time its
// body returns.
struct InterfaceSoundEvents : ::testing::Test
{
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        ASSERT_TRUE(UIDataValue::CreatePool());
    }
    void TearDown() override
    {
        EXPECT_EQ(UIDataValue::LiveCount(), 0);
        SymbolTable::ReleaseGlobal();
    }
};
}  // namespace

TEST_F(InterfaceSoundEvents, OneMessageCarriesTheEventWithoutNullsArraysAndObjects)
{
    PrivateMessageTypes types;
    Messaging::Manager messaging(nullptr, types.registry);
    messaging.Init();
    std::vector<std::string> seen;
    // The lambda writes to seen by reference, so seen has to outlive the receiver's time on the
    // queue. A failing ASSERT in here leaves only the lambda, not the test.
    Messaging::MessageReceiver* receiver = Messaging::MakeReceiver([&](const Messaging::MessageBatch& batch) {
        for (const Messaging::Message* message : batch)
        {
            ASSERT_EQ(message->code, AudioEventMessage::kCode);
            const UIAudioEventList* list = static_cast<const AudioEventMessage*>(message)->events;
            ASSERT_NE(list, nullptr);
            for (const UIAudioEvent* event : list->events)
            {
                std::string text = event->name.GetText();
                // Whatever is not a symbol argument is cast to a value argument unchecked, so a
                // further argument class needs its own branch here. Values are read through the
                // integer member: -3, 7 and true come out as "-3", "7" and "1".
                for (const UIAudioArgument* argument : event->arguments)
                    if (auto* symbol = dynamic_cast<const UIAudioSymbolArgument*>(argument))
                        text += std::string(" ") + symbol->name.GetText();
                    else
                        text += " " + std::to_string(static_cast<const UIAudioValueArgument*>(argument)->value.i);
                seen.push_back(text);
            }
        }
    });
    const MessageTypeInfo* type = messaging.FindType(AudioEventMessage::kCode);
    ASSERT_NE(type, nullptr);
    messaging.GetQueue(type->typeIndex).AddReceiver(&receiver, Messaging::ReceiverKind::Any);

    UIDataValueRef args = UIDataValue::CreateArray(8);
    UIDataValue::ArrayAppend(args, UIDataValue::CreateString("Click"));
    UIDataValue::ArrayAppend(args, UIDataValue::CreateNull());
    UIDataValue::ArrayAppend(args, UIDataValue::CreateInt(-3));
    UIDataValue::ArrayAppend(args, UIDataValue::CreateArray(0));
    UIDataValue::ArrayAppend(args, UIDataValue::CreateUInt(7));
    UIDataValue::ArrayAppend(args, UIDataValue::CreateObject());
    UIDataValue::ArrayAppend(args, UIDataValue::CreateBool(true));
    // The cast gives args away, so it must not be used after this call. Of the seven values
    // appended, the null, the empty array and the object drop out, which leaves four words after
    // the event's name.
    ASSERT_TRUE(PostAudioEvent(&messaging, SymbolHandle("UI_Button"), static_cast<UIDataValueRef&&>(args)));
    messaging.GetQueue(type->typeIndex).DeliverImmediately();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "UI_Button Click -3 7 1");

    // Without messaging nothing is sent and the arguments go.
    UIDataValueRef dropped = UIDataValue::CreateArray(1);
    UIDataValue::ArrayAppend(dropped, UIDataValue::CreateString("Click"));
    // The return value only shows that nothing was posted; that the array and its string were
    // freed shows in the live count at teardown.
    EXPECT_FALSE(PostAudioEvent(nullptr, SymbolHandle("UI_Button"), static_cast<UIDataValueRef&&>(dropped)));
    messaging.GetQueue(type->typeIndex).RemoveReceiver(&receiver);
    receiver->Release();
}
