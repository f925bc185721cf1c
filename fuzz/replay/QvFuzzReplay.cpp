// The main of a harness in the normal build: feeds each file named, and each file
// of each folder named (in name order), to LLVMFuzzerTestOneInput once, as
// libFuzzer does when given files. Fails when nothing was found to replay, so a
// misplaced corpus cannot pass as an empty one.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Optional, as with libFuzzer.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

bool ReadInput(const std::filesystem::path& path, std::vector<std::uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The files an argument names: itself, or a folder's regular files in name
// order. False when it is neither a file nor a folder that can be listed.
bool InputsOf(const char* arg, std::vector<std::filesystem::path>* inputs) {
  inputs->clear();
  const std::filesystem::path path(arg);
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) {
    inputs->push_back(path);
    return true;
  }
  if (!std::filesystem::is_directory(path, ec)) {
    std::fprintf(stderr, "replay: no such file or folder: %s\n", arg);
    return false;
  }
  for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
    if (entry.is_regular_file()) inputs->push_back(entry.path());
  }
  if (ec) {
    std::fprintf(stderr, "replay: cannot list %s: %s\n", arg, ec.message().c_str());
    return false;
  }
  std::sort(inputs->begin(), inputs->end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) {
    LLVMFuzzerInitialize(&argc, &argv);
  }
  // Every argument is checked before any input runs; the inputs of one
  // argument at a time are listed, so that a replay of many folders holds
  // no more than one folder's names.
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    if (!InputsOf(argv[i], &inputs)) {
      return 2;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  size_t replayed = 0;
  std::vector<std::uint8_t> bytes;
  for (int i = 1; i < argc; ++i) {
    if (!InputsOf(argv[i], &inputs)) {
      return 2;
    }
    for (const auto& path : inputs) {
      if (!ReadInput(path, &bytes)) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return 2;
      }
      // Named before it runs: a crash leaves the input that caused it on screen.
      std::fprintf(stderr, "replay: %s (%zu bytes)\n", path.c_str(), bytes.size());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++replayed;
    }
  }
  if (replayed == 0) {
    std::fprintf(stderr, "replay: no inputs given\n");
    return 2;
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "replay: %zu inputs in %lld ms\n", replayed, static_cast<long long>(ms));
  return 0;
}
