// Dialog resources into control trees: the records, texts, hotkeys,
// pictures, animated items and their videos as the builder wrote them; every
// damaged resource refused before anything is loaded; the lookups and walks.
#include "kavel/core/KErr.h"
#include "shell/dlg/ctrldraw.h"
#include "shell/gds/font.h"
#include "tests/shell/dlg/DlgTestSupport.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {

using dlgtest::BuildResource;
using dlgtest::LoadedDialog;
using dlgtest::PutU16;
using dlgtest::PutU32;

// Turns short dialog descriptions into resource bytes with the builder, loads them and compares
// the resulting control tree with the description. The text below serves twice: once loaded as it
// stands, and once damaged a few bytes at a time to see the loader refuse it. Its records are
// numbered from the dialog as 0, so the control that d.Child(n) returns is record n + 1 in the
// builder's layout. The later tests use small dialogs of their own for procedures, lookups and
// walks, and bare controls for the font choice. Picture loads are counted in a global that
// outlives a single test, so it is compared as a difference.
constexpr const char* kDialog = R"(
dialog pos 10,20 size 200,100 flags visible|modal canvas 200,100
button id 1 rect 0,0,50,20 text "Go" flags visible|interactive frame 3 checked 1 user 77
picture id 2 rect 60,0,99,39 text "w8h4" flags visible
animated id 3 rect 100,10,199,49 text "Anim" flags visible hot 0,0,99,39 textrect 1,2,3,4 glow 40 pan -500
video flags 1 blend 50 file "a.smk" pos 1,2 size 3,4
video flags 16 blend 30
picture id 4 rect 0,50,39,89 borrow 2 flags visible
)";

TEST(DialogResource, LoadsTheTreeTheBuilderWrote) {
    const int loadedBefore = dlgtest::gPicturesLoaded;
    LoadedDialog d(BuildResource(kDialog));
    ASSERT_NE(d.get(), nullptr) << d.Why();
    EXPECT_EQ(d->type, 0);
    EXPECT_EQ(d->left, 10);
    EXPECT_EQ(d->top, 20);
    EXPECT_EQ(d->right, 199); // width - 1 until the dialog is shown
    EXPECT_EQ(d->bottom, 99);
    // The text asks for visible and modal alone; the third flag is added on the way to the loaded
    // tree.
    EXPECT_EQ(d->flags, kCtrlVisible | kCtrlModal | kCtrlFreeRecord);
    EXPECT_EQ(d->parent, nullptr);
    EXPECT_EQ(d->next, nullptr);
    EXPECT_EQ(d->dialog.canvas.width, 200);
    // Loading gives the canvas its size but no pixels, so nothing may draw into it yet.
    EXPECT_EQ(d->dialog.canvas.bits, nullptr);
    EXPECT_EQ(d->draw, DlgDraw);

    _CTRL* button = d.Child(0);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->type, 2);
    EXPECT_STREQ(button->text, "Go");
    EXPECT_EQ(button->frameBase, 3);
    EXPECT_EQ(button->button.checked, 1u);
    EXPECT_EQ(button->userValue, 77u);
    EXPECT_EQ(button->parent, d.get());
    // The default procedure is looked up by control type, and a button is type 2.
    EXPECT_EQ(button->proc, CtrlProcs[2]);
    EXPECT_EQ(button->draw, ButtonDraw);

    // The picture loaded through the callback; the last control borrows it.
    _CTRL* picture = d.Child(1);
    EXPECT_EQ(picture->picture.width, 8);
    EXPECT_EQ(picture->picture.height, 4);
    ASSERT_NE(picture->picture.bits, nullptr);
    EXPECT_EQ(picture->flags & kCtrlBorrowedPicture, 0u);
    _CTRL* borrower = d.Child(3);
    // The borrower holds the same pointer, not a copy, so the pixels live only as long as their
    // owner. The flag checked on both controls tells which of them that is.
    EXPECT_EQ(borrower->picture.bits, picture->picture.bits);
    EXPECT_EQ(borrower->picture.width, 8);
    EXPECT_NE(borrower->flags & kCtrlBorrowedPicture, 0u);
    EXPECT_EQ(borrower->next, nullptr);
    EXPECT_EQ(dlgtest::gPicturesLoaded, loadedBefore + 1);

    // The animated item: its text rectangle moved by its corner, its videos
    // chained and ended.
    _CTRL* anim = d.Child(2);
    const CtrlAnimatedFields& a = anim->animated;
    // The text rectangle is written relative to the control at 100,10, so 1,2,3,4 becomes
    // 101,12,103,14.
    EXPECT_EQ(a.textRect[0], 101);
    EXPECT_EQ(a.textRect[1], 12);
    EXPECT_EQ(a.textRect[2], 103);
    EXPECT_EQ(a.textRect[3], 14);
    // Unlike the text rectangle, the hot rectangle stays as written and is not moved by the
    // corner.
    EXPECT_EQ(a.hotRect[2], 99);
    EXPECT_EQ(a.glow, 40);
    EXPECT_EQ(a.pan, -500);
    ASSERT_NE(a.videos, nullptr);
    EXPECT_EQ(a.videos->videoFlags, 1u);
    EXPECT_EQ(a.videos->blendLevel, 50);
    EXPECT_STREQ(a.videos->fileName, "a.smk");
    EXPECT_EQ(a.videos->width, 3);
    ASSERT_NE(a.videos->next, nullptr);
    // A video line without a file gives a null name, not an empty string.
    EXPECT_EQ(a.videos->next->fileName, nullptr);
    EXPECT_EQ(a.videos->next->blendLevel, 30);
    EXPECT_EQ(a.videos->next->next, nullptr);
}

TEST(DialogResource, ADialogWithoutChildrenHasNoControls) {
    LoadedDialog d(BuildResource("dialog size 64,32"));
    ASSERT_NE(d.get(), nullptr) << d.Why();
    EXPECT_EQ(d->dialog.children, nullptr);
}

// Either hotkey flag makes the first character of the text the hotkey, and CtrlDisplayText returns
// a pointer just past it. Only the character hotkey changes the stored text: "Quit" is kept as
// "quit" and shown as "uit", while "Xyz" with a key hotkey stays as it is and shows "yz".
TEST(DialogResource, HotkeysAndTexts) {
    LoadedDialog d(BuildResource(R"(dialog size 64,32
button id 1 text "Quit" flags charhotkey
button id 2 text "" flags charhotkey|keyhotkey
button id 3
picture id 4
button id 5 text "Xyz" flags keyhotkey
)"));
    ASSERT_NE(d.get(), nullptr) << d.Why();
    // The character hotkey is lower-cased in memory and not displayed.
    EXPECT_STREQ(d.Child(0)->text, "quit");
    EXPECT_STREQ(CtrlDisplayText(d.Child(0)), "uit");
    // A hotkey flag on an empty text shows the empty text, not what lies past it.
    EXPECT_EQ(CtrlDisplayText(d.Child(1)), d.Child(1)->text);
    EXPECT_STREQ(CtrlDisplayText(d.Child(1)), "");
    // No text: none shown; a picture without a text loads no picture.
    EXPECT_EQ(d.Child(2)->text, nullptr);
    EXPECT_EQ(CtrlDisplayText(d.Child(2)), nullptr);
    EXPECT_EQ(d.Child(3)->picture.bits, nullptr);
    // A key hotkey keeps its case.
    EXPECT_STREQ(d.Child(4)->text, "Xyz");
    EXPECT_STREQ(CtrlDisplayText(d.Child(4)), "yz");
}

struct Damage {
    const char* what;
    // Edits the bytes in place; the layout gives the record offsets of the intact resource, so
    // they must be read as positions before the damage.
    std::function<void(std::vector<uint8_t>&, const tools::DialogLayout&)> apply;
};

TEST(DialogResource, DamagedResourcesAreRefusedBeforeAnythingLoads) {
    tools::DialogLayout at;
    const std::vector<uint8_t> intact = BuildResource(kDialog, &at);
    const auto& rec = at.recordOffsets;
    const uint32_t size = uint32_t(intact.size());
    // Record 3 is the animated control, the only one here with videos, and it has two.
    const uint32_t video0 = at.videoOffsets[3][0], video1 = at.videoOffsets[3][1];
    // The patched positions follow the record layout: next at 0, borrowed picture at 16, text at
    // 20, type at 34, and the dialog's children or the animated item's videos at 66. In a video
    // record next is at 0 and the file name at 10. A borrowed picture is named by its record's
    // offset negated in 32 bits, so 0u - rec[4] means the record at rec[4], while 0u - 5 points at
    // offset 5, where no record starts.
    const Damage kCases[] = {
        {"a child's next past the file", [&](auto& b, auto&) { PutU32(b, rec[1], size); }},
        {"a child's next whose record runs off the end",
         [&](auto& b, auto&) { PutU32(b, rec[1], size - 20); }},
        {"a text offset past the file", [&](auto& b, auto&) { PutU32(b, rec[1] + 20, size + 100); }},
        {"a string not ended in the file", [&](auto& b, auto&) { b.back() = 'x'; }},
        {"children past the file", [&](auto& b, auto&) { PutU32(b, 66, size); }},
        {"a child of type 0", [&](auto& b, auto&) { PutU16(b, rec[1] + 34, 0); }},
        {"a type past the table", [&](auto& b, auto&) { PutU16(b, rec[2] + 34, 15); }},
        {"a chain in a circle", [&](auto& b, auto&) { PutU32(b, rec[4], rec[1]); }},
        {"a child that is its own next", [&](auto& b, auto&) { PutU32(b, rec[2], rec[2]); }},
        {"videos past the file", [&](auto& b, auto&) { PutU32(b, rec[3] + 66, size - 4); }},
        {"a video chain in a circle", [&](auto& b, auto&) { PutU32(b, video1, video0); }},
        {"a video file name past the file", [&](auto& b, auto&) { PutU32(b, video0 + 10, size); }},
        {"a borrowed picture naming no record", [&](auto& b, auto&) { PutU32(b, rec[4] + 16, 0u - 5); }},
        {"a picture borrowed from a borrower", [&](auto& b, auto&) { PutU32(b, rec[1] + 16, 0u - rec[4]); }},
        {"a picture that loads and borrows", [&](auto& b, auto&) { PutU32(b, rec[2] + 16, 0u - rec[1]); }},
        {"a first record that is no dialog", [&](auto& b, auto&) { PutU16(b, 34, 2); }},
        {"a record shorter than its type", [&](auto& b, auto&) { b.resize(60); }},
        {"an empty file", [&](auto& b, auto&) { b.clear(); }},
    };
    for (const Damage& c : kCases) {
        std::vector<uint8_t> bytes = intact;
        c.apply(bytes, at);
        const int loadedBefore = dlgtest::gPicturesLoaded;
        // Cleared for each case, or the error left by the previous one would satisfy the check
        // below.
        KErrSetLastError(0);
        const char* why = nullptr;
        _CTRL* d = DlgInitControls(bytes.data(), uint32_t(bytes.size()), dlgtest::FakePictureLoader, __FILE__,
                                   __LINE__, &why);
        EXPECT_EQ(d, nullptr) << c.what;
        // The checks do not stop the test, so a tree returned by mistake is still released. In the
        // expected case this passes null, and the last error must survive the call.
        DlgFreeControls(d);
        EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_INVALID_DATA)) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
        // Some of the damage lies in records after the picture's, so this holds only if the whole
        // resource is checked before the first load.
        EXPECT_EQ(dlgtest::gPicturesLoaded, loadedBefore) << c.what;
    }
}

// Offset 0 is where the dialog's own record lies, so a next of 0 has to become a null pointer and
// not be followed.
TEST(DialogResource, ANextOfZeroEndsTheVideoChain) {
    tools::DialogLayout at;
    std::vector<uint8_t> bytes = BuildResource(R"(dialog size 64,32
animated id 1 rect 0,0,9,9
video blend 1
)",
                                               &at);
    LoadedDialog d(bytes);
    ASSERT_NE(d.get(), nullptr) << d.Why();
    ASSERT_NE(d.Child(0)->animated.videos, nullptr);
    EXPECT_EQ(d.Child(0)->animated.videos->next, nullptr);
}

uint32_t NewProc(_CTRL*, _EVENT*) {
    return 7;
}

// A result other than 0 stops DlgForEachControl. The id travels as an unsigned integer and is
// narrowed to 16 bits before the comparison.
uint32_t StopAtId(_CTRL* c, uintptr_t id) {
    return c->id == int16_t(id) ? 1 : 0;
}

// Returns 0 so that the walk goes on to the end; the counter's address travels in the integer
// argument.
uint32_t CountVisit(_CTRL*, uintptr_t counter) {
    ++*reinterpret_cast<int*>(counter);
    return 0;
}

TEST(DialogControls, SetProcsFindAndWalk) {
    LoadedDialog d(BuildResource(R"(dialog size 64,32
button id 0
button id 1
button id 2
button id 3
button id 4
ltext id -3
)"));
    ASSERT_NE(d.get(), nullptr) << d.Why();
    // Entry n serves the control with id n + 1. Id 2 meets the null entry and keeps its default,
    // as do ids 0, 4 and -3, which lie outside 1 to 3.
    const CtrlProc procs[3] = {NewProc, nullptr, NewProc};
    DlgSetControlProcs(d.get(), 3, procs);
    EXPECT_EQ(InteractProcCount, 3u);
    const CtrlProc expected[] = {CtrlProcs[2], NewProc, CtrlProcs[2], NewProc, CtrlProcs[2], CtrlProcs[9]};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(d.Child(i)->proc, expected[i]) << i;
    EXPECT_EQ(CtrlForwardEvent(d.Child(1), nullptr), 7u);

    EXPECT_EQ(DlgFindControl(d.get(), 3), d.Child(3));
    EXPECT_EQ(DlgFindControl(d.Child(5), 4), d.Child(4)); // through a control's dialog
    EXPECT_EQ(DlgFindControl(d.get(), 9), nullptr);
    EXPECT_EQ(DlgFindControl(d.get(), -3), d.Child(5));

    // A walk from the dialog visits it and then its children; one from the
    // first child visits the children.
    int visits = 0;
    DlgForAllControls(d.get(), reinterpret_cast<uintptr_t>(&visits), CountVisit);
    EXPECT_EQ(visits, 7);
    visits = 0;
    DlgForAllControls(d->dialog.children, reinterpret_cast<uintptr_t>(&visits), CountVisit);
    EXPECT_EQ(visits, 6);
    // The walk hands back the callback's own result and leaves the control it stopped at in
    // FoundControl; a walk that runs to its end returns 0.
    EXPECT_EQ(DlgForEachControl(d.get(), StopAtId, 2), 1u);
    EXPECT_EQ(FoundControl, d.Child(2));
    EXPECT_EQ(DlgForEachControl(d.get(), StopAtId, 99), 0u);
}

TEST(DialogControls, FontByFlags) {
    _FONT small{}, normal{}, large{}, huge{};
    FontSmall = &small, FontNormal = &normal, FontLarge = &large, FontHuge = &huge;
    struct Case {
        uint32_t flags;
        _FONT* font;
    };
    // Two size flags together name no single size and fall back to the normal font, while flags
    // that have nothing to do with fonts leave the choice alone.
    const Case kCases[] = {
        {0, &normal},
        {kCtrlFontSmall, &small},
        {kCtrlFontLarge, &large},
        {kCtrlFontHuge, &huge},
        {kCtrlFontSmall | kCtrlFontLarge, &normal},
        {kCtrlFontLarge | kCtrlVisible | kCtrlDisabled, &large},
    };
    for (const Case& c : kCases) {
        _CTRL control{};
        control.flags = c.flags;
        CtrlSelectFont(&control);
        EXPECT_EQ(CurrentFont, c.font) << std::hex << c.flags;
    }
    // The fonts are locals of this test, so the selected font and the four globals must let go of
    // them before it returns.
    FontSelect(nullptr);
    FontSmall = FontNormal = FontLarge = FontHuge = nullptr;
}

} // namespace
