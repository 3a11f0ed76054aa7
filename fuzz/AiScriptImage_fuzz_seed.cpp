// Writes seed inputs for the AI script image fuzz target: the install's two
// images and small crafted ones, each as the split length, then the main
// image, then the expansion image.
#include "fuzz/FuzzSeeds.h"
#include "tools/AiScriptAssembler.h"
#include "tools/Datakit.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool Seed(const std::string& mainText, const std::string& expansionText, std::vector<std::string>& seeds) {
    std::vector<uint8_t> main, expansion;
    std::string error;
    if (!tools::AssembleAiScript(mainText, false, main, error) ||
        !tools::AssembleAiScript(expansionText, true, expansion, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    std::string seed;
    seed.push_back(char(main.size() & 0xFF));
    seed.push_back(char(main.size() >> 8));
    seed.append(main.begin(), main.end());
    seed.append(expansion.begin(), expansion.end());
    seeds.push_back(seed);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: AiScriptImage_fuzz_seed FOLDER\n");
        return 2;
    }
    std::vector<std::string> seeds;
    const bool ok =
        Seed(tools::DatakitAiScriptText(false), tools::DatakitAiScriptText(true), seeds) &&
        Seed("script \"EnBk\" S\nS: call T\nsay S \"hi\"\nT: wait_completed 1 5\nreturn\n",
             "script \"EnBk\" X\nX: start_thread X\nset_killable\nkill_killable\nwait 3\ngoto X\n", seeds) &&
        Seed("script \"EnBk\" 0\n", "script \"EnBk\" X\nX: jump_random 128 X\nreturn\n", seeds);
    return ok ? WriteSeeds(argv[1], seeds) : 1;
}
