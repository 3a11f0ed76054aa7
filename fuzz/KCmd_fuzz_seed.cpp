// Writes starting inputs for the command-line fuzzer: a mode byte, then
// command lines with every switch form the parser knows.
#include "fuzz/FuzzSeeds.h"
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string seeds[] = {
        "\x01program.exe -a -ab- /Xb+ -n=-12 -res:0x20 -name \"two words\" first 7",
        "\x00-aab-Xb -n012 -res999 \"-quoted\" word",
        "\x02-name=toolong_value -nm short extra1 extra2,extra3;extra4",
        "\x00-n -res -name",
        "\x03\"\" , ; \t\r\n\x1A -unknown",
    };
    return WriteSeeds(argv[1], seeds);
}
