// Text helpers of the transport library.
#pragma once

#include <string>
#include <vector>

class CQuorvelUtil {
 public:
  // The text between its first and last characters that are not the space
  // character; tabs and line ends count as text. Blanks only give "".
  static std::string TrimString(const std::string& text);

  // Appends to out each non-empty piece of text between occurrences of
  // separator (which must not be empty); out is not cleared first.
  static void SplitString(const std::string& text, const std::string& separator,
                          std::vector<std::string>& out);
};
