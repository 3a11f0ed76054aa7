/*
 * Checks how patch archives named in the registry are applied to the program folder. Each test
 * builds archives whose Prepatch.lst gives one instruction per line, signs them with a key pair
 * made for the run, and saves their paths as a multi-string value. KNetApplyPatch then reads that
 * value, and the tests look at its return value, the status it writes and the files left in the
 * temporary home. The public key has to be in the home folder before a patch is applied, so the
 * fixture writes it first.
 */
#include "host/HostCrypto.h"
#include "host/HostFile.h"
#include "host/HostPath.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KReg.h"
#include "kavel/net/KNetGame.h"
#include "tests/support/TestHome.h"
#include "tools/GrvBuilder.h"
#include "tools/GrvSign.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Keys {
    std::string privatePem, publicPem;
};

// Generates the pair on first use and keeps it for the whole run, so the archives and the key file
// in the home folder match in each test.
const Keys& TheKeys() {
    static Keys keys = [] {
        Keys made;
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void and this
        // lambda returns the keys.
        EXPECT_TRUE(host::RsaGenerateKey(1024, made.privatePem, made.publicPem));
        return made;
    }();
    return keys;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

class PatchTest : public testsupport::HomeTest {
  protected:
    void SetUp() override { home.Write("QUELMARNKEY.pem", TheKeys().publicPem); }
    void TearDown() override { KFileDestroy(); }

    // Writes a patch archive holding the list and files; signed unless asked.
    std::string WriteArchive(const std::string& name, const std::string& list,
                             const std::vector<std::pair<std::string, std::string>>& files,
                             bool sign = true) {
        GrvArchiveOptions options;
        // A 1024-bit RSA signature takes 1024 / 8 = 128 bytes; 0 leaves no room for one in an
        // unsigned archive.
        options.signatureBytes = sign ? 128 : 0;
        GrvBuilder builder(options);
        builder.AddFile("Prepatch.lst", Bytes(list));
        for (const auto& [file, contents] : files)
            builder.AddFile(file, Bytes(contents));
        if (sign)
            builder.SetSigner(GrvMakeSigner(TheKeys().privatePem));
        std::string error;
        const std::string path = home.File(name);
        EXPECT_TRUE(builder.WriteToFile(path, error)) << error;
        return path;
    }
    void ListPatches(const std::vector<std::string>& paths) {
        std::string value;
        // Each path ends in a null and one more null closes the list, so two paths become
        // "a\0b\0\0". An empty list is a single null, which is still a saved value.
        for (const std::string& path : paths)
            value += path + '\0';
        value += '\0';
        // The length is passed explicitly because the data contains nulls; a length taken up to
        // the first null would lose all paths but the first.
        ASSERT_EQ(KRegSaveData("Patch", "Patches", KREG_GATHERHALL | KREG_MULTI_STRING, value.data(),
                               uint32_t(value.size())),
                  1u);
    }
    bool Exists(const std::string& relative) { return host::IsFile(home.File(relative)); }
};

TEST_F(PatchTest, NoPatchesMeansNothingToApply) {
    // Starts at 5 so that the status seen below must have been written by the call.
    int32_t status = 5;
    EXPECT_EQ(KNetApplyPatch(&status), 0u);
    EXPECT_EQ(status, KNET_PATCH_NOTHING);
    // The status pointer is optional.
    EXPECT_EQ(KNetApplyPatch(nullptr), 0u);
}

TEST_F(PatchTest, DeleteAndExtractChangeTheFolderAndNothingIsStarted) {
    home.Write("old.txt", "old");
    // Creates the folder with a capital D, while the list and the archive spell it in lower case.
    home.Write("Data/keep.txt", "keep");
    // The list mixes upper and lower case commands, both kinds of line ending, a blank line,
    // repeated spaces and an unknown command; none of these stops the lines around it.
    const std::string archive = WriteArchive(
        "patch1.grv", "DELETE old.txt\r\n\r\nextract   data\\new.dat\nExecute evil.sh\nunknown x\n",
        {{"data\\new.dat", "fresh contents"}, {"evil.sh", "#!/bin/sh\ntouch ran\n"}});
    ListPatches({archive});
    int32_t status = 0;
    EXPECT_EQ(KNetApplyPatch(&status), 1u);
    EXPECT_EQ(status, KNET_PATCH_UPDATE_NEEDED);
    EXPECT_FALSE(Exists("old.txt"));
    // The name data\new.dat ended up in the existing Data folder: the backslash works as a
    // separator and case is ignored when the folder is looked up.
    EXPECT_EQ(home.Read("Data/new.dat"), "fresh contents");
    // The Execute line neither unpacks the script nor runs it; running it would have left a file
    // named ran.
    EXPECT_FALSE(Exists("evil.sh"));
    EXPECT_FALSE(Exists("ran"));
}

TEST_F(PatchTest, AnEmptyListOfPatchesOnlyReportsThatAnUpdateIsNeeded) {
    ListPatches({});
    int32_t status = 0;
    // A value without paths still counts as a patch request and returns 1, whereas a missing value
    // returns 0 with KNET_PATCH_NOTHING.
    EXPECT_EQ(KNetApplyPatch(&status), 1u);
    EXPECT_EQ(status, KNET_PATCH_UPDATE_NEEDED);
}

TEST_F(PatchTest, PathsThatLeaveTheProgramFolderChangeNothing) {
    home.Write("keep.txt", "keep");
    home.Write("sub/inner.txt", "inner");
    const std::string outside = home.Path() + "../korv-patch-outside.txt";
    // The target lies beside the home folder, so a file from an earlier run could survive there
    // and spoil the check below.
    host::DeleteFileAt(outside);
    // One line for each way of naming a place badly: a parent folder, a parent reached through a
    // subfolder, a rooted path, a drive prefix, a full path, a "." component and a folder instead
    // of a file. The two extract lines have matching archive entries, so a missing file cannot be
    // what stops them.
    const std::string archive =
        WriteArchive("escape.grv",
                     "extract ..\\korv-patch-outside.txt\n"
                     "delete sub\\..\\keep.txt\n"
                     "delete \\keep.txt\n"
                     "delete C:keep.txt\n"
                     "delete " +
                         home.File("keep.txt") +
                         "\n"
                         "extract sub\\.\\inner.txt\n"
                         "delete sub\n",
                     {{"..\\korv-patch-outside.txt", "escaped"}, {"sub\\.\\inner.txt", "x"}});
    ListPatches({archive});
    int32_t status = 0;
    // Refused lines are skipped and do not make the patch as a whole fail.
    EXPECT_EQ(KNetApplyPatch(&status), 1u);
    EXPECT_FALSE(host::IsFile(outside));
    host::DeleteFileAt(outside);
    EXPECT_EQ(home.Read("keep.txt"), "keep");
    EXPECT_EQ(home.Read("sub/inner.txt"), "inner");
}

TEST_F(PatchTest, AnUnsignedArchiveStopsEverythingBeforeAnyFileChanges) {
    home.Write("old.txt", "old");
    const std::string good = WriteArchive("good.grv", "delete old.txt\n", {});
    const std::string unsigned_ = WriteArchive("bad.grv", "delete old.txt\n", {}, false);
    // The good archive comes first on purpose: if archives were checked one at a time while being
    // applied, old.txt would be gone before the unsigned one was noticed.
    ListPatches({good, unsigned_});
    int32_t status = 0;
    EXPECT_EQ(KNetApplyPatch(&status), 0u);
    EXPECT_EQ(status, KNET_PATCH_FAILED);
    EXPECT_EQ(home.Read("old.txt"), "old");
}

} // namespace
