// Writes seed dialog resources, made by our dialog builder, into a folder.
#include "fuzz/FuzzSeeds.h"
#include "tools/DatakitDialogs.h"
#include "tools/DialogBuilder.h"

#include <cstdio>
#include <string>
#include <vector>

// Turns each built-in dialog text into resource bytes with the dialog builder and gathers the
// results as strings. Nothing reaches the folder until all texts have been built, so a text the
// builder rejects ends the program with 1 and leaves no partial set behind. A wrong argument count
// gives 2 instead.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: DialogResource_fuzz_seed FOLDER\n");
        return 2;
    }
    // The long text needs its line order: picture 5 borrows from id 4, which the line before it
    // defines.
    const char* const kTexts[] = {
        tools::DatakitMainMenuText(),
        "dialog size 40,30",
        R"(dialog size 40,30 flags visible
button id 1 rect 1,1,20,10 text "Qx" flags visible|charhotkey
check id 2 rect 1,12,30,20 text "c" checked 1 frame 11
option id 3 rect 1,21,30,29 flags boxright
picture id 4 rect 0,0,2,1 text "p"
picture id 5 rect 4,4,6,5 borrow 4
edit id 6 rect 2,2,38,12 text "typed" margin 2,1 editflags 0x31
hscroll id 7 rect 0,25,39,29 value 3 min 0 max 10 page 2
list id 8 rect 0,0,39,29 rowheight 8 rows 3
animated id 9 rect 5,5,35,25 text "a" hot 0,0,30,20 textrect 1,1,29,19
video flags 1 blend 50 file "x.smk" pos 1,2 size 3,4
video flags 16
rtext id 10 rect 0,0,39,9 text "" flags keyhotkey
)",
    };
    std::vector<std::string> seeds;
    for (const char* text : kTexts) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!tools::BuildDialogResource(text, bytes, error)) {
            std::fprintf(stderr, "DialogResource_fuzz_seed: %s\n", error.c_str());
            return 1;
        }
        // Copying by iterator pair keeps zero bytes, which a C string copy would stop at.
        seeds.emplace_back(bytes.begin(), bytes.end());
    }
    return WriteSeeds(argv[1], seeds);
}
