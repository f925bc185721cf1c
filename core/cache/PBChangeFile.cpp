/*
 * Appends pushed changes to a record file and reads them back, tolerating a damaged tail.
 * ParseRecords decides for both Read and Append where the whole records end. m_WholeLength caches
 * that end per path, so an append whose file size matches it writes straight away, while a
 * mismatch leads to a scan and a cut first.
 */
#include "core/cache/PBChangeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "core/cache/PBMessageFile.h"
#include "proto/PBParse.h"

namespace {

// Field 5300 (`object_changes`) of CacheObject, length-delimited.
constexpr std::string_view kRecordTag("\xA2\xCB\x02", 3);

// Reads up to the size fstat reports. Should the file shrink meanwhile, pread returns 0 and the
// buffer is trimmed to what was read.
bool ReadWholeFile(int fd, std::string& data) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  data.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = pread(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  data.resize(done);
  return true;
}

}  // namespace

size_t PBChangeFile::ParseRecords(std::string_view data, CacheObject* changes) {
  size_t whole = 0;
  // The strict comparison asks for at least one byte after the tag, where the length begins.
  while (data.size() - whole > kRecordTag.size() && data.substr(whole, kRecordTag.size()) == kRecordTag) {
    size_t at = whole + kRecordTag.size();
    uint64_t length = 0;
    bool complete = false;
    // Base-128, low group first: the bytes AC 02 give 44 + (2 << 7) = 300. The shift limit stops
    // after ten bytes, so an endless run of continuation bits counts as incomplete.
    for (int shift = 0; at < data.size() && shift < 64; shift += 7) {
      const uint8_t byte = static_cast<uint8_t>(data[at++]);
      length |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) {
        complete = true;
        break;
      }
    }
    // Compared with the remaining bytes, because at + length could wrap round for a huge length.
    if (!complete || length > data.size() - at) break;
    CacheObjectChange change;
    if (!PBParse::FromString(data.substr(at, length), &change)) break;
    if (changes) *changes->add_object_changes() = std::move(change);
    // Moves on only after a full parse, so on a break the result still ends at the last good
    // record.
    whole = at + length;
  }
  return whole;
}

bool PBChangeFile::Read(const std::string& path, CacheObject* changes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string data;
  const bool read = ReadWholeFile(fd, data);
  close(fd);
  if (!read) return false;
  const size_t whole = ParseRecords(data, changes);
  if (whole == data.size()) {
    m_WholeLength[path] = whole;
  } else {
    // Read never cuts the file; forgetting the length makes the next append scan and do it.
    m_WholeLength.erase(path);
  }
  return true;
}

bool PBChangeFile::Append(const std::string& path, const CacheObject& change) {
  CacheObject record;
  *record.add_object_changes()->mutable_object_change() = change;
  std::string bytes;
  if (!record.SerializeToString(&bytes)) return false;

  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The length of the file's whole records once this call is done; unknown
  // (and scanned again by the next append) after an error.
  std::optional<uint64_t> whole;
  struct stat st;
  if (fstat(fd, &st) == 0) whole = static_cast<uint64_t>(st.st_size);
  auto known = m_WholeLength.find(path);
  // With 100 remembered and 100 on disk the scan is skipped; with 106 on disk the records are
  // counted again and the excess is cut off before writing.
  if (whole && (known == m_WholeLength.end() || known->second != *whole)) {
    std::string data;
    const bool scanned = fchmod(fd, 0600) == 0 && ReadWholeFile(fd, data);
    const uint64_t records = scanned ? ParseRecords(data, nullptr) : 0;
    if (!scanned || (records != *whole && ftruncate(fd, static_cast<off_t>(records)) != 0)) {
      whole.reset();
    } else {
      whole = records;
    }
  }
  bool ok = false;
  if (whole) {
    ok = PBMessageFile::WriteAll(fd, bytes, *whole);
    if (ok) {
      *whole += bytes.size();
    } else if (ftruncate(fd, static_cast<off_t>(*whole)) != 0) {
      // With the length forgotten, the next append scans and cuts the leftover.
      whole.reset();  // a partial record may remain
    }
  }
  close(fd);
  if (whole) {
    m_WholeLength[path] = *whole;
  } else {
    m_WholeLength.erase(path);
  }
  return ok;
}
