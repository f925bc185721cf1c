/*
 * Turns text into hex digits and back by XOR with a fixed key table, starting at an offset carried
 * in the text's own header. The seed shapes only that header and its filler, so decoding needs no
 * seed, and scramble, which uses the fixed one, gives equal output for equal text. The std::string
 * forms size the buffers that the raw functions write into.
 */
#include "app/config/QVTextScrambler.h"

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The key table, the same text as resources/scrambler-key.txt (the peers of
// the plug-in's package record read that file).
constexpr char kKeyTable[] = {
#include "scrambler-key.inc"
};
static_assert(sizeof(kKeyTable) == QVTextScrambler::kKeyTableLength + 1, "the key table has 992 characters");

void AppendHex(std::string& out, unsigned value) { out += QVTextScrambler::byteToHexString(static_cast<int>(value)); }

int HexPair(const char* text, size_t length) {
  // A lone last digit is read as a number by itself, so "a" gives 10.
  char pair[3] = {text[0], length > 1 ? text[1] : '\0', '\0'};
  return QVTextScrambler::hexStringToInt(pair);
}

}  // namespace

std::string QVTextScrambler::byteToHexString(int value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Masking first keeps the result at two digits for any int: -1 gives "ff".
  const unsigned byte = static_cast<unsigned>(value) & 0xFF;
  return {kDigits[byte >> 4], kDigits[byte & 0xF]};
}

int QVTextScrambler::hexStringToInt(const char* text) {
  if (!text) return 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 16);
  return end == text ? 0 : static_cast<int>(value);
}

size_t QVTextScrambler::scrambleText(const char* input, char* output, size_t capacity) {
  return scrambleTextWithSeed(input, output, capacity, kSeed);
}

size_t QVTextScrambler::scrambleTextWithSeed(const char* input, char* output, size_t capacity, uint32_t seed) {
  std::minstd_rand generator(seed);
  const unsigned r0 = generator();
  size_t offset = r0 & 0xFF;
  const unsigned filler = r0 % 4;
  std::string out;
  AppendHex(out, static_cast<unsigned>(offset));
  // The filler count sits in the low two bits and the rest is random; the reader gets it back with
  // % 4.
  AppendHex(out, (generator() & ~3u) + filler);
  for (unsigned i = 0; i < filler; ++i) AppendHex(out, generator() & 0xFF);
  // The header takes at most 10 digits, so before the last of n bytes out holds at most 2n + 8.
  // With scramble's capacity of 2n + 16 the test 2n + 12 < 2n + 16 still passes, and no byte is
  // cut off.
  for (const char* byte = input; byte && *byte && out.size() + 4 < capacity; ++byte) {
    AppendHex(out, static_cast<unsigned char>(kKeyTable[offset]) ^ static_cast<unsigned char>(*byte));
    offset = (offset + 1) % kKeyTableLength;
  }
  std::memcpy(output, out.c_str(), out.size() + 1);
  return out.size() + 2;
}

size_t QVTextScrambler::unscrambleText(const char* input, char* output, size_t capacity) {
  // Set first, so that the early returns below leave an empty string behind.
  output[0] = '\0';
  const size_t length = input ? std::strlen(input) : 0;
  if (length < 4) return 0;
  size_t offset = static_cast<size_t>(HexPair(input, 2)) % kKeyTableLength;
  const size_t filler = static_cast<size_t>(HexPair(input + 2, 2) % 4);
  // A text starting "0a05" has offset 10 and 5 % 4 = 1 filler byte, so its payload starts at
  // position 6.
  size_t position = 4 + 2 * filler;
  if (position >= length) return 0;
  size_t count = 0;
  for (; position < length && count < capacity; position += 2) {
    const int value = HexPair(input + position, length - position);
    output[count++] = static_cast<char>((value & 0xFF) ^ static_cast<unsigned char>(kKeyTable[offset]));
    offset = (offset + 1) % kKeyTableLength;
  }
  output[count] = '\0';
  return count;
}

std::string QVTextScrambler::scramble(std::string_view text) {
  const std::string input(text);
  std::vector<char> output(2 * input.size() + 16);
  scrambleText(input.c_str(), output.data(), output.size());
  return output.data();
}

std::string QVTextScrambler::unscramble(std::string_view scrambled) {
  const std::string input(scrambled);
  std::vector<char> output(input.size() / 2 + 2);
  // One byte is held back for the closing zero, which is written at output[count] even when count
  // reaches the capacity.
  const size_t count = unscrambleText(input.c_str(), output.data(), output.size() - 1);
  // Built with the count, so that a decoded zero byte does not end the text.
  return std::string(output.data(), count);
}
