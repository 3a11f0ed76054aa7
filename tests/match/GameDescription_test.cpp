/*
 * Checks the text form of a game description in both directions, and the program information given
 * to the network library. The text is eleven fields, each closed by a comma, then the creator's
 * name and the map name, each closed by a carriage return. A field that holds its default is
 * written empty, and the reader turns an empty field back into that default. The reader accepts a
 * text as a whole or not at all, so most tests feed it either the encoder's output or a text with
 * one thing wrong.
 */
#include "match/GameDescription.h"

#include "kavel/core/KStr.h"
#include "shell/init.h"

#include <gtest/gtest.h>
#include <string>

namespace {

GameDescription Named(const char* creator, const char* map) {
    GameDescription d;
    KStrCopy(d.creator, creator, sizeof d.creator);
    KStrCopy(d.mapName, map, sizeof d.mapName);
    return d;
}

std::string Encoded(const GameDescription& d, uint32_t size = kGameDescriptionTextSize) {
    // The buffer has its full size whatever size is passed, since size only limits what the
    // encoder may use. The buffer starts uninitialised, so the return relies on the encoder's
    // terminator.
    char text[kGameDescriptionTextSize];
    EncodeGameDescription(text, d, size);
    return text;
}

TEST(GameDescriptionTest, ANewGameOn128By96EncodesItsSizeAs43AndOneOfEightAsABareComma) {
    GameDescription d = Named("Ann", "Duel");
    d.mapWidth = 128;
    d.mapHeight = 96;
    // The size field is one digit for the width and one for the height, in units of 32: 128 / 32 =
    // 4 and 96 / 32 = 3.
    EXPECT_EQ(Encoded(d), ",43,,,,,,,,,,Ann\rDuel\r");
}

TEST(GameDescriptionTest, EveryFieldRoundTripsThroughTheText) {
    // Both names have the greatest length the reader takes; one character more is refused in the
    // table of bad texts.
    GameDescription d = Named("Creator of 24 characters", "A map name of 31 characters....");
    d.savedGameId = 0xDEADBEEF;
    d.mapWidth = 64;
    d.mapHeight = 256;
    d.players = 3;
    d.maxPlayers = 6;
    d.gameSpeed = 6;
    d.leagueCondition = 2;
    d.gameType = 0x0F;
    d.gameSubType = 3;
    d.gameTypeValue = 0x1234;
    d.reserved = 7;
    d.tileset = 7;
    d.replay = 1;
    const std::string text = Encoded(d);
    ASSERT_LT(text.size(), kGameDescriptionTextSize);
    GameDescription back;
    ASSERT_TRUE(DecodeGameDescription(back, text.c_str())) << text;
    // Encoding again also compares fields that are not checked one by one below, such as
    // gameSpeed, gameType and replay.
    EXPECT_EQ(Encoded(back), text);
    EXPECT_EQ(back.savedGameId, 0xDEADBEEFu);
    EXPECT_EQ(back.mapWidth, 64u);
    EXPECT_EQ(back.mapHeight, 256u);
    EXPECT_EQ(back.players, 3u);
    EXPECT_EQ(back.maxPlayers, 6u);
    EXPECT_EQ(back.gameTypeValue, 0x1234u);
    EXPECT_EQ(back.tileset, 7u);
    EXPECT_STREQ(back.creator, d.creator);
    EXPECT_STREQ(back.mapName, d.mapName);
}

TEST(GameDescriptionTest, BareCommasDecodeToTheDefaults) {
    GameDescription d;
    // A value other than the default shows that the reader stores 4 for an empty field and does
    // not just leave the old value.
    d.gameSpeed = 0;
    ASSERT_TRUE(DecodeGameDescription(d, ",,,,,,,,,,,Bo\rMap\r"));
    EXPECT_EQ(d.mapWidth, 256u);
    EXPECT_EQ(d.mapHeight, 256u);
    EXPECT_EQ(d.players, 1u);
    EXPECT_EQ(d.maxPlayers, 8u);
    EXPECT_EQ(d.gameSpeed, 4u);
    EXPECT_EQ(d.savedGameId, 0u);
    EXPECT_EQ(d.tileset, 0u);
    EXPECT_STREQ(d.creator, "Bo");
    EXPECT_STREQ(d.mapName, "Map");
}

TEST(GameDescriptionTest, BadTextsAreRefusedAndLeaveTheRecordAlone) {
    struct Case {
        const char* text;
        const char* why;
    };
    // The commas before a value give its field: one for the map size, two for the players and
    // their maximum, three for the speed, four for the league condition, nine for the tileset. In
    // the size field 98 means 9 * 32 = 288 wide, over the limit of 256. In the players field 32
    // means 3 players where at most 2 may play.
    const Case kCases[] = {
        {",,,,,,,,,,,ABCDEFGHIJKLMNOPQRSTUVWXY\rMap\r", "a creator's name of 25 characters"},
        {",,,,,,,,,,,Bo\rA map name of 32 characters.....\r", "a map name of 32 characters"},
        {",,,,,,,,,,,\rMap\r", "no creator"},
        {",,,,,,,,,,,Bo\r\r", "no map name"},
        {",,,,,,,,,,,Bo\rMap", "no end mark after the map name"},
        {",,,,,,,,,,,Bo\rMap\rx", "something after the map name"},
        {",,,,,,,,,,Bo\rMap\r", "ten fields"},
        {"g,,,,,,,,,,,Bo\rMap\r", "a character that is not a digit"},
        {"123456789,,,,,,,,,,,Bo\rMap\r", "nine digits in a 32-bit field"},
        {",188,,,,,,,,,,Bo\rMap\r", "three digits in a byte field"},
        {",08,,,,,,,,,,Bo\rMap\r", "a width of 0"},
        {",80,,,,,,,,,,Bo\rMap\r", "a height of 0"},
        {",98,,,,,,,,,,Bo\rMap\r", "a width of 288"},
        {",,29,,,,,,,,,Bo\rMap\r", "2 players of at most 9"},
        {",,32,,,,,,,,,Bo\rMap\r", "3 players of at most 2"},
        {",,,7,,,,,,,,Bo\rMap\r", "speed 7"},
        {",,,,7,,,,,,,Bo\rMap\r", "league condition 7"},
        {",,,,,,,,,8,,Bo\rMap\r", "tileset 8"},
        {",,,,,,,,,,,B\x01o\rMap\r", "a control character in the creator's name"},
        {",,,,,,,,,,,Bo\rM\nap\r", "a line feed in the map name"},
        {",,,,,,,,,,,Bo\rM\tap\r", "a tab in the map name"},
    };
    for (const Case& c : kCases) {
        GameDescription d = Named("kept", "kept");
        EXPECT_FALSE(DecodeGameDescription(d, c.text)) << c.why;
        // In several cases the creator's name is good and the fault comes after it, so this fails
        // if the reader stores names before it has checked the whole text.
        EXPECT_STREQ(d.creator, "kept") << c.why;
    }
}

TEST(GameDescriptionTest, ATextWithoutItsEndWithin128BytesIsRefused) {
    // The map name's end mark comes at index 214: 11 commas, 2 letters and a carriage return, then
    // 200 letters.
    std::string text = ",,,,,,,,,,,Bo\r" + std::string(200, 'm') + "\r";
    GameDescription d;
    EXPECT_FALSE(DecodeGameDescription(d, text.c_str()));
}

TEST(GameDescriptionTest, MapNameColourCodesAreKept) {
    GameDescription d;
    // Code 3 is accepted in a map name although a tab and a line feed are not, so the reader
    // cannot refuse all control characters there.
    ASSERT_TRUE(DecodeGameDescription(d, ",,,,,,,,,,,Bo\r\x03Red\r"));
    EXPECT_STREQ(d.mapName, "\x03Red");
}

// A carriage return or line feed in a name was written as a line feed,
// which the reader refuses: such a game could not be joined.
TEST(GameDescriptionTest, CarriageReturnsAndLineFeedsInNamesAreWrittenAsBlanks) {
    const GameDescription d = Named("An\rn", "Two\nLines\rMap");
    const std::string text = Encoded(d);
    // Each mark becomes one blank, so the names keep their length and the only carriage returns
    // left are the two end marks.
    EXPECT_EQ(text, ",,,,,,,,,,,An n\rTwo Lines Map\r");
    GameDescription back;
    ASSERT_TRUE(DecodeGameDescription(back, text.c_str()));
    EXPECT_STREQ(back.mapName, "Two Lines Map");
}

TEST(GameDescriptionTest, TheLongestDescriptionFitsAndASmallBufferStaysTerminated) {
    GameDescription d = Named("Creator of 24 characters", "A map name of 31 characters....");
    // The values avoid the known defaults, such as 256 for the width, 1 for players and 4 for the
    // speed, because a default is written empty and would shorten the text.
    d.savedGameId = 0xFFFFFFFF;
    d.mapWidth = 160;
    d.players = 7;
    d.gameSpeed = 5;
    d.leagueCondition = 6;
    d.gameType = 0xFF;
    d.gameSubType = 0xFF;
    d.gameTypeValue = 0xFFFF;
    d.reserved = 0xFFFFFFFF;
    d.tileset = 7;
    d.replay = 1;
    const std::string text = Encoded(d);
    EXPECT_LT(text.size(), kGameDescriptionTextSize);
    const std::string cut = Encoded(d, 8); // fields that do not fit are written empty
    // A length under 8 shows that the terminator lies inside the 8 bytes the encoder was given.
    EXPECT_LT(cut.size(), 8u);
    EXPECT_EQ(cut.substr(0, 1), ",");
}

TEST(GameDescriptionTest, TheProgramInfoNamesTheProductAndItsVersion) {
    PROGRAMDATA p;
    FillProgramInfo(p);
    EXPECT_EQ(p.size, KNET_PROGRAMDATA_SIZE);
    // ExpansionActive is read and not set here, so the expected name and code follow whichever
    // state the test runs in.
    EXPECT_STREQ(p.programName, ExpansionActive ? "Duskmoor" : "Korvantis");
    EXPECT_EQ(p.productCode, ExpansionActive ? 0x4B56444Du : 0x4B4F5256u);
    EXPECT_EQ(p.versionNumber, 211u);
    EXPECT_EQ(p.maxPlayers, 8u);
    EXPECT_EQ(p.advertisement, 255u);
    EXPECT_EQ(p.word14, 1033u);
    EXPECT_EQ(p.programDescription, VersionText);
}

} // namespace
