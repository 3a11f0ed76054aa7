// The AI script assembler: readable text to an AI script image (the main
// image's 16-byte id entries or the expansion image's 8-byte ones) and the
// image back to text. One statement a line:
//
//   # a comment (also after a statement)
//   script RMCu Start        an id table entry: four characters (or 0x and
//                            eight hex digits) and its code (a label, or 0
//                            for no code); main entries may add two u32
//                            numbers for their unread bytes
//   Start:                   a label: the offset of what follows
//     wait 100               one opcode with its operands (numbers or labels)
//     say Next "some text"   the jump, then the text (or its byte values)
//   Next:
//     goto Start
//   idtable                  where the id table goes (default: at the end)
//     db 1 2 0xff            raw bytes; dw: 16-bit words; dd: 32-bit words
//
// The image is the u32 offset of the id table, then the statements in order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Assembles the text; false with "line N: ..." in `error`.
bool AssembleAiScript(const std::string& text, bool expansion, std::vector<uint8_t>& out, std::string& error);

// The listing of an image: the id table, the code reachable from it with
// labels "L_<offset>", and "db" for every other byte. Assembling the listing
// gives the same bytes whenever the id table's end entry is zero throughout.
// False with a message when the id table cannot be read.
bool ListAiScript(const std::vector<uint8_t>& image, bool expansion, std::string& text, std::string& error);

// The opcode of a mnemonic, or -1.
int32_t AiScriptOpcodeOf(const std::string& mnemonic);

} // namespace tools
