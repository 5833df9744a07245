// The accessible interface of the exact text view.
#include "main_window/text_view/exact_text_accessible.h"

void InstallExactTextAccessibility()
{
}
