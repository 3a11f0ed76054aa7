// The animation-script assembler: readable text to "scripts\\iscript.bin"
// and the file back to text. The text holds one statement a line:
//
//   # a comment (also after a statement)
//   script 0            begins script id 0: its header follows here
//   anim 0 Idle         entry of animation 0 (the highest one given is the
//   anim 1 Death        header's highest animation; missing ones are 0)
//   Idle:               a label: the position of what follows
//     playframe 0       one opcode with its operands
//     wait 1
//     goto Idle
//   Death:
//     randomsound 10 11 12   (list opcodes take their sounds; the count is implied)
//     end
//     db 69 0xff        raw bytes (dw: 16-bit words, numbers or labels)
//
// Numbers are decimal or 0x hexadecimal, negative where the operand is
// signed; position operands take a label or a number. The file is laid out
// as the u32 offset 4, the id table, then each script's header followed by
// the code written after it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Assembles the text; false with "line N: ..." in `error`.
bool AssembleIscript(const std::string& text, std::vector<uint8_t>& out, std::string& error);

// The listing of a script file: scripts, their animations, the code
// reachable from them with labels "L_<offset>", and "db" for every other
// byte. Assembling the listing of an assembled file gives the same bytes.
// False with a message when the id table cannot be read.
bool ListIscript(const std::vector<uint8_t>& file, std::string& text, std::string& error);

// The opcode of a mnemonic (0..68), or -1.
int32_t IscriptOpcodeOf(const std::string& mnemonic);

} // namespace tools
