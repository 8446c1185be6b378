#include "photos/grey_image.hpp"

// The grey picture is a plain value; this file gives the library its first object.
