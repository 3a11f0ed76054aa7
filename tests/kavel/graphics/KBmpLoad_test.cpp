// Loading pictures by name through the file layer, from archives made by our
// archive builder and from the disk.
#include "kavel/core/KErr.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KMem.h"
#include "kavel/graphics/KBmp.h"
#include "kavel/graphics/KBmpFormats.h"
#include "kavel/graphics/KTrans.h"
#include "tests/support/TestHome.h"
#include "tools/GrvBuilder.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Within an entry the three channels always differ, since green flips four bits of the index and
// blue flips all eight. Swapped channels therefore show up. Entry 7 is 7, 82, 248.
std::vector<PALETTEENTRY> Palette() {
    std::vector<PALETTEENTRY> palette(256);
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = PALETTEENTRY{uint8_t(i), uint8_t(i ^ 0x55), uint8_t(255 - i), 0};
    return palette;
}

std::string AsString(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The same twelve bytes serve as a 4 by 3 picture of 8-bit indices and as a 2 by 2 picture of
// 24-bit pixels. The first index is 0 and the second is 1, which the transparency test relies on.
const std::vector<uint8_t> kPixels = {0, 1, 2, 3, 4, 0, 0, 5, 6, 7, 0, 8};

class KBmpLoadTest : public testsupport::HomeTest {
  protected:
    // The file layer keeps its base folder; each test has a folder of its own.
    void SetUp() override { KFileSetBasePath(home.Path().c_str()); }
    // The archive is null unless OpenArchiveWith opened one, so tests that read from disk close
    // nothing.
    void TearDown() override {
        if (archive)
            KFileCloseArchive(archive);
    }
    // Any kind other than "pcx" and "bmp" gives the 24-bit TGA. Its pitch of 6 is two pixels of
    // three bytes, so its rows have no filler.
    std::vector<uint8_t> File(const char* kind) {
        std::vector<uint8_t> file;
        const std::vector<PALETTEENTRY> palette = Palette();
        if (std::string(kind) == "pcx")
            kbmp::WritePcx(file, palette.data(), kPixels.data(), 4, 3);
        else if (std::string(kind) == "bmp")
            kbmp::WriteBmp(file, palette.data(), kPixels.data(), 4, 3);
        else
            kbmp::WriteTga(file, nullptr, kPixels.data(), 2, 2, 24, 6);
        return file;
    }
    // Builds the archive on disk and then opens it. A failed ASSERT leaves only this helper and
    // not the test that called it, so the test's own checks still run afterwards.
    void OpenArchiveWith(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
        GrvBuilder builder;
        for (const auto& [name, data] : files)
            builder.AddFile(name, data);
        std::string error;
        ASSERT_TRUE(builder.WriteToFile(home.File("pics.grv"), error)) << error;
        ASSERT_EQ(KFileOpenArchive(home.File("pics.grv").c_str(), 1000, 0, &archive), 1u);
    }
    HKARCHIVE archive = nullptr;
};

} // namespace

TEST_F(KBmpLoadTest, LoadsFromAnArchiveByContentNotName) {
    // The extensions are swapped on purpose: the .bmp name holds a PCX and the .pcx name a BMP.
    // Loading works only if the format is taken from the data. The upper-case name below also
    // shows that letter case does not matter in the lookup.
    OpenArchiveWith({{"glue\\title.bmp", File("pcx")}, {"glue\\menu.pcx", File("bmp")}});
    for (const char* name : {"glue\\title.bmp", "GLUE\\MENU.PCX"}) {
        uint32_t w = 0, h = 0, bits = 0;
        ASSERT_EQ(KBmpLoadImage(name, nullptr, nullptr, 0, &w, &h, &bits), 1u) << name;
        EXPECT_EQ(w, 4u);
        EXPECT_EQ(h, 3u);
        EXPECT_EQ(bits, 8u);
        std::vector<uint8_t> pixels(12);
        std::vector<PALETTEENTRY> palette(256);
        ASSERT_EQ(KBmpLoadImage(name, palette.data(), pixels.data(), 12, nullptr, nullptr, nullptr), 1u);
        EXPECT_EQ(pixels, kPixels) << name;
        EXPECT_EQ(palette[7].peGreen, 7 ^ 0x55);
    }
    // Starts at 9 so that the zero seen after the failed load must have been written by the call.
    uint32_t w = 9;
    EXPECT_EQ(KBmpLoadImage("glue\\missing.pcx", nullptr, nullptr, 0, &w, nullptr, nullptr), 0u);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(KBmpLoadImage("", nullptr, nullptr, 0, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
}

TEST_F(KBmpLoadTest, AllocLoadChecksDepthAndOwnsNothingOnFailure) {
    home.Write("deep.tga", AsString(File("tga")));
    home.Write("flat.pcx", AsString(File("pcx")));
    // A non-null marker that points to no memory. The failed load must replace it with null, so
    // that a caller who frees the pointer afterwards does no harm.
    void* pixels = reinterpret_cast<void*>(1);
    uint32_t w = 0, h = 0, bits = 0;
    // The file has 24 bits and the call demands 8, so it fails. A demand of 0, as in the next
    // call, accepts whatever depth the file has.
    EXPECT_EQ(KBmpAllocLoadImage("deep.tga", nullptr, &pixels, &w, &h, &bits, 8, nullptr), 0u);
    EXPECT_EQ(pixels, nullptr);
    ASSERT_EQ(KBmpAllocLoadImage("deep.tga", nullptr, &pixels, &w, &h, &bits, 0, nullptr), 1u);
    EXPECT_EQ(bits, 24u);
    // Two by two pixels of three bytes make 12. The buffer now belongs to the caller, who frees it
    // with KMemFree.
    EXPECT_EQ(KMemGetSize(pixels, "test", 0), 12u);
    KMemFree(pixels, "test", 0, 0);
    std::vector<PALETTEENTRY> palette(256);
    ASSERT_EQ(KBmpAllocLoadImage("flat.pcx", palette.data(), &pixels, &w, &h, &bits, 8, nullptr), 1u);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(pixels), static_cast<uint8_t*>(pixels) + 12),
              kPixels);
    KMemFree(pixels, "test", 0, 0);
}

TEST_F(KBmpLoadTest, AllocLoadFailsWhenTheDataDoesNotDecode) {
    // A BMP whose header is whole but whose rows are cut off.
    std::vector<uint8_t> file = File("bmp");
    // Rows of four pixels need no filler, so the pixel data is 12 bytes. Taking 6 off leaves one
    // and a half rows behind a complete header and palette, and the failure comes from the rows
    // alone.
    file.resize(file.size() - 6);
    home.Write("cut.bmp", AsString(file));
    void* pixels = nullptr;
    EXPECT_EQ(KBmpAllocLoadImage("cut.bmp", nullptr, &pixels, nullptr, nullptr, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(pixels, nullptr);
    // A header claiming a picture far larger than its data.
    std::vector<uint8_t> huge = File("tga");
    // Bytes 12 to 15 are the TGA's width and height, so each becomes 65535. At three bytes per
    // pixel that is about 12.9 billion bytes, more than a 32-bit size can hold.
    huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;
    home.Write("huge.tga", AsString(huge));
    EXPECT_EQ(KBmpAllocLoadImage("huge.tga", nullptr, &pixels, nullptr, nullptr, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(pixels, nullptr);
}

TEST_F(KBmpLoadTest, TransparencyRecordsFromPictureFiles) {
    home.Write("cursor.pcx", AsString(File("pcx")));
    HKTRANS record = nullptr;
    ASSERT_EQ(KTransLoadImage("cursor.pcx", nullptr, 0, &record), 1u) << KErrGetLastError();
    EXPECT_EQ(record->width, 4u);
    // Index 0 at the top left counts as transparent and index 1 beside it as opaque.
    EXPECT_EQ(KTransIsPixelOpaque(record, 0, 0), 0u);
    EXPECT_EQ(KTransIsPixelOpaque(record, 1, 0), 1u);
    KTransDelete(record);
    // The right and bottom edges belong to the rectangle here, so columns 1 to 2 make a width of
    // 2. Read as a usual RECT with its far edges left out, it would be 1 by 1.
    const RECT inclusive = {1, 1, 2, 2};
    ASSERT_EQ(KTransLoadImageRect("cursor.pcx", &inclusive, 0, &record), 1u);
    EXPECT_EQ(record->width, 2u);
    EXPECT_EQ(record->height, 2u);
    KTransDelete(record);
    EXPECT_EQ(KTransLoadImage("nothing.pcx", nullptr, 0, &record), 0u);
    EXPECT_EQ(KTransLoadImage("", nullptr, 0, &record), 0u);
}
