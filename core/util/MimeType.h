// The media type of a file extension, for the Content-Type of uploads.
#pragma once

#include <string>

// Every "." of the argument is removed first; the look-up is case-sensitive
// (callers pass lower-case extensions). "" for an unknown extension: there is
// no default type.
std::string GetMimeTypeByExtension(const std::string& extension);
