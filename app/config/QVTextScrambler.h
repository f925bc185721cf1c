// The application's reversible text encoding, as lower-case hex digit pairs:
// a header (start offset into a key table, filler count, filler) followed by
// each byte XOR the key table. It hides text from a glance, nothing more; the
// meeting plug-in's package record is written with it. Secrets are kept in
// the secret service, not here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class QVTextScrambler {
 public:
  // Writes the scrambled text of input (up to its zero) into output, at most
  // capacity - 4 digits and a zero; capacity must be at least 11. Answers the
  // output length plus 2.
  static size_t scrambleText(const char* input, char* output, size_t capacity);
  // Same with the generator seeded by seed: any seed gives a text that
  // unscrambleText reads.
  static size_t scrambleTextWithSeed(const char* input, char* output, size_t capacity, uint32_t seed);
  // Decodes at most capacity characters into output (which holds capacity + 1
  // bytes) and answers how many; 0 when the text holds no payload.
  static size_t unscrambleText(const char* input, char* output, size_t capacity);

  // std::string forms of the two.
  static std::string scramble(std::string_view text);
  static std::string unscramble(std::string_view scrambled);

  // The low byte of value as two lower-case hex digits.
  static std::string byteToHexString(int value);
  // The text read as a hexadecimal number; 0 when it is none.
  static int hexStringToInt(const char* text);

  static constexpr size_t kKeyTableLength = 992;
  static constexpr uint32_t kSeed = 0x51C0FFEE;
};
