// The application's string table: the text to show for a key, or the key
// itself when the table has no entry for it.
#pragma once

#include <string>

std::string QVLocalizedString(const std::string& key);
