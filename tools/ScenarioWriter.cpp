// The scenario writer: sections from a map description, the map archive.
#include "tools/ScenarioWriter.h"

#include "kavel/core/KByteStream.h"
#include "scenario/Triggers.h"
#include "tools/GrvSign.h"
#include "tools/TblWriter.h"
#include "tools/TriggerNames.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace tools {

namespace {

// These two counts size the unit and player rule arrays and also bound the indexes taken from the
// rules. A rule outside them is dropped before it can reach an array.
constexpr uint32_t kUnitTypes = 228;
constexpr uint32_t kPlayers = 12;
constexpr uint32_t kTriggerRecordBytes = kTriggerBytes;

// A section of `size` bytes filled by `fill` through the library's writer.
template <typename Fill>
ChkSection Section(const char* tag, size_t size, Fill fill) {
    ChkSection s{tag, std::vector<uint8_t>(size, 0)};
    KByteWriter w(s.data.data(), s.data.size());
    fill(w);
    return s;
}

// Low byte first: a width of 256 (0x0100) becomes the bytes 0x00, 0x01.
std::vector<uint8_t> U16Pair(uint16_t a, uint16_t b) {
    return {uint8_t(a), uint8_t(a >> 8), uint8_t(b), uint8_t(b >> 8)};
}

// Writes 20 bytes: four u16 fields, four u8 fields and two u32 fields, the last of them always
// zero. The UNIT section counts on this length for its 36-byte records.
void WriteProps(KByteWriter& w, const ChkUnit& u) {
    w.WriteU16(u.validStates);
    w.WriteU16(u.validProperties);
    w.WriteU8(u.owner);
    w.WriteU8(u.hitPointPercent);
    w.WriteU8(u.shieldPercent);
    w.WriteU8(u.energyPercent);
    w.WriteU32(u.resources);
    w.WriteU16(u.hangar);
    w.WriteU16(u.states);
    w.WriteU32(0);
}

// The described trigger as the reader's record (conditions past 16 and
// actions past 64 are dropped; player codes past 26 are ignored).
TRIGGER TriggerRecord(const ChkTrigger& t) {
    TRIGGER record;
    for (size_t i = 0; i < record.conditions.size() && i < t.conditions.size(); ++i) {
        const ChkCondition& c = t.conditions[i];
        record.conditions[i] = {c.location,   c.player, c.amount, c.unitType,
                                c.comparison, c.id,     c.kind,   c.flags};
    }
    for (size_t i = 0; i < record.actions.size() && i < t.actions.size(); ++i) {
        const ChkAction& a = t.actions[i];
        record.actions[i] = {a.location, a.text,     a.sound, a.time,     a.player,
                             a.operand,  a.unitType, a.id,    a.modifier, a.flags};
    }
    record.executionFlags = t.executionFlags;
    // The record holds one flag per player code rather than a list: codes {0, 3} set players[0]
    // and players[3]. A code given twice changes nothing further.
    for (const uint8_t code : t.playerCodes)
        if (code < record.players.size())
            record.players[code] = 1;
    return record;
}

// Trigger records are written by the scenario reader's own writer, so the
// test maps cannot drift from the layout the game reads.
ChkSection TriggerSection(const char* tag, const std::vector<ChkTrigger>& triggers) {
    // The section size assumes that WriteTriggerRecord writes exactly kTriggerRecordBytes for each
    // trigger, however many conditions and actions the description gave.
    return Section(tag, triggers.size() * kTriggerRecordBytes, [&](KByteWriter& w) {
        for (const ChkTrigger& t : triggers)
            WriteTriggerRecord(w, TriggerRecord(t));
    });
}

// UNIS (100 weapons) or UNIx (130).
ChkSection UnitRuleSection(const ChkRules& rules, bool expansion) {
    const uint32_t weapons = expansion ? 130 : 100;
    std::vector<uint8_t> useDefault(kUnitTypes, 1);
    std::vector<ChkUnitRule> byType(kUnitTypes);
    for (const ChkUnitRule& r : rules.units) {
        if (r.type < kUnitTypes) {
            useDefault[r.type] = 0;
            byType[r.type] = r;
        }
    }
    // Weapons have no use-default bytes of their own in this section, so a weapon without a rule
    // is written with damage and bonus 0. Weapon 110 is dropped from the 100-weapon form and kept
    // in the 130-weapon one.
    std::vector<uint16_t> damage(weapons, 0), bonus(weapons, 0);
    for (const ChkWeaponRule& r : rules.weapons) {
        if (r.weapon < weapons) {
            damage[r.weapon] = r.damage;
            bonus[r.weapon] = r.bonus;
        }
    }
    // Per unit type: the flag byte, u32 hit points, u16 shields, u8 armour and four u16 values, 16
    // bytes in all. With 228 types that is 3648 bytes, plus 4 per weapon: 4048 for UNIS and 4168
    // for UNIx.
    const size_t size = kUnitTypes * (1 + 4 + 2 + 1 + 2 * 4) + weapons * 4;
    // The section is stored column by column: one field for all the types, then the next field.
    // The order of these loops is the file layout, and moving one shifts the columns after it
    // while the total size still matches.
    return Section(expansion ? "UNIx" : "UNIS", size, [&](KByteWriter& w) {
        w.WriteBytes(useDefault.data(), useDefault.size());
        for (const auto& r : byType)
            w.WriteU32(r.hitPoints);
        for (const auto& r : byType)
            w.WriteU16(r.shields);
        for (const auto& r : byType)
            w.WriteU8(r.armour);
        for (const auto& r : byType)
            w.WriteU16(r.buildTime);
        for (const auto& r : byType)
            w.WriteU16(r.mineralCost);
        for (const auto& r : byType)
            w.WriteU16(r.gasCost);
        for (const auto& r : byType)
            w.WriteU16(r.nameString);
        for (const uint16_t d : damage)
            w.WriteU16(d);
        for (const uint16_t b : bonus)
            w.WriteU16(b);
    });
}

// Works like the unit rules: the flags start at 1, and a rule clears its flag and sets six values.
// An upgrade numbered 50 fits only the 61-entry table, so it shows up in UPGx and is left out of
// UPGS.
ChkSection UpgradeCostSection(const ChkRules& rules, bool expansion) {
    const uint32_t n = expansion ? 61 : 46;
    std::vector<uint8_t> useDefault(n, 1);
    std::vector<std::array<uint16_t, 6>> values(n);
    for (const ChkUpgradeCost& c : rules.upgradeCosts) {
        if (c.upgrade < n) {
            useDefault[c.upgrade] = 0;
            values[c.upgrade] = c.values;
        }
    }
    // The sizes come to 46 + 12 * 46 = 598 bytes and 61 + 1 + 12 * 61 = 794 bytes.
    return Section(expansion ? "UPGx" : "UPGS", n + (expansion ? 1 : 0) + 12 * n, [&](KByteWriter& w) {
        w.WriteBytes(useDefault.data(), n);
        // The extra byte follows the 61 flags, so the u16 columns begin at the even offset 62. It
        // is counted in the size above.
        if (expansion)
            w.WriteU8(0);
        // The value number is the outer loop: the first value of every upgrade comes before the
        // second value of any. Swapping the loops would keep the size but scramble the table.
        for (size_t k = 0; k < 6; ++k)
            for (uint32_t i = 0; i < n; ++i)
                w.WriteU16(values[i][k]);
    });
}

// Same scheme as the upgrade costs with four values per entry and no filler byte: 24 + 8 * 24 =
// 216 bytes for TECS, 44 + 8 * 44 = 396 for TECx.
ChkSection TechCostSection(const ChkRules& rules, bool expansion) {
    const uint32_t n = expansion ? 44 : 24;
    std::vector<uint8_t> useDefault(n, 1);
    std::vector<std::array<uint16_t, 4>> values(n);
    for (const ChkTechCost& c : rules.techCosts) {
        if (c.tech < n) {
            useDefault[c.tech] = 0;
            values[c.tech] = c.values;
        }
    }
    return Section(expansion ? "TECx" : "TECS", n + 8 * n, [&](KByteWriter& w) {
        w.WriteBytes(useDefault.data(), n);
        for (size_t k = 0; k < 4; ++k)
            for (uint32_t i = 0; i < n; ++i)
                w.WriteU16(values[i][k]);
    });
}

// Each player has a row of 228 unit types, so player 2 and type 10 sit at 2 * 228 + 10 = 466. A
// rule stores its value and clears the use-default byte of that player and type; everything else
// stays available by default.
ChkSection AvailabilitySection(const ChkRules& rules) {
    std::vector<uint8_t> available(kPlayers * kUnitTypes, 1), useDefault(kPlayers * kUnitTypes, 1);
    const std::vector<uint8_t> defaults(kUnitTypes, 1);
    for (const ChkAvailability& a : rules.availability) {
        if (a.player < kPlayers && a.type < kUnitTypes) {
            available[a.player * kUnitTypes + a.type] = a.available;
            useDefault[a.player * kUnitTypes + a.type] = 0;
        }
    }
    // 5700 is two tables of 12 * 228 = 2736 bytes plus the 228 shared defaults between them. It
    // has to change along with kPlayers or kUnitTypes.
    return Section("PUNI", 5700, [&](KByteWriter& w) {
        w.WriteBytes(available.data(), available.size());
        w.WriteBytes(defaults.data(), defaults.size());
        w.WriteBytes(useDefault.data(), useDefault.size());
    });
}

// UPGR/PUPx and PTEC/PTEx share one layout: two per-player arrays, their two
// defaults and the per-player use-default bytes.
struct PlayerTable {
    std::vector<uint8_t> first, second, firstDefault, secondDefault, useDefault;
    // The per-player values start at 0 with every use-default byte set, so an entry without a rule
    // refers to the shared defaults first0 and second0.
    PlayerTable(uint32_t n, uint8_t first0, uint8_t second0)
        : first(kPlayers * n, 0), second(kPlayers * n, 0), firstDefault(n, first0), secondDefault(n, second0),
          useDefault(kPlayers * n, 1) {}
    // `n` must be the same count the table was constructed with, since it is the row length: with
    // n = 46, player 2 and entry 5 land at 97. Entries past n are ignored, which lets callers pass
    // the same rule list for the short and the long table.
    void Set(uint32_t n, uint8_t player, uint8_t entry, uint8_t a, uint8_t b) {
        if (player >= kPlayers || entry >= n)
            return;
        first[player * n + entry] = a;
        second[player * n + entry] = b;
        useDefault[player * n + entry] = 0;
    }
    ChkSection Write(const char* tag) const {
        // Three arrays have a byte per player and entry and two have a byte per entry. For n = 46
        // that is 3 * 552 + 2 * 46 = 1748 bytes.
        const size_t size = first.size() * 3 + firstDefault.size() * 2;
        return Section(tag, size, [&](KByteWriter& w) {
            // Both defaults come before the use-default bytes; this list order is the layout in
            // the file.
            for (const auto* part : {&first, &second, &firstDefault, &secondDefault, &useDefault})
                w.WriteBytes(part->data(), part->size());
        });
    }
};

ChkSection UpgradeLevelSection(const ChkRules& rules, bool expansion) {
    const uint32_t n = expansion ? 61 : 46;
    // The map-wide default maximum level goes into the first default array and a starting level of
    // 0 into the second, in the same order as maxLevel and startLevel below.
    PlayerTable table(n, rules.defaultUpgradeMax, 0);
    for (const ChkUpgradeRule& u : rules.upgrades)
        table.Set(n, u.player, u.upgrade, u.maxLevel, u.startLevel);
    return table.Write(expansion ? "PUPx" : "UPGR");
}

ChkSection TechStateSection(const ChkRules& rules, bool expansion) {
    const uint32_t n = expansion ? 44 : 24;
    // Without a rule a technology is enabled (1) but not yet researched (0).
    PlayerTable table(n, 1, 0);
    for (const ChkTechRule& t : rules.techs)
        table.Set(n, t.player, t.tech, t.enabled, t.researched);
    return table.Write(expansion ? "PTEx" : "PTEC");
}

} // namespace

// Builds the sections from the description alone and leaves it unchanged. To damage or replace a
// section, callers can edit the returned list with SetChkSection or RemoveChkSection and then pass
// it to JoinChkSections.
std::vector<ChkSection> BuildScenarioSections(const ScenarioDescription& d) {
    // Only version 205 gets the longer rule sections and COLR. It carries the shorter rule
    // sections as well, made from the same rules.
    const bool expansion = d.version == 205;
    const size_t tiles = size_t(d.width) * d.height;
    std::vector<ChkSection> s;
    s.push_back(Section("TYPE", 4, [](KByteWriter& w) { w.WriteBytes("RAWS", 4); }));
    s.push_back({"VER ", {uint8_t(d.version), uint8_t(d.version >> 8)}});
    s.push_back({"VCOD", d.verificationBlock});
    s.push_back({"OWNR", std::vector<uint8_t>(d.slotTypes.begin(), d.slotTypes.end())});
    s.push_back({"ERA ", {uint8_t(d.tileset), uint8_t(d.tileset >> 8)}});
    s.push_back({"DIM ", U16Pair(d.width, d.height)});
    s.push_back({"SIDE", std::vector<uint8_t>(d.races.begin(), d.races.end())});
    // The section always covers the whole map: a tile list that is too short is filled up with 0
    // and surplus tiles are left out.
    s.push_back(Section("MTXM", tiles * 2, [&](KByteWriter& w) {
        for (size_t i = 0; i < tiles; ++i)
            w.WriteU16(i < d.tiles.size() ? d.tiles[i] : 0);
    }));
    s.push_back(UnitRuleSection(d.rules, false));
    s.push_back(UpgradeCostSection(d.rules, false));
    s.push_back(TechCostSection(d.rules, false));
    s.push_back(AvailabilitySection(d.rules));
    s.push_back(UpgradeLevelSection(d.rules, false));
    s.push_back(TechStateSection(d.rules, false));
    if (expansion) {
        s.push_back(UnitRuleSection(d.rules, true));
        s.push_back(UpgradeCostSection(d.rules, true));
        s.push_back(TechCostSection(d.rules, true));
        s.push_back(UpgradeLevelSection(d.rules, true));
        s.push_back(TechStateSection(d.rules, true));
    }
    // A record takes 12 bytes up to the zero u16, 20 from WriteProps and 4 for the linked
    // instance, 36 together.
    s.push_back(Section("UNIT", d.units.size() * 36, [&](KByteWriter& w) {
        for (const ChkUnit& u : d.units) {
            w.WriteU32(u.instance);
            w.WriteU16(u.x);
            w.WriteU16(u.y);
            w.WriteU16(u.type);
            w.WriteU16(0);
            WriteProps(w, u);
            w.WriteU32(u.linkedInstance);
        }
    }));
    s.push_back(Section("THG2", d.sprites.size() * 10, [&](KByteWriter& w) {
        for (const ChkSprite& sp : d.sprites) {
            w.WriteU16(sp.type);
            w.WriteU16(sp.x);
            w.WriteU16(sp.y);
            w.WriteU8(sp.owner);
            w.WriteU8(0);
            w.WriteU16(sp.flags);
        }
    }));
    std::vector<uint8_t> mask = d.mask;
    // An empty mask becomes 0xFF for each tile. A partly given mask keeps its bytes and is filled
    // up with 0 instead, and one that is too long is cut to the map's size.
    mask.resize(tiles, d.mask.empty() ? 0xFF : 0);
    s.push_back({"MASK", mask});
    std::vector<uint8_t> strings;
    std::string ignored;
    WriteStringTable(d.strings, strings, ignored);
    s.push_back({"STR ", strings});
    // Written as zeros: the description has no fields for this section.
    s.push_back(Section("UPRP", 1280, [](KByteWriter&) {}));
    // The section has a fixed number of 20-byte entries, 64 (1280 bytes) for version 59 and 255
    // (5100 bytes) otherwise. Unused entries stay zero and locations beyond the limit are dropped.
    const size_t locations = d.version == 59 ? 64 : 255;
    s.push_back(Section("MRGN", locations * 20, [&](KByteWriter& w) {
        for (size_t i = 0; i < locations && i < d.locations.size(); ++i) {
            const ChkLocation& l = d.locations[i];
            w.WriteU32(uint32_t(l.left));
            w.WriteU32(uint32_t(l.top));
            w.WriteU32(uint32_t(l.right));
            w.WriteU32(uint32_t(l.bottom));
            w.WriteU16(l.name);
            w.WriteU16(l.elevation);
        }
    }));
    s.push_back(TriggerSection("TRIG", d.triggers));
    s.push_back(TriggerSection("MBRF", d.briefings));
    s.push_back({"SPRP", U16Pair(d.nameString, d.descriptionString)});
    // Eight player bytes, four u16 names and four flag bytes make up the 20.
    s.push_back(Section("FORC", 20, [&](KByteWriter& w) {
        w.WriteBytes(d.forces.data(), d.forces.size());
        for (const uint16_t name : d.forceNames)
            w.WriteU16(name);
        w.WriteBytes(d.forceFlags.data(), d.forceFlags.size());
    }));
    if (expansion)
        s.push_back({"COLR", std::vector<uint8_t>(d.colours.begin(), d.colours.end())});
    return s;
}

std::vector<uint8_t> JoinChkSections(const std::vector<ChkSection>& sections) {
    // Each section costs its data plus 8 bytes for tag and size, so the buffer is allocated once
    // at its exact length. The stored size counts the data only.
    size_t total = 0;
    for (const ChkSection& s : sections)
        total += 8 + s.data.size();
    std::vector<uint8_t> out(total);
    KByteWriter w(out.data(), out.size());
    for (const ChkSection& s : sections) {
        std::string tag = s.tag;
        // Tags must take exactly four bytes: "VER" is padded to "VER " and a longer tag is cut.
        tag.resize(4, ' ');
        w.WriteBytes(tag.data(), 4);
        w.WriteU32(uint32_t(s.data.size()));
        w.WriteBytes(s.data.data(), s.data.size());
    }
    return out;
}

std::vector<uint8_t> BuildScenarioChk(const ScenarioDescription& description) {
    return JoinChkSections(BuildScenarioSections(description));
}

// Tags are compared exactly, including the padding space. Passing "STR" does not find "STR " but
// appends another section, which JoinChkSections then writes under the same four letters. A
// replaced section keeps its place in the order.
void SetChkSection(std::vector<ChkSection>& sections, const std::string& tag, std::vector<uint8_t> data) {
    for (ChkSection& s : sections) {
        if (s.tag == tag) {
            s.data = std::move(data);
            return;
        }
    }
    sections.push_back({tag, std::move(data)});
}

// Removes every section with this tag, unlike SetChkSection, which touches only the first. Nothing
// happens when the tag is absent.
void RemoveChkSection(std::vector<ChkSection>& sections, const std::string& tag) {
    sections.erase(
        std::remove_if(sections.begin(), sections.end(), [&](const ChkSection& s) { return s.tag == tag; }),
        sections.end());
}

// A linear congruential generator, so the same seed gives the same 1040 bytes on every platform;
// unsigned overflow wraps by definition.
std::vector<uint8_t> MakeVerificationBlock(uint32_t seed) {
    std::vector<uint8_t> block(256 * 4 + 16);
    uint32_t state = seed;
    for (uint8_t& b : block) {
        // The state is advanced before it is used, and bits 16 to 23 are taken because the low
        // bits of such a generator repeat quickly. Seed 0 gives state 12345 and byte 0, then state
        // 3554416254 and byte 220.
        state = state * 1103515245u + 12345u;
        b = uint8_t(state >> 16);
    }
    return block;
}

bool BuildMapArchive(const std::vector<uint8_t>& chk, const MapArchiveExtras& extras,
                     std::vector<uint8_t>& image, std::string& error) {
    GrvArchiveOptions options;
    // The key alone decides whether the archive is signed. The signature size has to be in the
    // options before the builder is constructed from them, while the signer itself is attached
    // just before Build.
    const bool signing = !extras.privateKeyPem.empty();
    if (signing)
        options.signatureBytes = extras.signatureBytes;
    GrvBuilder builder(options);
    GrvFileOptions stored;
    stored.implode = true;
    builder.AddFile("korvedit\\scenario.chk", chk, stored);
    for (const auto& [name, bytes] : extras.files)
        builder.AddFile(name, bytes);
    if (signing)
        builder.SetSigner(GrvMakeSigner(extras.privateKeyPem));
    if (!builder.Build(image, error))
        return false;
    // The block signature is made from the finished image, so it can only follow a successful
    // Build. Without a key or a block name the function ends here with success; otherwise
    // SignBlock's result is the result.
    return !signing || extras.blockName.empty() ||
           SignBlock(image, extras.blockName, extras.privateKeyPem, error);
}

// ---------------------------------------------------------------------------
// The readable description.

namespace {

// Base 0 lets strtoll accept decimal, 0x hexadecimal and leading-zero octal: "0x10" is 16 and
// "010" is 8. The whole word must be used up, so "12a" fails. The empty word is refused first
// because strtoll would stop at its end and pass it as 0.
bool Number(const std::string& word, long long& out) {
    if (word.empty())
        return false;
    char* end = nullptr;
    out = std::strtoll(word.c_str(), &end, 0);
    return *end == 0;
}

// "key=value" options after the fixed words of a statement.
bool Option(const std::string& word, std::string& key, long long& value) {
    const size_t eq = word.find('=');
    if (eq == std::string::npos)
        return false;
    key = word.substr(0, eq);
    return Number(word.substr(eq + 1), value);
}

// A trigger statement's option: the action and the condition also by their
// names ("action=DisplayText"); -1 for a name no table holds.
bool TriggerOption(const std::string& word, std::string& key, long long& value) {
    // Numbers are tried first, so "action=9" needs no name lookup. Names are accepted for action
    // and condition only.
    if (Option(word, key, value))
        return true;
    const size_t eq = word.find('=');
    if (eq == std::string::npos)
        return false;
    key = word.substr(0, eq);
    const std::string name = word.substr(eq + 1);
    if (key == "action")
        value = ActionIdOf(name);
    else if (key == "condition")
        value = ConditionIdOf(name);
    else
        return false;
    return true;
}

// Takes a name or a plain number; a word that is neither gives 0, the inactive type.
uint8_t SlotType(const std::string& word) {
    static const std::pair<const char*, uint8_t> kNames[] = {
        {"inactive", 0}, {"computer", 1}, {"human", 2}, {"rescuable", 3}, {"open", 6}, {"neutral", 7}};
    for (const auto& [name, value] : kNames)
        if (word == name)
            return value;
    long long n = 0;
    return Number(word, n) ? uint8_t(n) : 0;
}

} // namespace

// Returns only the records, without the tag and size that JoinChkSections would put in front.
std::vector<uint8_t> BuildTriggerFile(const std::vector<ChkTrigger>& triggers) {
    return TriggerSection("TRIG", triggers).data;
}

bool ParseScenarioDescription(const std::string& text, ScenarioDescription& out, std::string& error) {
    // Statements are collected in a local description and moved to `out` at the very end, so a
    // failed parse leaves the caller's object as it was.
    ScenarioDescription d;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    const auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(lineNumber) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        // Blank and comment lines are counted too, so messages name the line as an editor shows
        // it.
        ++lineNumber;
        // The comment is cut off before the keyword is read, so a string's text cannot contain '#'
        // either.
        if (const size_t hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword))
            continue;
        // The rest of the line is kept with its inner spaces, minus the leading ones. A bare
        // "string" adds an empty string, which still takes up an id, as ids follow the order of
        // these statements.
        if (keyword == "string") {
            std::string rest;
            std::getline(words, rest);
            rest.erase(0, rest.find_first_not_of(' '));
            d.strings.push_back(rest);
            continue;
        }
        std::vector<std::string> args;
        for (std::string w; words >> w;)
            args.push_back(w);
        // Collects only the leading numbers and stops at the first word that is not one. "unit 37
        // 100 200 0 hp=50" gives {37, 100, 200, 0}, and in "trigger 0 1 : action=9" the colon ends
        // the player codes.
        std::vector<long long> n;
        for (const std::string& a : args) {
            long long v = 0;
            if (a.find('=') != std::string::npos || !Number(a, v))
                break;
            n.push_back(v);
        }
        const auto need = [&](size_t count) { return n.size() >= count; };
        // The count and range checks are part of each branch condition, so a known keyword with
        // too few numbers falls through to the final "cannot read" error and no branch indexes
        // past `n`.
        if (keyword == "version" && need(1)) {
            d.version = uint16_t(n[0]);
        } else if (keyword == "size" && need(2)) {
            d.width = uint16_t(n[0]);
            d.height = uint16_t(n[1]);
        } else if (keyword == "tileset" && need(1)) {
            d.tileset = uint16_t(n[0]);
        } else if (keyword == "slot" && args.size() >= 3 && need(1) && n[0] < 12) {
            d.slotTypes[size_t(n[0])] = SlotType(args[1]);
            long long race = 0;
            if (!Number(args[2], race))
                return fail("bad race");
            d.races[size_t(n[0])] = uint8_t(race);
        } else if (keyword == "force" && need(2) && n[0] < 8) {
            d.forces[size_t(n[0])] = uint8_t(n[1]);
        } else if (keyword == "forcename" && need(2) && n[0] >= 1 && n[0] <= 4) {
            // Forces are numbered from 1 in the text and from 0 in the arrays: "forcename 2 5 1"
            // sets name 5 and flags 1 at index 1.
            d.forceNames[size_t(n[0] - 1)] = uint16_t(n[1]);
            if (need(3))
                d.forceFlags[size_t(n[0] - 1)] = uint8_t(n[2]);
        } else if (keyword == "name" && need(1)) {
            d.nameString = uint16_t(n[0]);
        } else if (keyword == "description" && need(1)) {
            d.descriptionString = uint16_t(n[0]);
        } else if (keyword == "fill" && need(1)) {
            // Uses the width and height read so far, so "size" has to come before "fill" and
            // "tile". "fill" also discards tiles set earlier.
            d.tiles.assign(size_t(d.width) * d.height, uint16_t(n[0]));
        } else if (keyword == "tile" && need(3)) {
            // Row by row: with width 64, "tile 5 2 N" goes to 2 * 64 + 5 = 133. The list grows
            // just far enough, with 0 in between.
            const size_t at = size_t(n[1]) * d.width + size_t(n[0]);
            if (d.tiles.size() <= at)
                d.tiles.resize(at + 1, 0);
            d.tiles[at] = uint16_t(n[2]);
        } else if ((keyword == "unit" || keyword == "start") && need(keyword == "unit" ? 4 : 3)) {
            ChkUnit u;
            // X and Y are the second and third numbers in both forms; only the owner and the type
            // move. The fourth number is read for "unit" alone, as "start" guarantees just three.
            const bool start = keyword == "start"; // start OWNER X Y; unit TYPE X Y OWNER
            u.type = start ? 214 : uint16_t(n[0]);
            u.owner = uint8_t(start ? n[0] : n[3]);
            u.x = uint16_t(n[1]);
            u.y = uint16_t(n[2]);
            for (const std::string& a : args) {
                std::string key;
                long long v = 0;
                if (!Option(a, key, v))
                    continue;
                // The first five options also set their bit in validProperties, so "hp=50
                // energy=20" gives 0x2 | 0x8 = 0xA. A property left out keeps its default value
                // with its bit clear.
                if (key == "hp") {
                    u.hitPointPercent = uint8_t(v);
                    u.validProperties |= 0x2;
                } else if (key == "shields") {
                    u.shieldPercent = uint8_t(v);
                    u.validProperties |= 0x4;
                } else if (key == "energy") {
                    u.energyPercent = uint8_t(v);
                    u.validProperties |= 0x8;
                } else if (key == "resources") {
                    u.resources = uint32_t(v);
                    u.validProperties |= 0x10;
                } else if (key == "hangar") {
                    u.hangar = uint16_t(v);
                    u.validProperties |= 0x20;
                } else if (key == "instance") {
                    u.instance = uint32_t(v);
                } else if (key == "link") {
                    u.linkedInstance = uint32_t(v);
                } else if (key == "states") {
                    // The same bits go into both fields, so each state named here is marked valid
                    // and switched on.
                    u.validStates = uint16_t(v);
                    u.states = uint16_t(v);
                } else {
                    return fail("unknown unit option " + key);
                }
            }
            d.units.push_back(u);
        } else if (keyword == "sprite" && need(4)) {
            ChkSprite sp{uint16_t(n[0]), uint16_t(n[1]), uint16_t(n[2]), uint8_t(n[3]), 0x1000};
            if (need(5))
                sp.flags = uint16_t(n[4]);
            d.sprites.push_back(sp);
        } else if (keyword == "location" && need(4)) {
            ChkLocation l{int32_t(n[0]), int32_t(n[1]), int32_t(n[2]), int32_t(n[3]), 0, 0};
            if (need(5))
                l.name = uint16_t(n[4]);
            d.locations.push_back(l);
        } else if (keyword == "colours" && need(8)) {
            for (size_t i = 0; i < 8; ++i)
                d.colours[i] = uint8_t(n[i]);
        } else if (keyword == "trigger" || keyword == "briefing") {
            // trigger CODE... : action=ID text=N time=N ...  (one action per statement)
            ChkTrigger t;
            // The options are gathered into one action first and added after the loop, so their
            // order in the statement does not matter. Each condition option adds a condition of
            // its own, with only its id set.
            for (const long long code : n)
                t.playerCodes.push_back(uint8_t(code));
            ChkAction a;
            for (const std::string& w : args) {
                std::string key;
                long long v = 0;
                if (!TriggerOption(w, key, v))
                    continue;
                // A name missing from the tables arrives as -1 and has to be caught before the
                // cast to uint8_t, which would turn it into 255.
                if ((key == "action" || key == "condition") && v < 0)
                    return fail("unknown trigger " + key + " in '" + w + "'");
                if (key == "action")
                    a.id = uint8_t(v);
                else if (key == "text")
                    a.text = uint32_t(v);
                else if (key == "sound")
                    a.sound = uint32_t(v);
                else if (key == "time")
                    a.time = uint32_t(v);
                else if (key == "player")
                    a.player = uint32_t(v);
                else if (key == "condition")
                    t.conditions.push_back(ChkCondition{0, 0, 0, 0, 0, uint8_t(v), 0, 0});
                else
                    return fail("unknown trigger option " + key);
            }
            // Id 0 means no action was given; such a statement still adds a trigger with its codes
            // and conditions.
            if (a.id != 0)
                t.actions.push_back(a);
            (keyword == "trigger" ? d.triggers : d.briefings).push_back(t);
        } else {
            return fail("cannot read '" + keyword + "'");
        }
    }
    out = std::move(d);
    return true;
}

} // namespace tools
