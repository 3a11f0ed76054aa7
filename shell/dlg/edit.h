// Edit fields. For now only their text drawing, which the control drawing
// calls; typing, the caret and scrolling are built on top of it.
#pragma once
#include "shell/dlg/ctrl.h"

// Draws the field's text from its first visible character, inside its
// margins, in its text colour (the high four bits of its edit flags, 0
// meaning colour 2) and font.
void EditDrawText(_CTRL* field, const GdsRect& clip);
