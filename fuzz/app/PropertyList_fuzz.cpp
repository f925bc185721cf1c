// Property lists the application reads from files other programs may have
// written (its settings of servers, the plug-in's configuration, the URL
// cache's index, the list of downloaded files). Input: the file's text.
//
// Promises: what is read is written back as it was read (a dictionary's
// values of other kinds kept as their elements); the list of downloaded files,
// when it cannot be read as a list of names, is left alone, and otherwise
// takes a new name first, the others kept in their order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>

#include "PropertyList.h"
#include "QvFuzzCheck.h"
#include "QvFuzzFolder.h"
#include "transfer/QVPlistFileManager.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  if (const std::optional<PropertyList::Entries> entries = PropertyList::fromXml(text)) {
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
