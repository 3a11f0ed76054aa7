// Edit fields: the text drawing.
#include "shell/dlg/edit.h"

#include "shell/gds/font.h"

#include <algorithm>
#include <cstring>

void EditDrawText(_CTRL* field, const GdsRect& clip) {
    const char* text = field->text;
    if (!text)
        return;
    const CtrlEditFields& e = field->edit;
    text += std::min<size_t>(e.firstVisible, std::strlen(text));
    const uint8_t colour = uint8_t(e.editFlags >> 4);
    CtrlSelectFont(field);
    TextFormat = kTextLeft | kTextNoVertical;
    FontSetColours(colour ? colour : 2);
    TextClip = {int16_t(std::max<int32_t>(clip.left, field->left + e.marginX)), clip.top,
                int16_t(std::min<int32_t>(clip.right, field->right - e.marginX)), clip.bottom};
    FontDrawText(text, field->left + e.marginX, field->top + e.marginY);
    FontSelect(nullptr);
}
