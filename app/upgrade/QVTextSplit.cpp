/*
 * Walks a C string once, gathering characters into a run that each separator or the closing zero
 * ends.
 */
#include "app/upgrade/QVTextSplit.h"

void splitStringByChar(const char* text, char separator, std::vector<std::string>& parts) {
  if (!text) return;
  std::string run;
  for (const char* c = text;; ++c) {
    if (*c == separator || *c == '\0') {
      if (!run.empty()) parts.push_back(run);
      run.clear();
      if (*c == '\0') return;
    } else {
      run += *c;
    }
  }
}
