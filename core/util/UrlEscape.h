// Percent-encoding of names that go into URLs.
#pragma once

#include <string>

// ASCII letters, digits and ._-$,;~() stay; every other byte becomes "%"
// and two lower-case hex digits.
std::string UrlEscape(const std::string& text);
