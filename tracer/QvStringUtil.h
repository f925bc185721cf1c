// String utilities exported by the tracing library.
//
// QvString stands in for the platform's string object: UTF-8 text, or nullopt
// for "no string". Lengths count characters (code points). A returned C string
// lives in a buffer of the calling thread that the next call of the same
// function on that thread replaces; the caller does not free it.
#pragma once

#include <optional>
#include <string>

#include "tracer/QvTracerExport.h"

using QvString = std::optional<std::string>;

// The version of this build, "major.minor.patch".
QV_TRACER_EXPORT const char* getApplicationVersion();
// The text when it is all ASCII, else null (also for no string).
QV_TRACER_EXPORT const char* getCharFromNSString(const QvString& text);
// The text as UTF-32, 0-terminated; null for no string.
QV_TRACER_EXPORT const wchar_t* getWCharFromNSString(const QvString& text);
// The text as UTF-8; null for no string.
QV_TRACER_EXPORT const char* getUtf8FromNSString(const QvString& text);
// getStringFromWChar of text as UTF-8; null for a null or empty text.
QV_TRACER_EXPORT const char* getCharFromWChar(const wchar_t* text);
// No string for a null or empty text; values that are no code point become U+FFFD.
QV_TRACER_EXPORT QvString getStringFromWChar(const wchar_t* text);
// No string for a null or empty text, or one that is not valid UTF-8.
QV_TRACER_EXPORT QvString getStringFromChar(const char* text);
// text itself when it has at most limit characters (any length when limit is
// negative); else its first limit − 3 characters (limit when limit ≤ 3) and "...".
QV_TRACER_EXPORT QvString cutStringLimitedLength(const QvString& text, int limit);
// Whether the system is that one release of another operating system: never here.
QV_TRACER_EXPORT bool isMacOSX10_8();
