// The callback record the game hands the service's provider, the join test
// by template, the value and sound callbacks, the service's resources and
// leaving the service's screens.
#include "glue/ServiceCallbacks.h"
#include "glue/ServiceGameCreation.h"

#include "glue/ServiceListDrawing.h"
#include "glue/ServiceMessageBoxes.h"
#include "glue/ServicePictures.h"
#include "glue/ServiceProfileCard.h"
#include "glue/ServiceProfiles.h"
#include "glue/uiSingle.h"
#include "kavel/core/KStr.h"
#include "match/GameDescription.h"
#include "match/LeagueSupport.h"
#include "scenario/FileSignature.h"
#include "scenario/GameTemplates.h"
#include "shell/modeloop.h"
#include "shell/window.h"
#include "tests/glue/ServiceFixture.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The list is a run of terminated strings, one after the other, closed by an empty one. Stepping
// by length + 1 lands on the next string, or on the zero that ends the loop.
std::vector<std::string> Keys(const char* list) {
    std::vector<std::string> keys;
    for (const char* p = list; *p; p += std::strlen(p) + 1)
        keys.emplace_back(p);
    return keys;
}

// The filler stores the address it was given, so the test can tell that it worked on the caller's
// record and not on a copy.
INTERFACEDATA* gFilled = nullptr;
void MarkWordThirteen(INTERFACEDATA& record) {
    gFilled = &record;
    // Word numbers count from 1 in these tests, so word 13 is index 12.
    record.words[12] = 0x1313;
}

TEST(ServiceCallbackRecord, WordsHoldTheGamesCallbacks) {
    INTERFACEDATA record{};
    // The record starts full of 0xEE, so a word expected to be zero passes only if the fill really
    // clears it.
    std::fill(std::begin(record.words), std::end(record.words), uintptr_t(0xEE));
    ExpansionGame = 0;
    SetProviderCallbackFiller(MarkWordThirteen);
    FillProviderCallbacks(record);
    // The filler is removed at once. It is global, and the second fill below has to run without
    // it.
    SetProviderCallbackFiller(nullptr);
    // The size is a fixed value, not the record's own extent: with 8-byte pointers the 22 words
    // alone take 176 bytes.
    EXPECT_EQ(record.size, 92u);
    EXPECT_EQ(gFilled, &record);
    // Each pair is a word number and its expected content. Words not named here (7, 10, 12, 14, 18
    // and 19) must be zero, and word 2 is skipped.
    const std::pair<uint32_t, uintptr_t> kWords[] = {
        {1, 1},
        {3, reinterpret_cast<uintptr_t>(&GetServiceArt)},
        {4, reinterpret_cast<uintptr_t>(&CanJoinServiceGame)},
        {5, reinterpret_cast<uintptr_t>(&CreateServiceGame)},
        {6, reinterpret_cast<uintptr_t>(&DrawServiceListItem)},
        {8, reinterpret_cast<uintptr_t>(&ServiceMessageBox)},
        {9, reinterpret_cast<uintptr_t>(&PlayServiceSound)},
        {11, reinterpret_cast<uintptr_t>(&GetServiceValue)},
        {13, 0x1313},
        {15, reinterpret_cast<uintptr_t>(&ShowServiceProfile)},
        {16, reinterpret_cast<uintptr_t>(ServiceProfileKeys(false))},
        {17, reinterpret_cast<uintptr_t>(&DrawServiceProfileCard)},
        {20, reinterpret_cast<uintptr_t>(&LoadServiceGameTypes)},
        {21, reinterpret_cast<uintptr_t>(&VerifySignedBlock)},
        {22, reinterpret_cast<uintptr_t>(&SetLeagueName)},
    };
    for (uint32_t word = 1; word <= 22; ++word) {
        if (word == 2)
            continue; // the main window, none here
        uintptr_t expected = 0;
        for (const auto& [w, value] : kWords)
            if (w == word)
                expected = value;
        EXPECT_EQ(record.words[word - 1], expected) << "word " << word;
    }
    // The expansion's keys are taken when the record is filled.
    ExpansionGame = 1;
    FillProviderCallbacks(record);
    ExpansionGame = 0;
    EXPECT_EQ(record.words[15], reinterpret_cast<uintptr_t>(ServiceProfileKeys(true)));
    // With no filler set, word 13 is back to zero, so a refill keeps nothing from the earlier one.
    EXPECT_EQ(record.words[12], 0u);
}

TEST(ServiceCallbackRecord, ProfileKeysOfEachProduct) {
    const std::vector<std::string> base = Keys(ServiceProfileKeys(false));
    const std::vector<std::string> expansion = Keys(ServiceProfileKeys(true));
    ASSERT_EQ(base.size(), 18u);
    ASSERT_EQ(expansion.size(), 18u);
    EXPECT_EQ(base[0], "profile\\sex");
    EXPECT_EQ(base[3], "profile\\description");
    EXPECT_EQ(base[4], "Record\\Korv\\0\\wins");
    EXPECT_EQ(base[8], "Record\\Korv\\0\\last game result");
    EXPECT_EQ(base[14], "DynKey\\Korv\\1\\rank");
    EXPECT_EQ(base[17], "Record\\Korv\\1\\last game result");
    // Both lists have the same length and the same order; the entries compared at 4 and 14 differ
    // only in the product part of the key.
    EXPECT_EQ(expansion[4], "Record\\KVDM\\0\\wins");
    EXPECT_EQ(expansion[14], "DynKey\\KVDM\\1\\rank");
}

TEST(ServiceValues, SizesAndBuffersAreChecked) {
    struct Case {
        uint32_t id;
        bool buffer;
        uint32_t size;
        uint32_t result, outSize, value;
    };
    // The size starts with a value the callback would not produce, so a case can tell "left alone"
    // from "set to 0".
    constexpr uint32_t kUnwritten = 0xAAAA;
    // The rules the rows pin down: without a buffer a known id reports its size of 4 and succeeds;
    // a buffer that is too small fails and leaves the size alone; an unknown id fails but sets the
    // size to 0. A known id can still fail with a large enough buffer when there is nothing to
    // hand out.
    constexpr Case kCases[] = {
        {2, true, 2, 0, kUnwritten, 0},          // a 2-byte buffer
        {2, false, 0, 1, 4, 0},                  // the size only
        {2, true, 4, 0, kUnwritten, 0},          // no link cursor here
        {0x80000000, true, 4, 1, 4, 100},        //
        {0x80000000, true, 3, 0, kUnwritten, 0}, //
        {0x80000000, false, 0, 1, 4, 0},         //
        {7, true, 4, 0, 0, 0},                   // unknown ids report size 0
    };
    for (const Case& c : kCases) {
        uint8_t buffer[8] = {};
        uint32_t outSize = kUnwritten;
        EXPECT_EQ(GetServiceValue(nullptr, c.id, c.buffer ? buffer : nullptr, c.size, &outSize), c.result)
            << c.id << " " << c.size;
        EXPECT_EQ(outSize, c.outSize) << c.id << " " << c.size;
        // Only the first byte is compared. The value 100 fits in one byte, which comes first on a
        // little-endian machine, and a failed call must leave the zero there.
        EXPECT_EQ(uint32_t(buffer[0]), c.value) << c.id;
    }
    EXPECT_EQ(PlayServiceSound(nullptr, 0), 0u);
    EXPECT_EQ(PlayServiceSound(nullptr, 9), 0u);
}

// Swaps the global template list for three known entries and puts the old list back afterwards, so
// the join rules are tested against a plain type, a ladder type and a league.
class ServiceJoinTest : public ServiceFilesTest {
  protected:
    void SetUp() override {
        ServiceFilesTest::SetUp();
        saved = GameTemplates;
        GameTemplates.clear();
        AddTemplate(2, 0, 1, 0);    // a plain game type
        AddTemplate(5, 0, 1, 1);    // needs ten ladder games
        AddTemplate(0x80, 3, 1, 0); // the service's league 3
    }
    void TearDown() override {
        GameTemplates = saved;
        ServiceFilesTest::TearDown();
    }
    static void AddTemplate(uint8_t type, uint8_t subType, uint16_t value, uint8_t needsTen) {
        GameTemplate t;
        t.options[0] = type;
        t.options[1] = subType;
        // The 16-bit value is stored low byte first: 1 becomes the bytes 1 and 0.
        t.options[2] = uint8_t(value);
        t.options[3] = uint8_t(value >> 8);
        t.options[18] = needsTen;
        GameTemplates.push_back(t);
    }
    static std::string Description(uint8_t type, uint8_t subType) {
        GameDescription game;
        game.gameType = type;
        game.gameSubType = subType;
        // The value matches the 1 given to each template above, so whether a description finds its
        // template depends on type and subtype alone.
        game.gameTypeValue = 1;
        KStrCopy(game.creator, "Host", sizeof game.creator);
        KStrCopy(game.mapName, "Map", sizeof game.mapName);
        char text[kGameDescriptionTextSize];
        EncodeGameDescription(text, game, sizeof text);
        return text;
    }
    std::vector<GameTemplate> saved;
};

TEST_F(ServiceJoinTest, JoinsAreAllowedOrRefusedByTemplate) {
    const std::string plain = Description(2, 0), ladder = Description(5, 0), league = Description(0x80, 3),
                      untyped = Description(9, 0);
    struct Case {
        const char* what;
        uint32_t kind;
        const char* stat;
        const std::string* description;
        uint32_t result;
        uint32_t glueString; // 0: the buffer stays as it was
    };
    // The stat texts vary two numbers after the tag. The third is the count of ladder games, where
    // 9 is refused and 10 allowed; the fifth is the league, which must equal the game's subtype 3.
    // A plain game is allowed with an empty stat text, so the text matters only where the template
    // asks for it. A stat text cut short and an unreadable description share message 149.
    const Case kCases[] = {
        {"a create request", 1, "VROK 0 0 10 0 0 0 0 0 x", &plain, 0, 150},
        {"another kind", 3, "", nullptr, 1, 0},
        {"a plain game", 2, "", &plain, 1, 0},
        {"a type without a template", 2, "", &untyped, 1, 0},
        {"nine ladder games", 2, "VROK 0 0 9 0 0 0 0 0 x", &ladder, 0, 147},
        {"ten ladder games", 2, "VROK 0 0 10 0 0 0 0 0 x", &ladder, 1, 0},
        {"a stat text cut short", 2, "VROK 0 0 10", &ladder, 0, 149},
        {"the league's member", 2, "VROK 0 0 0 0 3 0 0 0 x", &league, 1, 0},
        {"another league's member", 2, "VROK 0 0 0 0 2 0 0 0 x", &league, 0, 192},
        {"a description that cannot be read", 2, "", nullptr, 0, 149},
    };
    for (const Case& c : kCases) {
        // The marker text shows that an allowed join writes no message; only a refusal fills the
        // buffer.
        char buffer[80] = "untouched";
        HostingGame = 1;
        EXPECT_EQ(CanJoinServiceGame(c.kind, 0, c.stat, 0, c.description ? c.description->c_str() : "junk",
                                     buffer, sizeof buffer),
                  c.result)
            << c.what;
        EXPECT_EQ(std::string(buffer), c.glueString ? GlueString(c.glueString) : "untouched") << c.what;
    }
    // If the string table were missing its texts, the comparisons above could pass with both sides
    // empty; this rules that out for one message.
    EXPECT_EQ(std::string(GlueString(147)).empty(), false);
    // A join request records the game type and that this machine is not the host.
    CanJoinServiceGame(2, 0, "", 0, league.c_str(), nullptr, 0);
    // The game type is recorded even though the stat text is empty and no buffer is given for a
    // message.
    EXPECT_EQ(SelectedGameType.type, 0x80u);
    EXPECT_EQ(SelectedGameType.subType, 3u);
    EXPECT_EQ(SelectedGameType.value, 1u);
    EXPECT_EQ(HostingGame, 0u);
    // A buffer of one byte gets the empty text.
    char tiny[1] = {'x'};
    // A size of 1 leaves room for the terminator alone, so the refusal must still end the text
    // without writing past it.
    EXPECT_EQ(CanJoinServiceGame(1, 0, "", 0, "", tiny, 1), 0u);
    EXPECT_EQ(tiny[0], 0);
}

TEST_F(ServiceFilesTest, ResourcesLoadOnceAndLeavingTheServiceGoesToTheConnectionScreen) {
    // Nothing may be loaded at the start, or the checks below would prove nothing about this load.
    ASSERT_FALSE(ServiceResourcesLoaded());
    LoadServiceResources();
    EXPECT_TRUE(ServiceResourcesLoaded());
    EXPECT_EQ(ServiceResourceFileBytes(), tools::ServiceResourceFile());
    EXPECT_NE(IconWorkBuffer(), nullptr);
    EXPECT_NE(GetIconRect(5).right, 0);
    LoadServiceResources(); // idempotent
    // One free is enough after two loads, so loads are not counted: the first free drops the
    // resources for every user.
    FreeServiceResources();
    EXPECT_FALSE(ServiceResourcesLoaded());
    EXPECT_TRUE(ServiceResourceFileBytes().empty());
    EXPECT_EQ(IconWorkBuffer(), nullptr);
    // Freeing again with nothing loaded must be accepted.
    FreeServiceResources();
    // Without the service's provider the selection fails: the user is back
    // on the connection screen with no key held, and the resources are gone.
    KeyStates[0x41] = 1;
    // The start differs from the 2 expected below, so the change can only come from the call.
    GlueScreenId = 4;
    RunServiceScreens();
    EXPECT_EQ(GlueScreenId, 2u);
    EXPECT_EQ(KeyStates[0x41], 0);
    EXPECT_FALSE(ServiceResourcesLoaded());
}

} // namespace

namespace {

TEST_F(ServiceFilesTest, TheProviderAsksArtForItsSizeThenItsPixels) {
    uint32_t width = 0, height = 0, bits = 0;
    // Art id 6 is the small button: five faces of 70 x 24.
    ASSERT_NE(GetServiceArt(nullptr, 6, nullptr, nullptr, 0, &width, &height, &bits), 0u);
    EXPECT_EQ(width, 70u);
    // The faces are stacked in one picture, 5 * 24 = 120 rows high.
    EXPECT_EQ(height, 5 * 24u);
    // One byte per pixel is enough because the art has 8 bits per pixel: 70 * 120 = 8400 bytes.
    std::vector<uint8_t> pixels(size_t(width) * height);
    PALETTEENTRY palette[256] = {};
    EXPECT_NE(
        GetServiceArt(nullptr, 6, palette, pixels.data(), uint32_t(pixels.size()), &width, &height, &bits),
        0u);
    EXPECT_EQ(bits, 8u);
    // The buffer starts as all zeros, so one other value proves that pixels were written.
    EXPECT_NE(std::count(pixels.begin(), pixels.end(), uint8_t(0)), ptrdiff_t(pixels.size()));
    // The service screen's background, and art without a file in the install.
    EXPECT_NE(GetServiceArt(nullptr, 0, nullptr, nullptr, 0, &width, &height, &bits), 0u);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    // Art with no file behind it is reported by a result of 0, so a caller must check the result
    // before using the sizes, which may still be those of an earlier call.
    EXPECT_EQ(GetServiceArt(nullptr, 2, nullptr, nullptr, 0, &width, &height, &bits), 0u);
}

} // namespace
