// Property lists the application reads from files other programs may have
// written (its settings of servers, the plug-in's configuration, the URL
// cache's index, the list of downloaded files). Input: the file's text.
//
// Promises: a date is read as the time it names (one the clock cannot hold
// is kept as it was written); what is read is written back as it was read
// (a dictionary's values of other kinds kept as their elements); the list of
// downloaded files, when it cannot be read as a list of names, is left alone,
// and otherwise takes a new name first, the others kept in their order.
#include <QByteArray>
#include <QDateTime>
#include <QXmlStreamReader>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>

#include "app/transfer/QVPlistFileManager.h"
#include "fuzz/common/QvFuzzCheck.h"
#include "fuzz/common/QvFuzzFolder.h"
#include "platform/services/PropertyList.h"

namespace fs = std::filesystem;

namespace {

// The dates directly in the first dictionary that a clock of nanoseconds in
// 64 bits holds, in order, as Qt reads them (seconds since 1970).
std::vector<qint64> DictionaryDates(const std::string& text) {
  QXmlStreamReader reader(QByteArray::fromStdString(text));
  std::vector<qint64> dates;
  int depth = 0;
  int dictionary = -1;
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::EndElement) --depth;
    if (token != QXmlStreamReader::StartElement) continue;
    ++depth;
    if (dictionary < 0 && reader.name() == u"dict") {
      dictionary = depth;
    } else if (depth == dictionary + 1 && reader.name() == u"date") {
      const qint64 since = QDateTime::fromString(reader.readElementText(), Qt::ISODate).toSecsSinceEpoch();
      if (since >= -9223372036LL && since <= 9223372036LL) dates.push_back(since);
      --depth;
    }
  }
  return dates;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  if (const std::optional<PropertyList::Entries> entries = PropertyList::fromXml(text)) {
    std::vector<qint64> dates;
    for (const auto& [key, value] : *entries) {
      if (const auto* date = std::get_if<PropertyList::Date>(&value)) {
        dates.push_back(std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch()).count());
      }
    }
    QV_FUZZ_CHECK(dates == DictionaryDates(text), "a date is read as the time it names");
    // Values of other kinds keep their elements, not the spaces between them.
    const std::string written = PropertyList::toXml(*entries);
    const std::optional<PropertyList::Entries> back = PropertyList::fromXml(written);
    QV_FUZZ_CHECK(back && back->size() == entries->size(), "a dictionary reads back whole");
    for (size_t i = 0; i < back->size(); ++i) {
      const auto& [key, value] = (*back)[i];
      QV_FUZZ_CHECK(key == (*entries)[i].first, "keys read back in their order");
      QV_FUZZ_CHECK(std::holds_alternative<PropertyList::Other>(value) || value == (*entries)[i].second,
                    "values read back as they were written");
    }
    QV_FUZZ_CHECK(PropertyList::toXml(*back) == written, "what was read back is written the same");
  }
  const std::optional<std::vector<std::string>> names = PropertyList::stringsFromXml(text);
  if (names) {
    QV_FUZZ_CHECK(PropertyList::stringsFromXml(PropertyList::stringsToXml(*names)) == names,
                  "a list of texts reads back as it was written");
  }

  const fs::path path = qvfuzz::OwnFolder("qvplist") / "DownloadFileList.plist";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(size));
  QVPlistFileManager list(path.string());
  list.addToFileListWithFileName("fresh.pdf");
  if (!names) {
    QV_FUZZ_CHECK(ReadFile(path) == text, "a list that cannot be read is left alone");
    return 0;
  }
  // A name already listed stays where it is.
  std::vector<std::string> expected = *names;
  if (std::find(expected.begin(), expected.end(), "fresh.pdf") == expected.end()) {
    expected.insert(expected.begin(), "fresh.pdf");
  }
  QV_FUZZ_CHECK(list.fileNames() == expected, "a new name goes first, the others stay in their order");
  return 0;
}
