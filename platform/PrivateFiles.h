// Folders and files of the user's alone, under the user's own folders: folders
// 0700 and files 0600 from the moment they are made (never made wider and
// narrowed afterwards), and what an older run left wider narrowed. Any
// thread; nothing here follows a link.
#pragma once

#include <string>
#include <string_view>

class PrivateFiles {
 public:
  // Makes path a folder, with its missing parents, each made 0700. True when
  // path then is a folder (not a link) of this user's; a wider mode is
  // narrowed to 0700. Folders that were there above it are left alone.
  static bool makeFolder(const std::string& path);
  // Replaces the file at path with bytes, through a file beside it made 0600
  // and a rename; its folder must be there. With sync, the bytes reach the
  // disk before the rename. False when nothing was written.
  static bool writeFile(const std::string& path, std::string_view bytes, bool sync = true);
  // Takes the group's and others' bits from root and everything of this
  // user's below it (folders become 0700, a file 0644 becomes 0600); links
  // are neither followed nor changed. The number of entries narrowed.
  static int tighten(const std::string& root);
};
