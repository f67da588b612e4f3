// The kit's texture lock object: linking and detaching textures keeps the list and the lock
// object's references balanced, the empty event wakes a waiter, and the lock is recursive.
#include "interface/kit/KitTextureLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
struct Texture final : uikit::TextureLink
{
};

TEST(KitTextureLock, LinkedTexturesHoldTheLockObjectUntilDetached)
{
    int manager = 0;
    auto* lock = new uikit::TextureLock(&manager, 8);
    EXPECT_EQ(lock->Manager(), &manager);
    Texture a, b, c;
    EXPECT_TRUE(lock->Link(a));
    EXPECT_TRUE(lock->Link(b));
    EXPECT_TRUE(lock->Link(c));
    EXPECT_FALSE(lock->Link(b)) << "linked already";
    auto* other = new uikit::TextureLock(&manager);
    EXPECT_FALSE(other->Link(a)) << "linked to another lock object";
    other->Release();
    EXPECT_EQ(lock->LinkedCount(), 3u);
    EXPECT_EQ(lock->RefCount(), 4);
    EXPECT_EQ(b.LinkedLock(), lock);

    // The middle, the first and the last of the list leave; a second detach does nothing.
    EXPECT_TRUE(lock->Detach(b));
    EXPECT_FALSE(lock->Detach(b));
    EXPECT_EQ(b.LinkedLock(), nullptr);
    EXPECT_TRUE(lock->Detach(c));
    EXPECT_EQ(lock->LinkedCount(), 1u);
    EXPECT_EQ(lock->RefCount(), 2);

    // The manager goes first: the texture still reaches the lock object, which now has no manager.
    lock->ForgetManager();
    lock->Release();
    uikit::TextureLock* left = a.LinkedLock();
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->Manager(), nullptr);
    {
        uikit::ScopedTextureLock outer(*left);
        uikit::ScopedTextureLock inner(*left);  // recursive
        EXPECT_EQ(left->LinkedCount(), 1u);
    }
    EXPECT_TRUE(left->Detach(a));  // the last reference goes with it (asan checks the rest)
}

TEST(KitTextureLock, TheEmptyEventWakesAWaiterWhenTheLastTextureIsDetached)
{
    auto* lock = new uikit::TextureLock(nullptr);
    lock->WaitUntilNoneLinked();  // none linked: returns at once
    Texture t;
    ASSERT_TRUE(lock->Link(t));
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        lock->WaitUntilNoneLinked();
        woke = true;
    });
    EXPECT_FALSE(woke.load());
    EXPECT_TRUE(lock->Detach(t));
    waiter.join();
    EXPECT_TRUE(woke.load());
    lock->Release();
}
}  // namespace
