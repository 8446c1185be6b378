#pragma once
// The forms' photo and artwork boxes where the forms go: a folder beside an exported or
// imported file of forms (OUT.json -> OUT.pictures/: PICBOXES.TXT as the installation keeps it,
// each artwork picture as a file of its own, and artwork.txt naming which form's artwork each
// file is), the backups of an import, and a move between local files and a server.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

#include "records/picture_box_store.hpp"

namespace talvorin::veldata {

// The boxes of the installation (drive root set): the server's table when DATABASE.CFG names
// one, else PICBOXES.TXT and the artwork files. Throws ToolError.
std::unique_ptr<PictureBoxStore> makePictureBoxStore();
// PICBOXES.TXT and the artwork files at the places its lines name, below the drive root.
// replaceAll writes each artwork picture to its file where it differs (a different file there
// goes into VELDRANE/BACKUP/ first; a name leading out of the installation is refused) and then
// PICBOXES.TXT; an artwork row without a picture leaves its file as it is.
std::unique_ptr<PictureBoxStore> makeLocalPictureBoxStore();

// The pictures folder that goes with a file of forms: the same name, ".pictures" for its
// extension.
std::filesystem::path picturesFolderFor(const std::filesystem::path& formsFile);

// Every box of a store with its artwork picture. An artwork whose picture cannot be read is
// given without one, and counted in `unreadable` where asked. Throws BackendError.
std::vector<PictureBoxRow> rowsWithPictures(PictureBoxStore& store, std::size_t* unreadable = nullptr);

// Writes the store's boxes into `folder` (made under a temporary name and renamed into place,
// an older folder of the name replaced); none is made when the store has no box. The number of
// boxes. Throws ToolError.
std::size_t exportPictureBoxes(PictureBoxStore& store, const std::filesystem::path& folder);

// The boxes of a pictures folder, every line and picture checked, changing nothing. Throws
// ToolError naming what is wrong.
std::vector<PictureBoxRow> readPicturesFolder(const std::filesystem::path& folder);

// Replaces the store's boxes by `rows` (merging: only those of the forms the rows name), all or
// nothing. Throws ToolError.
void importPictureBoxes(PictureBoxStore& store, const std::vector<PictureBoxRow>& rows, bool merge);

// Removes the pictures folders of backups whose file of records is gone.
void prunePictureBackups(const std::filesystem::path& backupFolder);

// Copies every box of one store into the other (replacing what it held); the number. Throws
// BackendError.
std::size_t copyPictureBoxes(PictureBoxStore& from, PictureBoxStore& to);

}  // namespace talvorin::veldata
