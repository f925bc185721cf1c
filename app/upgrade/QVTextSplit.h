// Splitting the meeting plug-in's configuration texts.
#pragma once

#include <string>
#include <vector>

// Appends to parts every maximal run of text (read to its zero) without the
// separator; empty runs add nothing and parts is not emptied first.
void splitStringByChar(const char* text, char separator, std::vector<std::string>& parts);
