// Raw media dumps for debugging the media engine: bytes appended to files in
// the dump folder. The folder is "svc" in the user's state folder
// ($XDG_STATE_HOME/Quorvel/svc/, else ~/.local/state/Quorvel/svc/), private to
// the user (0700, a real directory the user owns); files are created 0600 and
// never opened through a symbolic link. Nothing in the product calls these.
//
// Threading: any thread; two threads appending to one file interleave.
#pragma once

#include <string>

// The dump folder with a trailing "/", made private when missing; "" when
// there is no home folder or the folder is not a private directory of ours.
std::string GetDataPath();

// Appends length bytes to the file at path (created 0600; a symbolic link at
// path is refused). Nothing for null data, a length of 0 or less, a path of
// fewer than 5 characters, or a file that cannot be opened.
void SaveFile(const unsigned char* data, int length, const std::string& path);

// Appends to "raw_data_<width>x<height>.yuv" in the dump folder when all four
// values are positive.
void SaveRawData(const unsigned char* data, int length, int width, int height);

// Appends H.264 data of a layered encoder to the dump of one mode and layer
// range: "frame_data_mode<mode>_t0_t1...t<layers>.264". frame points to four
// ints: parameter-set marker, layer of the frame, (unused), mode of the frame.
// Parameter sets (marker 1 and NAL type 6, 7, 8 or 15 after a 4-byte start
// code) go to every dump; a frame to the dumps of its mode whose layer range
// covers its layer. Nothing for a null frame.
void SaveFrameDataEx(const unsigned char* data, int length, const void* frame, int mode, int layers);
// SaveFrameDataEx with mode 2, layers 2 and with mode 3, layers 2.
void SaveFrameData(const unsigned char* data, int length, const void* frame);
