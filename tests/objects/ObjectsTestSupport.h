// Helpers of the object tests: sprites that record what the flingy layer asks
// of them, and the synthetic install's tables opened as the game opens them.
#pragma once
#include "kavel/core/KErr.h"
#include "kavel/core/KFile.h"
#include "objects/SpriteLink.h"
#include "shell/appaddex.h"
#include "shell/appexi.h"
#include "shell/errlog.h"
#include "shell/resources.h"
#include "state/Terrain.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TestHome.h"
#include "tools/Datakit.h"
#include "tools/GrvBuilder.h"

#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// What a recording sprite keeps; the flingy layer sees it as a CSprite
// handle and never looks inside.
struct FakeSprite {
    uint16_t type = 0;
    int16_t x = 0;
    int16_t y = 0;
    uint8_t player = 0;
    uint8_t direction = 0;
    uint8_t flags = 0;
    uint8_t elevation = 0;
    bool hasImages = true;
    std::vector<uint8_t> animations;
};

namespace objectstest {

inline FakeSprite* Fake(CSprite* sprite) {
    return reinterpret_cast<FakeSprite*>(sprite);
}
inline const FakeSprite* Fake(const CSprite* sprite) {
    return reinterpret_cast<const FakeSprite*>(sprite);
}
inline CSprite* Handle(FakeSprite* sprite) {
    return reinterpret_cast<CSprite*>(sprite);
}

// A small pool of recording sprites installed as the sprite operations.
class FakeSprites {
  public:
    FakeSprites() {
        instance_ = this;
        SpriteOps ops;
        ops.create = [](uint16_t type, int16_t x, int16_t y, uint8_t player) -> CSprite* {
            FakeSprites& self = *instance_;
            if (self.refuse || self.used >= self.pool.size())
                return nullptr;
            FakeSprite& s = self.pool[self.used++];
            s = FakeSprite{};
            s.type = type;
            s.x = x;
            s.y = y;
            s.player = player;
            return Handle(&s);
        };
        ops.move = [](CSprite* s, int16_t x, int16_t y) {
            Fake(s)->x = x;
            Fake(s)->y = y;
        };
        ops.setDirection = [](CSprite* s, uint8_t d) { Fake(s)->direction = d; };
        ops.setDirection32 = [](CSprite* s, uint8_t d) { Fake(s)->direction = uint8_t(d * 8); };
        ops.playAnimation = [](CSprite* s, uint8_t a) { Fake(s)->animations.push_back(a); };
        ops.update = [](CSprite*) {};
        ops.position = [](const CSprite* s) { return SpritePoint{Fake(s)->x, Fake(s)->y}; };
        ops.player = [](const CSprite* s) { return Fake(s)->player; };
        ops.flags = [](const CSprite* s) { return Fake(s)->flags; };
        ops.hasImages = [](const CSprite* s) { return Fake(s)->hasImages; };
        ops.setElevation = [](CSprite* s, uint8_t e) { Fake(s)->elevation = e; };
        ops.elevation = [](const CSprite* s) { return Fake(s)->elevation; };
        ops.toIndex = [](const CSprite* s) { return uint32_t(Fake(s) - instance_->pool.data()) + 1; };
        ops.fromIndex = [](uint32_t i) -> CSprite* {
            return i >= 1 && i <= instance_->pool.size() ? Handle(&instance_->pool[i - 1]) : nullptr;
        };
        SetSpriteOps(ops);
    }
    ~FakeSprites() {
        SetSpriteOps(SpriteOps{});
        instance_ = nullptr;
    }
    FakeSprites(const FakeSprites&) = delete;
    FakeSprites& operator=(const FakeSprites&) = delete;

    std::array<FakeSprite, 64> pool{};
    size_t used = 0;
    bool refuse = false;

  private:
    static inline FakeSprites* instance_ = nullptr;
};

// Writes the synthetic install (with `replace` swapped in) as the main
// archive and opens it.
inline HKARCHIVE OpenDatakitArchive(const testsupport::TestHome& home,
                                    const std::vector<tools::DatakitFile>& replace = {}) {
    tools::DatakitInstall install;
    std::string error;
    EXPECT_TRUE(tools::BuildDatakit(install, error)) << error;
    for (const tools::DatakitFile& f : replace)
        install.AddArchiveFile(f.name, f.bytes);
    EXPECT_TRUE(tools::WriteDatakitArchive(install, home.File("Korvdat.grv"), false, error)) << error;
    HKARCHIVE archive = nullptr;
    EXPECT_EQ(KFileOpenArchive(home.File("Korvdat.grv").c_str(), 2000, 0, &archive), 1u);
    return archive;
}

// A test whose code may end in the fatal-error dialog: the game's resources
// are in place and message boxes are answered, so death tests see the text.
class FatalDialogTest : public testsupport::HomeTest {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        host::SetMainThread();
        ResetExitCallbacksForTesting();
        ResetFatalStateForTesting();
        ErrorLogResetForTesting();
        shelltest::WriteGameResources(home.File("local.res"));
        ASSERT_TRUE(LoadResourceLibraryFrom(home.File("local.res")));
        shelltest::AnswerBoxesWith(host::kIdOk);
    }
    void TearDown() override {
        GTEST_FLAG_SET(death_test_style, "fast");
        if (archive)
            KFileCloseArchive(archive);
        KFileDestroy();
        host::SetMessageBoxHandler(nullptr);
        FreeResourceLibrary(0);
        KErrSuppressReports(0);
    }
    void Open(const std::vector<tools::DatakitFile>& replace = {}) {
        archive = OpenDatakitArchive(home, replace);
    }

    HKARCHIVE archive = nullptr;
};

} // namespace objectstest
