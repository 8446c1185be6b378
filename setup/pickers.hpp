#pragma once
// The three record pickers: pop-up lists of one data file in key order, with a highlight bar,
// paged and scrolled through the file's one record buffer.
//
// Protocol: the caller sets GLO.Action to 4 and reads the file by key for the value the list is
// to open on. On return GLO.Action is 0 when a record was picked (it is then the file's current
// record, read again by its record number); any other value means no pick. A picked record that
// no longer exists, or whose key changed since it was listed, comes back as a blank record, so
// the caller's blank-key check refuses it.

#include <string>

namespace talvorin {

// What the message row says when a list cannot be read (the database server is down, a file
// damaged), from the file error of the read that failed.
std::string listUnreadableMessage();

// "PRINT ON WHICH FORM?": FORMS.DAT by FOR.Name.
void GET_FORM();
// "USE WHICH VERSE?": VERSES.DAT by MCD.Code.
void GET_VERSE();
// "PRINT WHICH NAME?": OBITDATA.DAT by OBI.Name.
void GET_NAME();

}  // namespace talvorin
