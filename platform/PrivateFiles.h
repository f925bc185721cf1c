// Folders and files of the user's alone, under the user's own folders: folders
// 0700 and files 0600 from the moment they are made (never made wider and
// narrowed afterwards). A folder that was there keeps its mode: only the
// client's own trees, each named, are narrowed (tighten). Any thread; nothing
// here follows a link.
#pragma once

#include <string>
#include <string_view>

class PrivateFiles {
 public:
  // Makes path a folder, with its missing parents, each made 0700. True when
  // path then is a folder (not a link) of this user's that neither the group
  // nor others may write. A folder that was there is used as it is or
  // refused (errno EACCES when it is another user's or others may write it),
  // never narrowed; folders above it are left alone.
  static bool makeFolder(const std::string& path);
  // Whether path is a folder (not a link) of this user's that neither the
  // group nor others may write: one makeFolder uses. Changes nothing.
  static bool isClosedFolder(const std::string& path);
  // Whether path is a folder (not a link) of this user's with mode 0700, as
  // the base directory rules ask of the runtime folder. Changes nothing.
  static bool isPrivateFolder(const std::string& path);
  // Replaces the file at path with bytes, through a file beside it made 0600
  // and a rename; its folder must be there. With sync, the bytes reach the
  // disk before the rename. False when nothing was written.
  static bool writeFile(const std::string& path, std::string_view bytes, bool sync = true);
  // Takes the group's and others' bits from path alone when it is a folder
  // or file (not a link) of this user's; true when it was narrowed.
  static bool narrow(const std::string& path);
  // Replaces the file at target with a copy of the file at source, through a
  // file beside it made 0600 and a rename; its folder must be there. False
  // when nothing was copied (source no file, or unreadable).
  static bool copyFile(const std::string& source, const std::string& target);
  // Narrows root and everything of this user's below it (folders become
  // 0700, a file 0644 becomes 0600); links are neither followed nor changed.
  // For the client's own trees only. The number of entries narrowed.
  static int tighten(const std::string& root);
};
