#include "shell/globals.hpp"

namespace talvorin {

Globals GLO;

void resetGlobals() { GLO = Globals{}; }

}  // namespace talvorin
