/*
 * Derives a stable registration id by keying a digest with the machine id and keeping its first 12
 * digits. registrationId hands the first line of each candidate file to appSpecificId, and an
 * empty answer means trying the next file. When none yields an id, a random value in the same
 * 32-digit form is taken from the settings, or made and stored there, and goes through the same
 * derivation.
 */
#include "app/agent/QVAgentUniqueId.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>

#include "base/QvTracerClient.h"
#include "platform/services/SettingsStore.h"

namespace {

// The id the machine id is made specific to; it never changes, or every
// computer would register as a new agent.
constexpr std::array<unsigned char, 16> kApplicationId = {0x5b, 0x0e, 0x9c, 0x31, 0x7a, 0x44, 0x4f, 0x2d,
                                                          0x8e, 0x61, 0xc3, 0x0a, 0x92, 0x17, 0xd5, 0x6f};

std::string Hex(const unsigned char* bytes, size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0f];
  }
  return text;
}

// Keeps std::stoi in appSpecificId from throwing, since each pair it converts is then known to be
// hexadecimal.
bool IsMachineId(const std::string& text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// A missing or empty file gives an empty string, which IsMachineId refuses, so callers need no
// separate error check.
std::string FirstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

}  // namespace

std::vector<std::string> QVAgentUniqueId::machineIdFiles() { return {"/etc/machine-id", "/var/lib/dbus/machine-id"}; }

std::string QVAgentUniqueId::appSpecificId(const std::string& machineId) {
  if (!IsMachineId(machineId)) return std::string();
  std::array<unsigned char, 16> key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(std::stoi(machineId.substr(i * 2, 2), nullptr, 16));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), kApplicationId.data(), kApplicationId.size(),
            digest, &length) ||
      length < 16) {
    return std::string();
  }
  // A version-4 UUID, as systemd makes it.
  digest[6] = (digest[6] & 0x0f) | 0x40;
  // The top two bits become 10, so 0xff turns into 0xbf.
  digest[8] = (digest[8] & 0x3f) | 0x80;
  return Hex(digest, 16);
}

std::string QVAgentUniqueId::registrationId(SettingsStore& settings, const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    const std::string id = appSpecificId(FirstLine(file));
    // Twelve digits are bytes 0 to 5, ahead of bytes 6 and 8, whose bits are partly fixed.
    if (!id.empty()) return kPrefix + id.substr(0, 12);
  }
  std::string random = settings.stringValue(kRandomIdKey).value_or(std::string());
  // A malformed stored value is replaced just like a missing one.
  if (!IsMachineId(random)) {
    QV_LOG_WARN("no machine id: a random one is kept for the file agent");
    std::array<unsigned char, 16> bytes{};
    RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
    random = Hex(bytes.data(), bytes.size());
    settings.setString(kRandomIdKey, random);
  }
  return kPrefix + appSpecificId(random).substr(0, 12);
}
