// Map archives: league conditions, the signature and verification checks,
// and the lookup of files the map's strings name.
#include "tests/scenario/ScenarioFixture.h"

#include "host/HostCrypto.h"
#include "kavel/core/KErr.h"
#include "tools/Datakit.h"
#include "tools/DatakitMaps.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace scenariotest;

constexpr uint32_t kKeyBits = 1024;

struct KeyPair {
    std::string privatePem, publicPem;
};

// One pair serves all tests of the fixture, made on first use. Tests that need a key that does not
// match generate their own.
const KeyPair& TestKeys() {
    static const KeyPair keys = [] {
        KeyPair k;
        EXPECT_TRUE(host::RsaGenerateKey(kKeyBits, k.privatePem, k.publicPem));
        return k;
    }();
    return keys;
}

class MapArchiveTest : public ScenarioTest {
  protected:
    // The base set-up has to be called by hand, as this override replaces it. The public key then
    // goes where the program looks for it, so maps made by Signed verify by default.
    void SetUp() override {
        ScenarioTest::SetUp();
        home.Write("QUELMARNKEY.pem", TestKeys().publicPem);
    }

    // Asks for two separate things: a signature over the archive, and a signed block inside it
    // bound to a file name. The default name is the one ConditionOf writes its map under; with
    // another name the conditions do not count.
    tools::MapArchiveExtras Signed(std::vector<std::string> files = {},
                                   const char* name = "league.grv") const {
        tools::MapArchiveExtras extras = Unsigned(std::move(files));
        extras.privateKeyPem = TestKeys().privatePem;
        extras.signatureBytes = kKeyBits / 8;
        extras.blockName = name;
        return extras;
    }
    // The three content bytes are filler, since these tests depend on which condition files are
    // present. The list is taken by value so that its names can be moved out.
    static tools::MapArchiveExtras Unsigned(std::vector<std::string> files) {
        tools::MapArchiveExtras extras;
        for (std::string& f : files)
            extras.files.push_back({std::move(f), {'c', 'n', 'd'}});
        return extras;
    }

    // Writes the map, opens it and returns the condition found. Each call overwrites the same
    // file, so calls within a test do not affect each other.
    uint32_t ConditionOf(const tools::MapArchiveExtras& extras) {
        const std::string path = WriteMap("maps\\league.grv", tools::BuildScenarioChk(SmallMap()), extras);
        // 99 is no condition number, so an open that leaves the value unset shows up in the
        // caller's comparison.
        uint32_t condition = 99;
        HKARCHIVE archive = nullptr;
        EXPECT_EQ(OpenMapArchive(path.c_str(), &condition, false, &archive), 1u);
        EXPECT_EQ(archive, nullptr);
        return condition;
    }
};

TEST_F(MapArchiveTest, LeagueConditionsCountOnlyOnSignedMaps) {
    EXPECT_EQ(ConditionOf(Unsigned({})), 0u);
    EXPECT_EQ(ConditionOf(Signed({})), 0u);
    EXPECT_EQ(ConditionOf(Unsigned({"Ladder_2.cnd", "Ladder_4.cnd"})), 0u);
    // When several condition files are present, the highest condition wins.
    EXPECT_EQ(ConditionOf(Signed({"Ladder_2.cnd", "Ladder_4.cnd"})), 4u);
    // The number in a file name is not always the condition: this file stands for condition 1, not
    // 2.
    EXPECT_EQ(ConditionOf(Signed({"Quelmarn_2.cnd"})), 1u);
    // Condition 5 also needs the current league's file.
    ScenarioSettings.currentLeague = 7;
    // Without League_7.cnd the search passes over condition 5 and goes on down to 3 instead of
    // giving up.
    EXPECT_EQ(ConditionOf(Signed({"Ladder_5.cnd", "Ladder_3.cnd"})), 3u);
    EXPECT_EQ(ConditionOf(Signed({"Ladder_5.cnd", "Ladder_3.cnd", "League_7.cnd"})), 5u);
    // The header phase reports the condition in the summary.
    const std::string path =
        WriteMap("maps\\league.grv", tools::BuildScenarioChk(SmallMap()), Signed({"Ladder_6.cnd"}));
    ScenarioInfo info;
    ASSERT_EQ(ReadScenarioHeader(path.c_str(), &info, false), 1u);
    EXPECT_EQ(info.leagueCondition, 6u);
}

// The return value tells whether the check could be made, and the result whether the signature
// matched. A changed map therefore gives 1 with result 0, and an absent one gives 0.
TEST_F(MapArchiveTest, ASignedMapVerifiesAndAChangedByteFails) {
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(tools::BuildMapArchive(tools::BuildScenarioChk(SmallMap()),
                                       Signed({"Ladder_1.cnd"}, "signed.grv"), image, error))
        << error;
    home.Write("maps\\signed.grv", std::string(image.begin(), image.end()));
    // Starts at a value that is neither answer, so the first check must really write it.
    uint32_t result = 9;
    ASSERT_EQ(VerifyMapSignature("maps\\signed.grv", &result), 1u);
    EXPECT_EQ(result, 1u);
    image[image.size() / 3] ^= 0x01;
    home.Write("maps\\changed.grv", std::string(image.begin(), image.end()));
    ASSERT_EQ(VerifyMapSignature("maps\\changed.grv", &result), 1u);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(VerifyMapSignature("maps\\absent.grv", &result), 0u);
    EXPECT_EQ(result, 0u);
    // Another key in the program folder: the map no longer verifies.
    std::string otherPrivate, otherPublic;
    ASSERT_TRUE(host::RsaGenerateKey(kKeyBits, otherPrivate, otherPublic));
    // The map file stays the same and only the key file changes, so this also shows that the key
    // is not kept from the earlier calls.
    home.Write("QUELMARNKEY.pem", otherPublic);
    ASSERT_EQ(VerifyMapSignature("maps\\signed.grv", &result), 1u);
    EXPECT_EQ(result, 0u);
}

TEST_F(MapArchiveTest, EnumerationRunsFromTheHighestCondition) {
    std::vector<std::pair<std::string, uint32_t>> calls;
    EnumLeagueConditions(
        [](const char* name, uint32_t id, void* context) -> uint32_t {
            // The context pointer carries the vector, because a plain function pointer cannot take
            // a capturing lambda.
            static_cast<std::vector<std::pair<std::string, uint32_t>>*>(context)->push_back({name, id});
            return 1;
        },
        &calls);
    ASSERT_EQ(calls.size(), kLeagueConditionCount);
    std::vector<uint32_t> ids;
    for (const auto& c : calls)
        ids.push_back(c.second);
    // Nine entries share six conditions: 3 has two files and 1 has three, so an id does not
    // identify a single file.
    EXPECT_EQ(ids, (std::vector<uint32_t>{6, 5, 4, 3, 3, 2, 1, 1, 1}));
    EXPECT_EQ(calls[6].first, "Ladder_1.cnd"); // id 1 from the last entry to the first
    EXPECT_EQ(calls[8].first, "Quelmarn_2.cnd");
    // Cleared first, so that the error read below can only come from the call with no callback.
    KErrSetLastError(0);
    EnumLeagueConditions(nullptr, nullptr);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_INVALID_PARAMETER));
}

TEST_F(MapArchiveTest, TheVerificationBlockComesFromTheProgramFolder) {
    const std::vector<uint8_t> chk = tools::BuildScenarioChk(SmallMap());
    // Takes away the block that the fixture's set-up installed.
    SetVerificationBlock({});
    ScenarioInfo info;
    EXPECT_FALSE(Header(chk, info)); // the program has no block
    const std::vector<uint8_t> block = tools::MakeVerificationBlock();
    // Writing the file is enough: the next header phase picks the block up without another call to
    // SetVerificationBlock.
    home.Write(kVerificationBlockFile, std::string(block.begin(), block.end()));
    EXPECT_TRUE(Header(chk, info));
    // A map made with another block fails the check.
    tools::ScenarioDescription other = SmallMap();
    other.verificationBlock = tools::MakeVerificationBlock(12345);
    EXPECT_FALSE(Header(tools::BuildScenarioChk(other), info));
}

TEST_F(MapArchiveTest, TheHashDependsOnTheSlotsAndTheBlock) {
    const std::vector<uint8_t> a = tools::MakeVerificationBlock(1);
    const std::vector<uint8_t> b = tools::MakeVerificationBlock(2);
    std::array<uint8_t, kMapSlotBlockBytes> slots = MapSlotBlock();
    const uint32_t first = VerificationHash(a.data(), slots.data());
    EXPECT_EQ(VerificationHash(a.data(), slots.data()), first);
    EXPECT_NE(VerificationHash(b.data(), slots.data()), first);
    // A slot takes 36 bytes with its type at byte 8, so this is byte 44 of the block.
    slots[36 + 8] ^= 1; // slot 1's type
    EXPECT_NE(VerificationHash(a.data(), slots.data()), first);
}

TEST_F(MapArchiveTest, FilesNamedByTheMapAreLookedUpInTheMapOnly) {
    struct Case {
        const char* name;
        bool safe;
    };
    // Refused are parent steps anywhere in the path, drive letters with or without a separator,
    // leading separators of both kinds, empty path parts and the empty name.
    constexpr Case kCases[] = {
        {"sound\\intro.wav", true},
        {"next.grv", true},
        {"..\\Korvdat.grv", false},
        {"sound\\..\\..\\x", false},
        {"C:\\x.wav", false},
        {"\\x.wav", false},
        {"/etc/passwd", false},
        {"\\\\host\\x", false},
        {"a\\\\b", false},
        {"", false},
        {"d:x", false},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(IsSafeMapFileName(c.name), c.safe) << c.name;
    // Every character here is allowed; the length alone gets the name refused.
    EXPECT_FALSE(IsSafeMapFileName(std::string(300, 'a').c_str()));

    tools::MapArchiveExtras extras;
    extras.files.push_back({"sound\\intro.wav", {'R', 'I', 'F', 'F'}});
    const std::string path = WriteMap("maps\\sounds.grv", tools::BuildScenarioChk(SmallMap()), extras);
    // This file exists on disk but not in the archive, so a lookup that fell back to the folder
    // would find it.
    home.Write("loose.txt", "outside the map");
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(LoadMapFile("sound\\intro.wav", bytes)); // no map open
    ScenarioInfo info;
    ASSERT_EQ(ReadScenarioHeader(path.c_str(), &info, false), 1u);
    ASSERT_EQ(LoadBriefingSections(), 1u); // leaves the map open
    ASSERT_TRUE(LoadMapFile("sound\\intro.wav", bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'R', 'I', 'F', 'F'}));
    EXPECT_FALSE(LoadMapFile("loose.txt", bytes));
    EXPECT_FALSE(LoadMapFile("..\\loose.txt", bytes));
    // The buffer still held the four sound bytes before the two failed loads, so a failure must
    // empty it rather than leave old contents.
    EXPECT_TRUE(bytes.empty());
}

} // namespace

namespace {

TEST_F(MapArchiveTest, AMapSignedOnlyAsAnArchiveOrForAnotherNameCarriesNoCondition) {
    tools::MapArchiveExtras archiveOnly = Signed({"Ladder_2.cnd"});
    // The private key stays set, so the archive as a whole is still signed and only the block
    // bound to the name is gone.
    archiveOnly.blockName.clear();
    EXPECT_EQ(ConditionOf(archiveOnly), 0u);
    EXPECT_EQ(ConditionOf(Signed({"Ladder_2.cnd"}, "other.grv")), 0u);
}

// The install's league map is signed with a key made with the install;
// only the public half is in it.
TEST_F(MapArchiveTest, TheInstallsLeagueMapVerifiesUnderTheInstallsOwnKey) {
    std::filesystem::create_directories(home.File("install"));
    std::string error;
    ASSERT_TRUE(tools::WriteDatakit(home.File("install") + "/", error)) << error;
    // Replaces the test key written by the fixture, as the install's maps are signed with the
    // install's own key.
    home.Write("QUELMARNKEY.pem", home.Read("install/QUELMARNKEY.pem"));
    EXPECT_TRUE(host::RsaIsPublicKey(home.Read("QUELMARNKEY.pem")));
    const auto conditionOf = [](const std::string& path) {
        uint32_t condition = 99;
        // A caller that wants only the condition may pass null for the archive.
        EXPECT_EQ(OpenMapArchive(path.c_str(), &condition, false, nullptr), 1u) << path;
        return condition;
    };
    EXPECT_EQ(conditionOf(home.File(std::string("install/maps/") + tools::kDatakitLeagueMapName)), 2u);
    EXPECT_EQ(conditionOf(home.File("install/maps/(2)Old Ford.grv")), 0u);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.File("install"))) {
        if (!entry.is_regular_file())
            continue;
        // Binary mode keeps the bytes as they are on every platform.
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // A file that could not be read would give an empty string and pass the search below
        // without having been searched.
        ASSERT_FALSE(bytes.empty() && entry.file_size() != 0) << entry.path();
        // These words stand in the header line of PEM private keys, whether or not a key type
        // precedes them.
        EXPECT_EQ(bytes.find("PRIVATE KEY"), std::string::npos) << entry.path();
    }
}

} // namespace
