// Text from files and the network made safe to show on a terminal: names and
// ids in a layout, file names, printer names. Control characters (C0, DEL and
// C1) would let a file set the window title or clear the screen, and bytes
// that are not UTF-8 garble the line; both are shown as \xNN escapes. Valid
// UTF-8 text is left as it is.
#pragma once

#include <string>

namespace lucentra {

std::string printable(const std::string& text);

}  // namespace lucentra
