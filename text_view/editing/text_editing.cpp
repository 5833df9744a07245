// What an exact text view offers the parts that act on it.
#include "text_view/editing/text_editing.h"

std::u16string TextEditing::selectedText() const
{
    return text().copy(selectionStart().at, selectionEnd().at - selectionStart().at);
}
