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

  // Converts source to multibyte text in the current locale into target, a
  // buffer of size bytes. Nothing happens for a null source or target, or a
  // source of size characters or more (target then stays as it was);
  // otherwise the whole target is zeroed first, so the text is terminated.
  static void WCHAR_TO_CHAR(const wchar_t* source, char* target, int size);
};
