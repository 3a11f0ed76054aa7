/*
 * Assembles small script texts into images, damages some of them, and checks which ones
 * CheckAiScriptImage accepts and what its message says. Images then go live through InstallImages
 * or SetAiScriptImages, after which FindAiScript looks scripts up in the main and the expansion
 * image. AiScriptAllowed is tested apart from the images, with the player's slot type supplied by
 * a hook. The last test joins the parts: randomly changed images that pass the check are
 * installed, their scripts started and run for a number of frames. Installed images and hooks are
 * shared state, so the tests that need them set up their own.
 */
#include "ai/AiScriptImage.h"

#include "AiFixture.h"
#include "ai/AiCodeWalk.h"
#include "ai/AiOpcodes.h"
#include "kavel/core/KByteStream.h"
#include "state/GameRandom.h"
#include "tools/Datakit.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The first three instructions must keep their order and sizes, because damage cases patch them by
// position. Code starts at byte 4, after the table offset, and each of the three takes an opcode
// byte and a two-byte operand, so the operand of call is at 4 + 3 + 1 = 8 and that of start_thread
// at 4 + 6 + 1 = 11.
const char* const kGood = R"(
script "EnBk" Start
script "Rscu" 0
Start:
    wait 5
    call Sub
    start_thread Other
    say After "hello"
After:
    end
Sub:
    return
Other:
    end
)";

std::vector<uint8_t> Good() {
    return AssembleOrFail(kGood, false);
}

// Writes the low byte first, as the operands are stored: 0xFFF0 becomes F0 FF.
void PutWord(std::vector<uint8_t>& image, uint32_t at, uint16_t value) {
    image[at] = uint8_t(value);
    image[at + 1] = uint8_t(value >> 8);
}

// The first four bytes of an image say where its id table begins, so the image must hold at least
// four bytes here.
uint32_t TableOffset(const std::vector<uint8_t>& image) {
    return KLoadLE32(image.data());
}

TEST(AiScriptImage, OurImagesPass) {
    std::string error;
    EXPECT_TRUE(CheckAiScriptImage(Good(), kAiMainEntryBytes, "main", error)) << error;
}

// Each case damages the good image in one way; the check refuses it whole
// and the message names the image.
TEST(AiScriptImage, DamagedImagesAreRefused) {
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
    };
    // The code offset of a table entry follows its four-byte id, hence the + 4 in the entry case.
    // The value 0xFFF0 is 65,520, far beyond the end of this small image.
    const Case cases[] = {
        {"shorter than the table offset", [](std::vector<uint8_t>& i) { i.resize(3); }},
        {"table offset past the end",
         [](std::vector<uint8_t>& i) { KStoreLE32(i.data(), uint32_t(i.size()) + 1); }},
        {"table without its end entry", [](std::vector<uint8_t>& i) { i.resize(i.size() - 16); }},
        {"entry code past the end",
         [](std::vector<uint8_t>& i) { KStoreLE32(&i[TableOffset(i) + 4], uint32_t(i.size()) + 10); }},
        {"jump past the end", [](std::vector<uint8_t>& i) { PutWord(i, 4 + 3 + 1, 0xFFF0); }},
        {"thread start past the end", [](std::vector<uint8_t>& i) { PutWord(i, 4 + 6 + 1, 0xFFF0); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = Good();
        c.damage(image);
        std::string error;
        EXPECT_FALSE(CheckAiScriptImage(image, kAiMainEntryBytes, "scripts\\aiscript.bin", error)) << c.what;
        EXPECT_NE(error.find("scripts\\aiscript.bin"), std::string::npos) << c.what << ": " << error;
    }
}

// Crafted images whose code ends the image in the middle of an instruction.
TEST(AiScriptImage, InstructionsCutByTheEndAreRefused) {
    // With idtable first the table comes before the code, so the last code byte is also the last
    // byte of the image. In the third text the wait itself is complete, and what is missing is an
    // instruction to follow it.
    const char* const texts[] = {
        "idtable\nscript \"EnBk\" S\nS: db 2 5\n",             // wait without its second byte
        "idtable\nscript \"EnBk\" S\nS: db 39 4 0 97 98 99\n", // say whose text never ends
        "idtable\nscript \"EnBk\" S\nS: db 2 1 0\n",           // falls through past the end
        "idtable\nscript \"EnBk\" S\nS: db 105 1 2 3\n",       // set_seed with three bytes
    };
    for (const char* text : texts) {
        std::string error;
        EXPECT_FALSE(CheckAiScriptImage(AssembleOrFail(text, false), kAiMainEntryBytes, "main", error))
            << text;
    }
    std::string error;
    // The same wait with one more byte, 36, passes, which shows that the third text is refused
    // only for running off the end.
    EXPECT_TRUE(CheckAiScriptImage(AssembleOrFail("idtable\nscript \"EnBk\" S\nS: db 2 1 0 36\n", false),
                                   kAiMainEntryBytes, "main", error))
        << error;
}

// Bytes after `say` are its text, and opcodes past the table end the
// thread: neither is walked as code.
TEST(AiScriptImage, DataIsNotWalked) {
    const std::vector<uint8_t> image =
        AssembleOrFail("script \"EnBk\" S\nS: say T 1 2 3\nT: db 200 1\nidtable\n", false);
    std::string error;
    EXPECT_TRUE(CheckAiScriptImage(image, kAiMainEntryBytes, "main", error)) << error;
}

TEST(AiScriptImage, LookupTakesTheMainImageFirst) {
    ASSERT_TRUE(InstallImages("script \"EnBk\" A\nscript \"EnTr\" 0\nA: end\n",
                              "script \"EnBk\" B\nscript \"EnTr\" C\nscript \"ExTr\" 0\nB: end\nC: end\n"));
    // Starts as true so that the lookup has to write false itself when it finds the script in the
    // main image.
    bool expansion = true;
    const uint32_t main = FindAiScript(AiScriptId("EnBk"), expansion);
    EXPECT_EQ(main, 4u);
    EXPECT_FALSE(expansion);
    // The main image lists EnTr with offset 0, which counts as not there, so the lookup goes on to
    // the expansion image. There B's single end is at byte 4, which puts C at 5. ExTr has offset 0
    // there too and is not found at all.
    const uint32_t fromExpansion = FindAiScript(AiScriptId("EnTr"), expansion);
    EXPECT_EQ(fromExpansion, 5u);
    EXPECT_TRUE(expansion);
    EXPECT_EQ(FindAiScript(AiScriptId("ExTr"), expansion), 0u);
    EXPECT_FALSE(expansion);
    EXPECT_EQ(FindAiScript(AiScriptId("Nope"), expansion), 0u);
}

TEST(AiScriptImage, Permissions) {
    uint8_t slotType = 2;
    AiHooks hooks;
    // The lambda captures nothing, so it reaches the slot type through a static pointer. Later
    // assignments to slotType therefore change what the hook answers without installing it again.
    static uint8_t* gSlot = nullptr;
    gSlot = &slotType;
    hooks.playerSlotType = [](uint8_t) { return *gSlot; };
    KScopedHooks<AiHooks> scoped(SetAiHooks, hooks);
    EXPECT_TRUE(AiScriptAllowed(0, AiScriptId("EnBk")));
    EXPECT_TRUE(AiScriptAllowed(0, AiScriptId("+Vi3")));
    EXPECT_FALSE(AiScriptAllowed(0, AiScriptId("RMCu")));
    EXPECT_FALSE(AiScriptAllowed(0, AiScriptId("Rscu")));
    slotType = 7;
    EXPECT_TRUE(AiScriptAllowed(0, AiScriptId("Rscu")));
    EXPECT_TRUE(AiScriptAllowed(0, AiScriptId("-Vi7")));
    EXPECT_FALSE(AiScriptAllowed(0, AiScriptId("RMCu")));
    slotType = 1;
    EXPECT_TRUE(AiScriptAllowed(0, AiScriptId("RMCu")));
}

TEST(AiScriptImage, ARefusedImageLeavesNoImage) {
    ASSERT_TRUE(InstallImages("script \"EnBk\" A\nA: end\n"));
    std::vector<uint8_t> bad = Good();
    bad.resize(2);
    std::string error;
    // Both the installed image and the refused one were built with EnBk, so finding nothing
    // afterwards shows that neither is in use.
    EXPECT_FALSE(SetAiScriptImages(bad, AssembleOrFail("", true), error));
    bool expansion = false;
    EXPECT_EQ(FindAiScript(AiScriptId("EnBk"), expansion), 0u);
}

} // namespace

namespace {

// Damaged copies of the install's image: whatever the check takes must run
// every script it names for 40 frames without reading outside the image
// (the sanitizers watch the reads).
TEST(AiScriptImage, MutatedImagesThatPassRunSafely) {
    const std::vector<uint8_t> good = AssembleOrFail(tools::DatakitAiScriptText(false), false);
    AiHooks hooks;
    hooks.playerSlotType = [](uint8_t) { return uint8_t(1); };
    // Answers 0 to 3 by unit type, so that scripts which compare counts do not all see the same
    // number.
    hooks.unitCount = [](uint16_t type, bool, uint8_t) { return uint32_t(type & 3); };
    KScopedHooks<AiHooks> scoped(SetAiHooks, hooks);
    // The fixed seed gives the same damage on each run, so a failure can be repeated.
    std::mt19937 random(53);
    uint32_t accepted = 0;
    for (uint32_t round = 0; round < 300; ++round) {
        std::vector<uint8_t> image = good;
        // Changes one to four bytes. A new byte can equal the old one, so an image may also come
        // through unchanged.
        for (uint32_t flips = 1 + random() % 4; flips > 0; --flips)
            image[random() % image.size()] = uint8_t(random());
        // About one image in eight is also cut, to anything from no bytes to one less than its
        // full length.
        if (random() % 8 == 0)
            image.resize(random() % image.size());
        std::string error;
        if (!SetAiScriptImages(image, AssembleOrFail("", true), error))
            continue;
        ++accepted;
        uint32_t failedAt = 0;
        // Starts a script at each offset the table walk reports; returning true keeps the walk
        // going to the next entry.
        AiWalkIdTable(AiScriptImage(false), kAiMainEntryBytes, failedAt, [](uint32_t, uint32_t offset) {
            StartAiScript(nullptr, 0, offset, false);
            return true;
        });
        const ScopedGameRandom draws;
        for (uint32_t frame = 0; frame < 40; ++frame)
            RunAiScripts();
    }
    // If nearly all the images were refused, the loop would have run almost no scripts and shown
    // nothing, so more than 10 of the 300 must pass.
    EXPECT_GT(accepted, 10u);
}

} // namespace
