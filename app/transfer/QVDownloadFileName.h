// The names a download is saved under. Names come from the server (a
// response's Content-Disposition, a link's "d" value, its path) and never
// become paths unchecked: every one goes through safeFileName, and a saved
// file's name is reserved by an exclusive create so that two downloads of one
// name never write over each other.
#pragma once

#include <optional>
#include <string>

class QVDownloadFileName {
 public:
  // One path component: the text after the last "/", without NUL and other
  // control characters, direction controls and leading dots, cut to 255 bytes
  // on a character boundary keeping its extension; "download" when that
  // leaves "".
  static std::string safeFileName(const std::string& name);
  // folder/safeFileName(name), or none when the joined path's parent is not
  // folder (a folder that is no absolute, normal path).
  static std::optional<std::string> pathInFolder(const std::string& folder, const std::string& name);

  // The name a response suggests (RFC 6266: filename* in UTF-8 first, then
  // filename), else the URL path's last segment, percent-decoded; made safe.
  static std::string suggestedFileName(const std::string& contentDisposition, const std::string& url);

  // The two wrong endings a save repairs: a page saved as text ("d" ends in
  // ".html" in any case and the name in ".txt": page.html.txt becomes
  // page.html), and a movie's doubled extension (".mov.mp4" becomes ".mov")
  // unless the transfer was resumed.
  static std::string repairedFileName(const std::string& name, const std::string& dValue, bool resumed);

  // name with "(n)" before its last extension: report.pdf, 2 -> report(2).pdf;
  // the stem is cut to keep the name within 255 bytes.
  static std::string numberedFileName(const std::string& name, int n);
  // Creates an empty file under the first free name in folder (name, then
  // name(1), name(2), ...) with O_EXCL and answers its path; none when the
  // folder cannot take one. The caller renames its finished file over it.
  static std::optional<std::string> reserveFreeFileName(const std::string& folder, const std::string& name);
};
