// The image and sprite world of the object tests: the synthetic install's
// image graphics and tables loaded as the program loads them, a 64 x 64 tile
// map, the view at the map's corner and a screen bitmap to draw into.
#pragma once
#include "draw/MapView.h"
#include "draw/SpriteDraw.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/ImageGraphics.h"
#include "objects/PlayerColours.h"
#include "objects/SpriteLink.h"
#include "shell/gds/image.h"
#include "shell/gds/vidblit.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"
#include "tests/objects/ObjectsTestSupport.h"
#include "tools/DatakitObjects.h"
#include "tools/Fnv1a.h"
#include "tools/GrpWriter.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace objectstest {

class SpriteWorld : public testsupport::HomeTest {
  protected:
    void SetUp() override {
        host::SetMainThread();
        // The world is drawn: the images' screen rectangles, dirty areas and
        // drawing routines come from the drawing floor, as in the program.
        InstallSpriteDrawing();
        archive = OpenDatakitArchive(home);
        LoadImageData(true);
        InitImages();
        ASSERT_TRUE(SetMapSize(64, 64));
        InitSprites();
        InitScreenLayers();
        ResetMatchShared();
        ResetPlayerColours();
        ResetColourRemapTable();
        LocalVisionMask = 1;
        ViewX = 0;
        ViewY = 0;
        screen.assign(size_t(kScreenWidth) * kScreenHeight, 0);
        ScreenBitmap.bits = screen.data();
        DrawTarget = &ScreenBitmap;
    }
    void TearDown() override {
        SetImageScriptOps(ImageScriptOps{});
        SetSpriteOps(SpriteOps{});
        ReplayDisplayFlag = false;
        ResetMatchShared(); // the local sight mask set above would hide the next suite's tiles
        ScreenBitmap.bits = nullptr;
        FreeImageData();
        FreeScreenLayers();
        if (archive)
            KFileCloseArchive(archive);
        KFileDestroy();
    }

    CSprite* Make(uint16_t type, int16_t x, int16_t y, uint8_t player = 0) {
        CSprite* sprite = CreateSprite(type, x, y, player);
        EXPECT_NE(sprite, nullptr);
        return sprite;
    }

    HKARCHIVE archive = nullptr;
    std::vector<uint8_t> screen;
};

// A frame file of one 10 x 8 frame at (4, 2) of a 40 x 30 area, with the
// given pixels (80 of them, 0 transparent).
inline std::vector<uint8_t> OffsetFrameGrp(const std::vector<uint8_t>& pixels) {
    tools::GrpFrameSource frame;
    frame.x = 4;
    frame.y = 2;
    frame.width = 10;
    frame.height = 8;
    frame.pixels = pixels;
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(tools::WriteGrp(40, 30, {frame}, tools::GrpFormat::RunLength, bytes, error)) << error;
    return bytes;
}

inline uint64_t HashBytes(const uint8_t* bytes, size_t size) {
    return tools::Fnv1aOf(bytes, size);
}

// A memory-backed saved game: plain writes and "compressed" blocks kept
// apart, so a test can read the section back and damage it.
struct MemorySave {
    std::vector<uint8_t> bytes;
    // Writes fail from this call on (counting every write and block); -1 never.
    int32_t failAt = -1;
    int32_t calls = 0;
    size_t readAt = 0;

    SaveSink Sink() {
        SaveSink sink;
        sink.context = this;
        sink.write = [](void* c, const void* data, uint32_t size) {
            return static_cast<MemorySave*>(c)->Put(data, size);
        };
        sink.writeCompressedBlock = [](void* c, const void* data, uint32_t size) {
            return size != 0 && static_cast<MemorySave*>(c)->Put(data, size);
        };
        return sink;
    }
    LoadSource Source() {
        readAt = 0;
        LoadSource source;
        source.context = this;
        source.read = [](void* c, void* data, uint32_t size) {
            return static_cast<MemorySave*>(c)->Get(data, size);
        };
        source.readCompressedBlock = [](void* c, void* data, uint32_t size) {
            return size != 0 && static_cast<MemorySave*>(c)->Get(data, size);
        };
        return source;
    }
    bool Put(const void* data, uint32_t size) {
        if (failAt >= 0 && calls++ >= failAt)
            return false;
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return true;
    }
    bool Get(void* data, uint32_t size) {
        if (readAt + size > bytes.size())
            return false;
        std::memcpy(data, bytes.data() + readAt, size);
        readAt += size;
        return true;
    }
};

} // namespace objectstest
