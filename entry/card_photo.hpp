#pragma once
// The person's photo on the card texts' edit screen: a line under the card's lines says what is
// kept (its size) and F6 opens the photo window, which chooses a picture from the intake
// folder VELDRANE/PHOTOS/NEW/ or by a typed path, or removes the photo. What is chosen waits
// until the card texts are saved, and is then kept under the person's name.

#include <string>

#include "shell/records.hpp"

namespace talvorin::entry {

inline constexpr const char* kPhotoIntakeDosPath = "\\VELDRANE\\PHOTOS\\NEW";

// A new edit screen: nothing chosen yet.
void startPhotoEdit(const ObiRecord& edited);
// A photo was chosen or removed and is not yet saved.
bool photoEditPending();
// The photo line for the record as edited.
std::string photoLine(const ObiRecord& edited);
// The photo window (F6); true when it changed what is chosen (the screen shows it again).
bool editPhoto(const ObiRecord& edited);
// Keeps what was chosen under the saved record's name; what to say about it ("" nothing).
std::string savePhotoEdit(const ObiRecord& saved);

}  // namespace talvorin::entry
