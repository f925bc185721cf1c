// Base64 (standard and URL-safe alphabets, RFC 4648) and the conversion of
// Base64 text into lower-case hex digits. Stateless, safe on any thread.
// Characters outside the alphabet read as the value 0; only Base64DecodeBlock
// reports an error.
#pragma once

#include <cstddef>
#include <string>

// The 6-bit value of a character, 0 for any other character ("=" included).
int Base64CharValue(char c);
int Base64UrlCharValue(char c);

// Decodes groups of four characters into "out", which holds at least
// 3 * (length / 4) bytes. Returns the number of bytes decoded (pad characters
// not counted), or -1, writing nothing, when length is not a multiple of 4.
int Base64DecodeBlock(unsigned char* out, const char* in, int length);

// Two hex digits per decoded byte of the complete groups of four; the
// conversion stops at the first pad character.
std::string Base64ToHex(const char* in, int length);

// With pad characters; a count of 0 or less gives "".
std::string BytesToBase64(const unsigned char* bytes, int count);
// URL-safe alphabet, without pad characters.
std::string BytesToBase64Url(const unsigned char* bytes, int count);
// URL-safe alphabet; trailing "=" ignored, a last single character ignored.
std::string Base64UrlToBytes(const char* in, int length);

// Standard alphabet with padding, for any length of input.
std::string Base64Encode(const void* bytes, size_t length);
// Standard alphabet; trailing "=" ignored, a last single character ignored.
std::string Base64Decode(const char* text, int length);
