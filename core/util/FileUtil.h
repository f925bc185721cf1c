// Free functions for file names, sizes, copies and digests of files. No
// state; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

// The text after the last "." of the whole string, lower-cased (C locale);
// "" without a ".". A dot in a folder name counts too.
std::string GetLowercaseFileExtension(const char* name);
// The text after the last "/"; "" for a bare name without "/".
std::string GetFileNameFromPath(const char* path);

// Base64 of the MD5 digest (24 characters).
std::string GetMemoryMD5Base64(const void* bytes, size_t length);
// Of the file's content; "" when the path is null or the file cannot be
// opened or read.
std::string GetFileMD5Base64(const char* path);
// The same digest as 32 lower-case hex digits; "" on the same failures.
std::string GetFileMD5Hex(const char* path);

// The size of a regular file that can be opened for reading, else -1.
int64_t GetFileSize(const std::string& path);
// Copies every byte of the source into the target (created or truncated).
// 0 on success; -1 when a path is empty, a file cannot be opened, or a read or
// write fails. No target is created when the source cannot be opened.
int CopyFileContent(const std::string& source, const std::string& target);

// An open C file, closed when the pointer goes.
using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
FilePtr OpenFile(const char* path, const char* mode);
// Reads from the current position to the end, handing each piece to "sink".
// False when a read fails or the sink returns false.
bool ReadFilePieces(std::FILE* file, const std::function<bool(const char*, size_t)>& sink);
