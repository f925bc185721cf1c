/*
 * Appends raw frames and encoded H.264 data to files in a per-user dump folder. The public savers
 * build a file name and go through SaveToDump, which resolves and checks the folder on each call
 * before SaveFile appends the bytes. Failures are silent: with no usable folder or file the data
 * is dropped and the caller gets no sign of it.
 */
#include "transport/net/WseMediaDump.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

std::string NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : "";
}

std::string StateFolder() {
  std::string state = NonEmptyEnv("XDG_STATE_HOME");
  // A relative value is ignored and the home folder used instead, so the dumps never depend on the
  // working directory.
  if (!state.empty() && state.front() == '/') return state;
  std::string home = NonEmptyEnv("HOME");
  if (home.empty()) {
    // sysconf gives -1 when the system states no limit; the buffer then gets 16,384 bytes.
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
      home = found->pw_dir;
  }
  return home.empty() ? "" : home + "/.local/state";
}

// Makes folder and its missing parents (new ones 0700), then accepts it only
// as a real directory of this user, reachable by nobody else.
bool MakePrivateFolder(const std::string& folder) {
  // The search starts at 1 to skip the root slash. Results of mkdir are ignored because a parent
  // usually exists already; the check below decides on the final folder.
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
    mkdir(folder.substr(0, slash).c_str(), 0700);
  mkdir(folder.c_str(), 0700);
  struct stat info;
  // lstat does not follow a symbolic link in the last component, so a link fails the directory
  // test even when it points to a directory.
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) return false;
  // A folder of this user that is open to group or others is narrowed to 0700 rather than refused.
  return (info.st_mode & 077) == 0 || chmod(folder.c_str(), 0700) == 0;
}

void SaveToDump(const unsigned char* data, int length, const std::string& name) {
  const std::string folder = GetDataPath();
  if (!folder.empty()) SaveFile(data, length, folder + name);
}

}  // namespace

std::string GetDataPath() {
  const std::string state = StateFolder();
  if (state.empty()) return "";
  const std::string folder = state + "/Quorvel/svc";
  return MakePrivateFolder(folder) ? folder + "/" : "";
}

void SaveFile(const unsigned char* data, int length, const std::string& path) {
  if (!data || length <= 0 || path.size() < 5) return;
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped. An error
  // ends it, and the bytes already appended stay in the file.
  for (int written = 0; written < length;) {
    const ssize_t n = write(fd, data + written, static_cast<size_t>(length - written));
    if (n <= 0) break;
    written += static_cast<int>(n);
  }
  close(fd);
}

void SaveRawData(const unsigned char* data, int length, int width, int height) {
  if (!data || length <= 0 || width <= 0 || height <= 0) return;
  SaveToDump(data, length, "raw_data_" + std::to_string(width) + "x" + std::to_string(height) + ".yuv");
}

void SaveFrameDataEx(const unsigned char* data, int length, const void* frame, int mode, int layers) {
  if (!frame) return;
  const int* descriptor = static_cast<const int*>(frame);
  std::string name = "frame_data_mode" + std::to_string(mode);
  // The upper bound is included: layers 2 gives "_t0_t1_t2".
  for (int layer = 0; layer <= layers; ++layer) name += "_t" + std::to_string(layer);
  name += ".264";
  // The NAL type is read only when the data reaches past its start code.
  const int nal_type = data && length > 4 ? data[4] & 0x1F : -1;
  // The low five bits of the byte after the start code are the NAL type: 0x67 & 0x1F is 7, a
  // sequence parameter set. A decoder needs these sets to read any of the dumps, so they skip the
  // mode and layer test.
  const bool parameter_set = descriptor[0] == 1 && (nal_type == 6 || nal_type == 7 || nal_type == 8 || nal_type == 15);
  if (parameter_set || (descriptor[3] == mode && descriptor[1] <= layers)) SaveToDump(data, length, name);
}

void SaveFrameData(const unsigned char* data, int length, const void* frame) {
  SaveFrameDataEx(data, length, frame, 2, 2);
  SaveFrameDataEx(data, length, frame, 3, 2);
}
