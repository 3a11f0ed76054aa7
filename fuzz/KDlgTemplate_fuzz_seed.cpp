// Writes seed dialog templates, plain and extended, made by our template
// writer, into a folder.
#include "fuzz/FuzzSeeds.h"
#include "kavel/graphics/KDlgTemplateWriter.h"

#include <cstdio>
#include <string>
#include <vector>

// Builds the same two-control dialog twice, once plain and once extended, and passes both
// serialized templates to WriteSeeds, whose result is the exit status.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: KDlgTemplate_fuzz_seed FOLDER\n");
        return 2;
    }
    std::vector<std::string> seeds;
    for (const bool extended : {false, true}) {
        KDlgTemplateText t;
        t.extended = extended;
        t.style = 0x80C80880;
        t.caption = "Seed";
        t.face = extended ? "DejaVu Sans" : "";
        t.cx = 120;
        t.cy = 80;
        t.controls.push_back(KDlgTemplateControl{0x80, "", 1, "OK", 10, 60, 40, 14, 0x50010001, 0, {}});
        // The first control has a class number and no name, this one a name and number 0. Its last
        // member is also filled, so both shapes occur in each template.
        t.controls.push_back(KDlgTemplateControl{0, "ListBox", 2, "", 10, 10, 80, 40, 0x50A00001, 0, {1, 2}});
        const std::vector<uint8_t> bytes = KDlgWriteTemplate(t);
        seeds.emplace_back(bytes.begin(), bytes.end());
    }
    return WriteSeeds(argv[1], seeds);
}
