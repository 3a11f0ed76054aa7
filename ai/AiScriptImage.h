// The check every AI script image passes before a thread may run it: the id
// table ends inside the image, and every instruction reachable from the
// table (and from the code that instructions start new threads at) lies
// inside it with its operands whole. And the id lookup in one image.
#pragma once
#include <cstdint>
#include <span>
#include <string>

// True when the image is safe to run; otherwise false with a message that
// names the image (`name`) and the fault. `entryBytes` is 16 for the main
// image and 8 for the expansion's.
bool CheckAiScriptImage(std::span<const uint8_t> image, uint32_t entryBytes, const char* name,
                        std::string& error);

// Looks `id` up in a checked image's id table. Returns true when an entry
// with the id exists, with its code offset (0 means no code) in `offset`.
bool FindAiScriptEntry(std::span<const uint8_t> image, uint32_t entryBytes, uint32_t id, uint32_t& offset);
