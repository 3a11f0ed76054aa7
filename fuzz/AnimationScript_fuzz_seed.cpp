// Writes seed script files for the animation-script fuzz target, assembled
// from text: idle loops, overlays and sprites, calls, random opcodes,
// signals and the opcodes that end images.
#include "fuzz/FuzzSeeds.h"
#include "tools/IscriptAssembler.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each text becomes one seed. Both define script 0, because the target returns early on a file
// without it; the second adds script 193, which the target looks up after its frames. Those frames
// ask for animations 0, 3, 6 and 9 and the dry run for 11, so Walk, listed under 3 and 11, can be
// reached both ways.
const char* const kSeedTexts[] = {
    R"(
script 0 1
anim 0 Idle
anim 1 Death
Idle: playframe 0
Loop: wait 1
    goto Loop
Death: end
)",
    R"(
script 0 20
anim 0 Start
anim 3 Walk
anim 11 Walk
anim 20 Sprites
Start:
    overlayabove 101 2 3
    attachbelow 102
    overlayatabove 103 2 0
    setflip 1
    frameset 2
    followprimary
    randomwait 1 4
    goto Start
Walk:
    move 4
    turnright 1
    randomjump 128 Walk
    call Sub
    wait 2
    end
Sub:
    randomsound 1 2 3
    randomsoundrange 4 9
    return
Sprites:
    spriteabove 5 1 1
    spritesame 6 0 0
    spriteattable 7 2
    flingy 3
    resourcechunk 1
    wait 3
    end
script 193 0
anim 0 Fade
Fade:
    signal 3
    clearsignal 1
    waittargetgone
    busy
    hide
    show
    wait 0
)",
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: AnimationScript_fuzz_seed FOLDER\n");
        return 2;
    }
    std::vector<std::string> seeds;
    for (const char* text : kSeedTexts) {
        std::vector<uint8_t> bytes;
        std::string error;
        // A text that fails to assemble ends the program before WriteSeeds, so no partial set is
        // written.
        if (!tools::AssembleIscript(text, bytes, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        // The bytes go in without a prefix, as the target takes its whole input as the script
        // file.
        seeds.emplace_back(bytes.begin(), bytes.end());
    }
    return WriteSeeds(argv[1], seeds);
}
