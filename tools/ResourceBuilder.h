// Builds the game's resource file ("local.res") from its readable text
// description. The description holds, line by line:
//
//   string ID "text"
//   dialog ID            then: caption "..", icon stop|question|warning|information,
//                        text ".." (repeatable, joined by line breaks), ok "..",
//                        cancel ".." (adds a Cancel button), end
//   accelerators ID      then: KEY COMMAND per line (KEY like F10, Ctrl+S,
//                        Shift+Alt+1, Space, Add), end
//   template ID          a binary dialog template for the library's dialogs;
//                        then: extended (the extended form), style N,
//                        exstyle N, caption "..", position X Y CX CY (dialog
//                        units), font POINTS "Face" [bold] [italic], and one
//                        line per control:
//                          KIND ID "text" X Y CX CY [style N] [exstyle N]
//                        KIND is button, defbutton, checkbox, radio, groupbox,
//                        edit, static, listbox, scrollbar, combobox (each with
//                        its usual style, which style N replaces) or a quoted
//                        class name; ID -1 is "no id"; numbers may be 0x...;
//                        end
//   named KIND "NAME" dialog   a named resource holding a menu dialog
//                        resource (".bin"); then its dialog-builder lines
//                        (see DialogBuilder.h), end
//   named KIND "NAME" panel W H   a named resource holding a W x H PCX
//                        picture: the framed panel of the install's dialogs
//
// '#' starts a comment outside quotes; strings take \n, \" and \\.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ResourceBuildResult {
    bool ok = false;
    std::string error; // "line N: what is wrong" when not ok
    std::vector<uint8_t> bytes;
};

ResourceBuildResult BuildResourceFile(const std::string& description);
