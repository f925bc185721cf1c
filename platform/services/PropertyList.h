// Property lists in the XML form: a flat dictionary of texts, dates, numbers
// and flags, kept in the order written, or an array of texts. A dictionary's
// values of other kinds (nested dictionaries, arrays, reals, data) are kept
// as their XML, so a file that other writers share keeps them when written back. Writes replace the file through a
// temporary file and a rename; the file is the user's alone (0600, PrivateFiles).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

class PropertyList {
 public:
  using Date = std::chrono::system_clock::time_point;
  // A value of another kind, as its element's XML.
  struct Other {
    std::string xml;
    bool operator==(const Other&) const = default;
  };
  using Value = std::variant<std::string, Date, int64_t, bool, Other>;
  using Entries = std::vector<std::pair<std::string, Value>>;

  static std::string toXml(const Entries& entries);
  // None when the text is no dictionary of these kinds.
  static std::optional<Entries> fromXml(const std::string& xml);
  static bool write(const std::string& path, const Entries& entries);
  static std::optional<Entries> read(const std::string& path);

  // A root array of texts; none when the text is no such array.
  static std::string stringsToXml(const std::vector<std::string>& strings);
  static std::optional<std::vector<std::string>> stringsFromXml(const std::string& xml);
  static bool writeStrings(const std::string& path, const std::vector<std::string>& strings);
  static std::optional<std::vector<std::string>> readStrings(const std::string& path);

  // The value of key, when it is there and of type T.
  template <typename T>
  static std::optional<T> find(const Entries& entries, const std::string& key) {
    for (const auto& [name, value] : entries) {
      if (name == key && std::holds_alternative<T>(value)) return std::get<T>(value);
    }
    return std::nullopt;
  }
};
