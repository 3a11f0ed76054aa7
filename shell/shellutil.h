// Small utilities of the shell: the check of a file name a player typed (or
// a peer sent) for saved games, replays and profiles, and the opener of a
// document that ships in the program folder.
#pragma once
#include <cstdint>

// What the check asks of the match layer: the text validation of the
// command stream (length with terminator, or 0); null: the name must end
// within the maximum and hold no control byte.
using ValidateTextFn = uint32_t (*)(uint32_t maxLength, const char* text);
void SetFileNameTextValidator(ValidateTextFn validate);

constexpr uint32_t kMaxForbiddenChars = 63;

// True when the name may not be used as a file name: no end within the
// maximum, a control byte, a forbidden character (string 17 of the network
// table; with folders allowed, slashes are not forbidden), a reserved device
// name as its base ("con", "nul.sav", "com1.rep"), an empty name, and also a
// path separator without folders allowed, a ".." part, a part that starts
// with a dot, or a name that is empty once its blanks are trimmed.
bool IsInvalidFileName(uint32_t maxLength, const char* name, bool allowFolders);
// Opens a document that ships with the program: `fileName` is a plain name
// (no folders) of a text, HTML or PDF file directly inside the program
// folder, handed to the desktop's opener. The folder id is kept for the
// callers and not used: nothing is searched for. False when the name is not
// such a document, the file is not there or no opener could start.
bool OpenFileInSpecialFolder(uint32_t folderId, const char* fileName);
