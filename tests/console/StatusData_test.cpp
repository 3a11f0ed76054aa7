// The data page's controls in a match of the install: the commands its
// clicks queue as exact bytes (none during replay playback), the group
// pictures' selection clicks, the progress bars drawn against the
// install's pictures, and the tooltips, also with string-table formats that
// do not take the name they are given.
#include "kavel/core/KMem.h"
#include "shell/gds/font.h"
#include "shell/gds/picture.h"
#include "shell/window.h"
#include "tests/console/StatusPageFixture.h"
#include "tools/DatakitCard.h"
#include "tools/TblWriter.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using consoletest::StatusPageFixture;

class StatusDataTest : public StatusPageFixture {
  protected:
    void SetUp() override {
        StatusPageFixture::SetUp();
        // The building starts with nothing in training, research or upgrade, so each test chooses
        // the page's layout by filling in just one of them.
        building_ = Unit(2);
        building_->trainQueue.fill(kNoUnitType);
        building_->typeData.Byte(9) = kNoTech;
        building_->typeData.Byte(10) = kNoUpgrade;
    }
    // Empties the turn buffer first, so Queued() afterwards holds only what this click added. The
    // handler is called directly, without a mouse event.
    void Click(int16_t id) {
        TurnBufferLength = 0;
        OnStatControlClick(Control(id));
    }
    CUnit* building_ = nullptr;
};

TEST_F(StatusDataTest, ClicksCancelWhatThePageShowsAsExactCommandBytes) {
    building_->trainQueue[0] = 0;
    building_->trainQueue[1] = 0;
    Select({building_});
    ASSERT_EQ(StatusLayoutKind, kLayoutTrainQueue);
    // The command is 0x20 followed by the place as a 16-bit number, low byte first. Place 1 comes
    // before place 0 because only a number other than zero shows the byte order.
    Click(kStatQueueFirstId + 1);
    EXPECT_EQ(Queued(), (Bytes{0x20, 0x01, 0x00})) << "the second place";
    Click(kStatQueueFirstId);
    EXPECT_EQ(Queued(), (Bytes{0x20, 0x00, 0x00})) << "the first place";

    // The queue is emptied before research is set, and research before the upgrade, so that a
    // single activity decides the layout each time.
    building_->trainQueue.fill(kNoUnitType);
    building_->typeData.Byte(9) = 1;
    Select({building_});
    ASSERT_EQ(StatusLayoutKind, kLayoutResearch);
    Click(kStatResearchIconId);
    EXPECT_EQ(Queued(), Bytes{0x31});
    building_->typeData.Byte(9) = kNoTech;
    building_->typeData.Byte(10) = 2;
    Select({building_});
    ASSERT_EQ(StatusLayoutKind, kLayoutUpgrade);
    Click(kStatResearchIconId);
    EXPECT_EQ(Queued(), Bytes{0x33});

    CUnit* cocoon = Unit(0);
    cocoon->unitType = 36;
    // The new type goes in at trainQueueSlot, the unit's current place in its queue, which need
    // not be entry 0.
    cocoon->trainQueue[cocoon->trainQueueSlot] = 37;
    Select({cocoon});
    ASSERT_EQ(StatusLayoutKind, kLayoutMorph);
    Click(kStatMakingIconId);
    EXPECT_EQ(Queued(), Bytes{0x18}) << "a morph is cancelled";
    // The page is not rebuilt after this flag is set, so its control is still there and the click
    // handler itself has to refuse.
    cocoon->statusFlags |= kUnitDisabled;
    Click(kStatMakingIconId);
    EXPECT_EQ(Queued(), Bytes{}) << "not while it is disabled";
    // With the flag cleared again, replay playback is the only thing left that can stop the next
    // click.
    cocoon->statusFlags &= ~kUnitDisabled;
    ReplayPlayback = true;
    Click(kStatMakingIconId);
    EXPECT_EQ(Queued(), Bytes{}) << "nothing during replay playback";
}

TEST_F(StatusDataTest, GroupPicturesSelectTheOthersOrTheClickedTypeOrTheUnit) {
    // This gives the group two unit types, so that a click for one type has something to leave
    // out.
    Unit(5)->unitType = 1;
    const std::vector<CUnit*> group = {Unit(0), Unit(1), Unit(5)};
    // Finds the picture by the unit it stands for, so the test does not assume the order in which
    // the page lays out the group.
    const auto pictureOf = [](const CUnit* u) -> const _CTRL* {
        for (int16_t id = kStatGroupFirstId; id <= kStatGroupLastId; ++id)
            if (StatControlDataOf(id)->unit == u)
                return Control(id);
        return nullptr;
    };
    // Skips the empty places but keeps the order, so the comparisons below check the order of the
    // selection as well.
    const auto selected = [] {
        std::vector<CUnit*> units;
        for (CUnit* u : CurrentSelection)
            if (u)
                units.push_back(u);
        return units;
    };
    Select(group);
    ASSERT_EQ(StatusLayoutKind, kLayoutGroup);
    KeyStates[0x10] = 1;
    SelectFromGroupPicture(pictureOf(Unit(0)));
    // The key is released at once, or the next picture click would still count as a Shift click.
    KeyStates[0x10] = 0;
    EXPECT_EQ(selected(), (std::vector<CUnit*>{Unit(1), Unit(5)})) << "Shift: all but the clicked one";
    EXPECT_TRUE(StatusDataDirty);

    // The click before changed the selection, so the full group and its pictures have to be set up
    // again.
    Select(group);
    KeyStates[0x11] = 1;
    SelectFromGroupPicture(pictureOf(Unit(1)));
    KeyStates[0x11] = 0;
    EXPECT_EQ(selected(), (std::vector<CUnit*>{Unit(0), Unit(1)})) << "Control: every unit of its type";

    Select(group);
    TurnBufferLength = 0;
    SelectFromGroupPicture(pictureOf(Unit(5)));
    EXPECT_EQ(selected(), std::vector<CUnit*>{Unit(5)}) << "a plain click: the unit alone";
    EXPECT_GT(TurnBufferLength, 0u) << "and the selection is sent";
}

TEST_F(StatusDataTest, ProgressBarsShowTheFullPictureOverTheirShareOfTheWidth) {
    // A building that is not completed gets the construction page, which holds the progress bar.
    building_->statusFlags &= ~kUnitCompleted;
    Select({building_});
    ASSERT_EQ(StatusLayoutKind, kLayoutConstruction);
    _CTRL* bar = Control(kStatBuildProgressId);
    ASSERT_TRUE(bar && bar->draw);
    _GDSBITMAP empty{}, full{};
    // The remainder keeps the index within the three race letters whatever value ConsoleRace
    // holds.
    const char letter = RaceLetters[ConsoleRace % 3];
    // Loading allocates the picture's bits and the test owns them, so both pictures are freed at
    // the end.
    LoadPictureBitmap((std::string("game\\") + letter + "pbrempt.pcx").c_str(), &empty, nullptr);
    LoadPictureBitmap((std::string("game\\") + letter + "pbrfull.pcx").c_str(), &full, nullptr);
    const int32_t width = bar->right - bar->left + 1, height = bar->bottom - bar->top + 1;
    // The buffer covers the whole dialog because the bar draws at its place within it, not at the
    // corner.
    std::vector<uint8_t> pixels(size_t(StatDataDialog->right + 1) * (StatDataDialog->bottom + 1));
    _GDSBITMAP target{uint16_t(StatDataDialog->right + 1), uint16_t(StatDataDialog->bottom + 1),
                      pixels.data()};
    _GDSBITMAP* saved = DrawTarget;
    DrawTarget = &target;
    for (const int16_t percent : {0, 50, 100}) {
        StatControlDataOf(kStatBuildProgressId)->value = percent;
        bar->draw(bar, 0, 0, GdsRect{0, 0, int16_t(target.width - 1), int16_t(target.height - 1)});
        size_t wrong = 0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                // The division rounds down: a bar 75 wide at 50% has 37 full columns, 0 to 36. At
                // 0 no column is full and at 100 all are.
                const _GDSBITMAP& from = x < percent * width / 100 ? full : empty;
                // Wrong pixels are counted and checked once, which avoids a failure message for
                // each pixel. Each bitmap's rows are stepped by its own width.
                wrong += pixels[size_t(bar->top + y) * target.width + size_t(bar->left + x)] !=
                         from.bits[size_t(y) * from.width + size_t(x)];
            }
        EXPECT_EQ(wrong, 0u) << percent << "%";
    }
    DrawTarget = saved;
    KMEM_FREE(empty.bits);
    KMEM_FREE(full.bits);
}

TEST_F(StatusDataTest, TooltipsNameTheUnitAndBadFormatsShowItAlone) {
    building_->trainQueue[0] = 0;
    Select({building_});
    char text[260];
    StatTooltipText(Control(kStatQueueFirstId), text, sizeof text);
    const std::string name = GetUnitTypeName(0);
    EXPECT_EQ(std::string(text), "Cancel " + name);
    StatTooltipText(Control(kStatQueueFirstId + 1), text, sizeof text);
    EXPECT_EQ(std::string(text), "") << "an empty place has no tooltip";

    // A table whose making and cargo tooltips take other arguments than
    // the one name they get.
    std::vector<std::string> strings = tools::DatakitStatTxtStrings();
    // String numbers start at 1 and the vector at 0, hence the - 1. Each race gets a different
    // misfit: one argument too many, the wrong kind, and a "%n".
    for (uint32_t race = 0; race < 3; ++race)
        strings[802 + race - 1] = race == 0 ? "%s %s" : race == 1 ? "%d" : "%n%s";
    strings[808 - 1] = "%s%s%s";
    std::vector<uint8_t> table;
    std::string error;
    ASSERT_TRUE(WriteStringTable(strings, table, error)) << error;
    const void* savedTable = StatTxtTable;
    // StatTxtTable now points into the local vector, which must neither grow nor go away until the
    // saved pointer is put back.
    StatTxtTable = table.data();
    // The check's verdicts are kept and used by later tooltips, so it has to run after every
    // change of the table, including the change back below.
    CheckStatTooltipFormats();
    for (uint8_t race = 0; race < 3; ++race)
        EXPECT_FALSE(StatMakingFormatValid(race)) << int(race);
    EXPECT_FALSE(StatCargoFormatValid());
    // With the format refused, the name is shown without the "Cancel " that stood before it.
    StatTooltipText(Control(kStatQueueFirstId), text, sizeof text);
    EXPECT_EQ(std::string(text), name);
    StatTxtTable = savedTable;
    CheckStatTooltipFormats();
    EXPECT_TRUE(StatMakingFormatValid(0) && StatCargoFormatValid());

    ReplayPlayback = true;
    StatTooltipText(Control(kStatQueueFirstId), text, sizeof text);
    EXPECT_EQ(std::string(text), "") << "during playback only the stat icons explain themselves";
}

// A text whose line is taller than its control is not drawn at all.
TEST_F(StatusDataTest, EveryTextOfThePageFitsItsFontsLine) {
    for (const _CTRL* c = StatDataDialog->dialog.children; c; c = c->next) {
        if (c->type != uint16_t(CtrlType::LeftText))
            continue;
        // Selecting the control's font sets FontHeight, so this must come before the comparison;
        // the font is released again for the next control.
        CtrlSelectFont(c);
        EXPECT_LE(int32_t(FontHeight), c->bottom - c->top + 1) << "text " << c->id;
        FontSelect(nullptr);
    }
}

TEST_F(StatusDataTest, TheStatIconsShowArmourShieldsAndWeapons) {
    CUnit* walker = Unit(0);
    Select({walker});
    ASSERT_EQ(StatusLayoutKind, kLayoutUnit);
    uint32_t shown = 0;
    for (int16_t id = kStatIconFirstId; id <= kStatIconLastId; ++id)
        if (Shown(id)) {
            ++shown;
            EXPECT_TRUE(Control(id)->flags & kCtrlDisabled) << "stat icons cannot be clicked";
            EXPECT_EQ(StatControlDataOf(id)->value, 12);
        }
    // The expected number of icons is worked out from the loaded unit tables, so the test also
    // holds when those give the type no weapon or no shields.
    const bool armour = UnitTypeArmorUpgrade[0] != 60;
    const bool weapon = UnitTypeGroundWeapon[0] != kNoWeapon;
    EXPECT_EQ(shown, uint32_t(armour) + uint32_t(weapon) + uint32_t(UnitTypeHasShields[0] != 0));
    if (weapon) {
        // The icons fill the controls from the first id without gaps: the weapon is second after
        // an armour icon, and first if there is none.
        const int16_t id = int16_t(kStatIconFirstId + (armour ? 1 : 0));
        EXPECT_EQ(StatControlDataOf(id)->icon.kind, StatIconKind::Weapon);
        char text[260];
        StatTooltipText(Control(id), text, sizeof text);
        EXPECT_NE(std::string(text).find("Damage:"), std::string::npos) << text;
    }
}

} // namespace
