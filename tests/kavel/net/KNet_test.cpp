/*
 * Checks that the network layer can be torn down, and a game left, with no provider bound, and
 * that the provider name slot keeps a bounded copy which teardown empties.
 */
#include "kavel/core/KCore.h"
#include "kavel/core/KErr.h"
#include "kavel/net/KNet.h"

#include <gtest/gtest.h>
#include <string>

namespace {

std::string ProviderName() {
    char name[KNET_PROVIDER_NAME_SIZE] = {};
    KNetProviderGetName(name, sizeof(name));
    return name;
}

TEST(KNet, DestroyIsSafeWithoutAProvider) {
    EXPECT_EQ(KNetDestroy(), 1u);
    EXPECT_EQ(KNetDestroy(), 1u);
    EXPECT_FALSE(KNetIsInGame());
    EXPECT_EQ(KNetLeaveGame(KNET_LEAVE_SHUTDOWN), 1u);
}

TEST(KNet, TheProviderNameSlotKeepsABoundedCopy) {
    ASSERT_EQ(KNetProviderSetName("Tavish"), 1u);
    EXPECT_EQ(ProviderName(), "Tavish");
    const std::string longName(300, 'n');
    ASSERT_EQ(KNetProviderSetName(longName.c_str()), 1u);
    // Of the 300 characters offered, one fewer than the slot size comes back, as the last byte
    // holds the terminator.
    EXPECT_EQ(ProviderName(), longName.substr(0, KNET_PROVIDER_NAME_SIZE - 1));

    // Cleared first, so the code read below comes from the null name.
    KErrSetLastError(0);
    EXPECT_EQ(KNetProviderSetName(nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_INVALID_PARAMETER));
    KNetDestroy();
    EXPECT_EQ(ProviderName(), "");
}

TEST(KNet, TheNetworkTakesItsPlaceInTheLibraryTeardown) {
    EXPECT_EQ(KCoreGetModuleSteps(KCoreModule::Network).destroy, &KNetDestroy);
    KNetProviderSetName("Player");
    EXPECT_EQ(KDestroy(), 1u);
    EXPECT_EQ(ProviderName(), "");
}

} // namespace
