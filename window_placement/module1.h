// Module1: the program's one request to the window manager, topmost placement.
#pragma once

class QWidget;

namespace Module1 {

// Puts the form's window into the always-on-top band (flag true) or takes it out (false),
// leaving its position, size and visibility as they are. Works on a hidden form and on a
// visible one; the window need not have been shown yet.
void SetTopmost(QWidget &form, bool flag);

} // namespace Module1
