// What screen readers read of an exact text view: the exact text, with offsets that
// are text positions and a spoken name for each mark.
#pragma once

// Installs the accessibility factory for exact text views; safe to call more than once.
void InstallExactTextAccessibility();
