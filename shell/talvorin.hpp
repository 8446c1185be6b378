#pragma once
// The program entry and the opening of the data files.

#include "records/record_file.hpp"

namespace talvorin {

// The screen start-up hands over to once the files are open; the program ends when it returns.
using MainScreen = void (*)();

// The program's main procedure: reads the settings record, chooses colour or monochrome
// display, opens the six data files for shared use and runs the main screen.
void TALVORIN(MainScreen mainScreen);

// Opens all data files for shared use; returns only when every file is open.
void G_OPENFILES();

// Opens one data file for shared use, creating it when it does not exist and rebuilding its
// keys when they are damaged. Returns only when the file is open: every failure it cannot
// repair ends in a fatal stop, repeated for as long as the operator declines to end.
void G_OPENFILES2(RecordFile& file);

// Closes every data file and ends the database connection they shared (at the end of the
// program, and when a fatal stop ends it).
void closeDataFiles();

}  // namespace talvorin
