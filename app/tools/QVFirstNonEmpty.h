// The first of the texts that is not empty; empty when all are.
#pragma once

#include <initializer_list>
#include <string>

inline std::string QVFirstNonEmpty(std::initializer_list<std::string> texts) {
  for (const std::string& text : texts) {
    if (!text.empty()) return text;
  }
  return std::string();
}
