// The world of the script and thingy tests: the install's images and
// sprites with the script file replaced by one assembled in the test, the
// interpreter plugged in, the generator enabled, thingies set up and the
// positional sounds recorded.
#pragma once
#include "match/GameRandom.h"
#include "objects/AnimationScripts.h"
#include "objects/CThingy.h"
#include "objects/CUnit.h"
#include "objects/SoundHooks.h"
#include "tests/objects/SpriteTestSupport.h"
#include "tools/IscriptAssembler.h"

#include <string>
#include <vector>

namespace objectstest {

struct PlayedSound {
    uint32_t id;
    int32_t x;
    int32_t y;
    bool operator==(const PlayedSound&) const = default;
};

inline std::vector<PlayedSound>& PlayedSounds() {
    static std::vector<PlayedSound> sounds;
    return sounds;
}

class ScriptWorld : public SpriteWorld {
  protected:
    void SetUp() override {
        SpriteWorld::SetUp();
        installScript_ = IscriptFile;
        installScriptSize_ = IscriptFileSize;
        InstallImageScripts();
        SetIscriptHooks(IscriptHooks{});
        IscriptUnit = nullptr;
        IscriptBullet = nullptr;
        IscriptObject = nullptr;
        ResetGameRandom(12345);
        SetGameRandomEnabled(1);
        PlayedSounds().clear();
        SoundHooks recorder;
        recorder.playSoundAtPos = [](uint32_t id, int32_t x, int32_t y, uint32_t, uint32_t) {
            PlayedSounds().push_back({id, x, y});
        };
        soundHooks_ = SetSoundHooks(recorder);
        unit = &UnitTable[0];
        *unit = CUnit{};
    }
    void TearDown() override {
        SetSoundHooks(soundHooks_);
        SetGameRandomEnabled(0);
        SetIscriptHooks(IscriptHooks{});
        IscriptUnit = nullptr;
        IscriptObject = nullptr;
        IscriptFile = installScript_;
        IscriptFileSize = installScriptSize_;
        SpriteWorld::TearDown();
    }

    // Replaces the script file with the assembled text.
    void Script(const std::string& text) {
        std::string error;
        ASSERT_TRUE(tools::AssembleIscript(text, scriptBytes_, error)) << error;
        UseScriptBytes(scriptBytes_);
    }
    void UseScriptBytes(const std::vector<uint8_t>& bytes) {
        scriptBytes_ = bytes;
        IscriptFile = scriptBytes_.data();
        IscriptFileSize = uint32_t(scriptBytes_.size());
    }
    CImage& Primary(CSprite* sprite) { return *sprite->primaryImage; }

    CUnit* unit = nullptr;

  private:
    const uint8_t* installScript_ = nullptr;
    SoundHooks soundHooks_;
    uint32_t installScriptSize_ = 0;
    std::vector<uint8_t> scriptBytes_;
};

} // namespace objectstest
