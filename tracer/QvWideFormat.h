// printf-style formatting of a wide format into UTF-8 text, with no locale.
//
// The conversions are those of the C library's wide printf, with one rule of
// the logging convention: a plain "%s" that begins at the first or second
// character of the format takes a narrow string (the calling function's
// signature), and every other "%s" takes a wide one; "%ls" and "%S" always
// take wide strings.
// Narrow strings are read as UTF-8. Widths and precisions of strings and
// characters count characters. "%n" takes its pointer and stores nothing.
// At a conversion it does not know (positional arguments among them) the rest
// of the format is copied as it is and no further argument is read.
#pragma once

#include <cstdarg>
#include <string>

std::string FormatWideMessage(const wchar_t* format, va_list arguments);
