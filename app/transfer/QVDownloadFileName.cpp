/*
 * Turns a name supplied by a server into one path component and claims it on disk.
 * suggestedFileName picks the name from the response header or else the URL, repairedFileName may
 * drop a wrong last extension, and reserveFreeFileName tries the name, then numbered forms, until
 * an exclusive create succeeds. pathInFolder cleans each candidate again before joining it to the
 * folder. No state is kept between calls except the empty file that holds the name.
 */
#include "app/transfer/QVDownloadFileName.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QUrl>
#include <cerrno>
#include <filesystem>

namespace {

constexpr char kFallbackName[] = "download";
// The longest file name the file systems take, in bytes.
constexpr size_t kMaxNameBytes = 255;

bool EndsWith(const std::string& text, const std::string& tail) {
  // The length test comes first: with a shorter text the subtraction would wrap and compare would
  // throw.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The position of the last extension's dot, or npos (a leading dot starts no extension).
size_t ExtensionDot(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string::npos : dot;
}

std::string WithoutLastExtension(const std::string& name) {
  const size_t dot = ExtensionDot(name);
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The UTF-8 length of a character that could disguise a name at text[i]: a C1
// control (U+0080-U+009F) or a direction control (U+202A-U+202E,
// U+2066-U+2069); 0 for any other.
size_t DisguisingCharacterLength(const std::string& text, size_t i) {
  // Bytes past the end read as 0, which is in none of the tested ranges, so a sequence cut off
  // there matches nothing.
  const auto at = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0; };
  if (at(i) == 0xc2 && at(i + 1) >= 0x80 && at(i + 1) <= 0x9f) return 2;
  if (at(i) != 0xe2) return 0;
  if (at(i + 1) == 0x80 && at(i + 2) >= 0xaa && at(i + 2) <= 0xae) return 3;
  if (at(i + 1) == 0x81 && at(i + 2) >= 0xa6 && at(i + 2) <= 0xa9) return 3;
  return 0;
}

// name with inserted before its last extension, the stem cut on a UTF-8
// character boundary so that the whole fits kMaxNameBytes. An extension too
// long to leave room for a character of the stem counts as stem.
std::string CappedName(const std::string& name, const std::string& inserted) {
  size_t dot = ExtensionDot(name);
  // Extension and insertion may take 251 bytes together, leaving 4 for the longest UTF-8
  // character. After "a.", 300 b's make an extension of 301 bytes, so the whole name is cut as
  // stem.
  if (dot != std::string::npos && name.size() - dot + inserted.size() > kMaxNameBytes - 4) dot = std::string::npos;
  const std::string stem = name.substr(0, dot);
  const std::string tail = inserted + (dot == std::string::npos ? std::string() : name.substr(dot));
  if (stem.size() + tail.size() <= kMaxNameBytes) return stem + tail;
  // stem[cut] is the first byte dropped; a continuation byte there means a split character. For
  // "xx", 130 two-byte é and ".pdf", cut starts at 251, inside an é, and steps back to 250.
  size_t cut = kMaxNameBytes - tail.size();
  // A UTF-8 character has at most three continuation bytes.
  for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xc0) == 0x80; ++back) --cut;
  return stem.substr(0, cut) + tail;
}

std::string PercentDecoded(const std::string& text) {
  return QByteArray::fromPercentEncoding(QByteArray::fromStdString(text)).toStdString();
}

// The value of one Content-Disposition parameter (quoted string unquoted), or none.
std::optional<std::string> Parameter(const std::string& header, const std::string& wanted) {
  // The text before the first semicolon is the disposition type, so a header without a semicolon
  // yields none.
  size_t position = header.find(';');
  while (position != std::string::npos && position < header.size()) {
    ++position;
    while (position < header.size() && (header[position] == ' ' || header[position] == '\t')) ++position;
    const size_t equals = header.find('=', position);
    if (equals == std::string::npos) return std::nullopt;
    std::string name = header.substr(position, equals - position);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    size_t cursor = equals + 1;
    while (cursor < header.size() && header[cursor] == ' ') ++cursor;
    std::string value;
    if (cursor < header.size() && header[cursor] == '"') {
      ++cursor;
      while (cursor < header.size() && header[cursor] != '"') {
        if (header[cursor] == '\\' && cursor + 1 < header.size()) ++cursor;
        value += header[cursor++];
      }
      // Searching from the closing quote keeps semicolons inside the quotes in the value. Without
      // a closing quote the value runs to the header's end.
      position = header.find(';', cursor);
    } else {
      const size_t end = header.find(';', cursor);
      value = header.substr(cursor, end == std::string::npos ? std::string::npos : end - cursor);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
      position = end;
    }
    // wanted must be lower case. The first parameter of that name wins.
    if (Lower(name) == wanted) return value;
  }
  return std::nullopt;
}

// An RFC 8187 ext-value in UTF-8 ("UTF-8'lang'percent-encoded"); none for another charset.
std::optional<std::string> ExtendedValue(const std::string& value) {
  const size_t first = value.find('\'');
  const size_t second = first == std::string::npos ? std::string::npos : value.find('\'', first + 1);
  if (second == std::string::npos || Lower(value.substr(0, first)) != "utf-8") return std::nullopt;
  return PercentDecoded(value.substr(second + 1));
}

}  // namespace

std::string QVDownloadFileName::safeFileName(const std::string& name) {
  const size_t slash = name.rfind('/');
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  std::string safe;
  for (size_t i = 0; i < last.size(); ++i) {
    const auto byte = static_cast<unsigned char>(last[i]);
    if (byte < 0x20 || byte == 0x7f) continue;
    if (const size_t length = DisguisingCharacterLength(last, i)) {
      i += length - 1;
      continue;
    }
    safe += last[i];
  }
  // A leading dot hides the file (and "." and ".." are no names).
  safe.erase(0, safe.find_first_not_of('.'));
  return safe.empty() ? kFallbackName : CappedName(safe, {});
}

std::optional<std::string> QVDownloadFileName::pathInFolder(const std::string& folder, const std::string& name) {
  const std::filesystem::path base = std::filesystem::path(folder).lexically_normal();
  if (!base.is_absolute()) return std::nullopt;
  const std::filesystem::path joined = (base / safeFileName(name)).lexically_normal();
  // A folder given as "/d/" has no last component, while the joined path's parent is "/d";
  // dropping the trailing slash makes the two comparable.
  const std::filesystem::path trimmedBase = base.has_filename() ? base : base.parent_path();
  if (joined.parent_path() != trimmedBase) return std::nullopt;
  return joined.string();
}

std::string QVDownloadFileName::suggestedFileName(const std::string& contentDisposition, const std::string& url) {
  if (const auto extended = Parameter(contentDisposition, "filename*")) {
    if (const auto decoded = ExtendedValue(*extended)) return safeFileName(*decoded);
  }
  if (const auto plain = Parameter(contentDisposition, "filename")) return safeFileName(*plain);
  // The path stays encoded until it is split, so "%2F" does not count as a separator here.
  // "..%2F..%2Fescape" is then decoded to "../../escape", which safeFileName reduces to "escape".
  const QString path = QUrl(QString::fromStdString(url)).path(QUrl::FullyEncoded);
  return safeFileName(PercentDecoded(path.section('/', -1).toStdString()));
}

std::string QVDownloadFileName::repairedFileName(const std::string& name, const std::string& dValue, bool resumed) {
  // Only dValue is decoded and lowered; the name's ending must match in case. This repair applies
  // to resumed transfers too.
  if (EndsWith(Lower(PercentDecoded(dValue)), ".html") && EndsWith(name, ".txt")) return WithoutLastExtension(name);
  if (!resumed && EndsWith(name, ".mov.mp4")) return WithoutLastExtension(name);
  return name;
}

std::string QVDownloadFileName::numberedFileName(const std::string& name, int n) {
  return CappedName(name, "(" + std::to_string(n) + ")");
}

std::optional<std::string> QVDownloadFileName::reserveFreeFileName(const std::string& folder,
                                                                   const std::string& name) {
  // Cleaning must precede numbering: "../x" would become ".(1)./x", which cleans to "x" again for
  // every n, and the loop would never end.
  const std::string safe = safeFileName(name);
  for (int n = 0;; ++n) {
    const std::optional<std::string> path = pathInFolder(folder, n == 0 ? safe : numberedFileName(safe, n));
    if (!path) return std::nullopt;
    // O_EXCL makes the check and the creation one step, and it also refuses folders and dangling
    // links.
    const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Other errors, such as a missing folder, would recur for every number, so only a taken name
    // continues the count.
    if (errno != EEXIST) return std::nullopt;
  }
}
