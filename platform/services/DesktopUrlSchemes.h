// The URL schemes that the application's desktop entry declares: its group
// "[X-Quorvel URL Types]" maps each URL type's name to its schemes
// ("QuorvelScheme=quorvel;"), and the entry's MimeType lists
// "x-scheme-handler/<scheme>" for each, so the desktop hands such links to us.
#pragma once

#include <map>
#include <string>

class DesktopUrlSchemes {
 public:
  // URL type name -> its first scheme; types without a scheme are left out,
  // a later line of the same name replaces an earlier one. Empty when the
  // file cannot be read.
  static std::map<std::string, std::string> read(const std::string& desktopFile);
};
