#pragma once
// Text that came from outside the program (a printer's display text, a print service's reason,
// a database server's notice) made safe to put on a terminal or in a one-line message: control
// characters could clear the screen, move the cursor or set the terminal's title.

#include <string>
#include <string_view>

namespace talvorin {

// `text` with every control character (bytes below 32, 127, and the C1 controls U+0080 to
// U+009F written in UTF-8) replaced by a blank, runs of blanks made one and the ends trimmed.
// Other bytes are kept as they are.
std::string printableText(std::string_view text);

}  // namespace talvorin
