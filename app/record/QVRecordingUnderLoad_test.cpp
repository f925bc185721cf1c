// test-label: e2e
// test-timeout: 240
// A ten-second recording of a full-HD screen while every core is busy with
// loops of the test's own (testing/fakes/LoadedRecording.h). What holds at any
// speed: the pictures come in slot order, each stamped by its slot (a slot
// whose picture came late is left out, never shifted), the closing card starts
// where the sound ends and its last picture lasts its full slot, the sound
// lasts as long as the recording ran, and the peak memory stays within the
// recorder's queue and the encoder's own. How soon the finish comes and how far
// the pictures stray from their slots depend on the machine: the bench
// RecordingUnderLoad_bench measures them.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

#include "testing/fakes/LoadedRecording.h"

namespace {

using qvtest::kRecordingSlot;
using qvtest::LoadedRecording;

constexpr int kSeconds = 10;
// Room for the encoder, its threads and the pictures being grabbed and converted.
constexpr int64_t kEncoderAndGrabBytes = 200LL << 20;

TEST(RecordingUnderLoad, PicturesKeepTheirSlotsAndTheSoundItsLength) {
  const LoadedRecording movie = LoadedRecording::Run(kSeconds);
  ASSERT_TRUE(movie.ready) << "no X server";
  ASSERT_TRUE(movie.finished.has_value()) << "the recording did not finish";
  EXPECT_EQ(*movie.finished, QVCaptureScreenSession::kErrorNone);
  std::cout << "recording under load: " << movie.busyLoops << " busy loops, " << movie.droppedSlots
            << " slots dropped, peak resident " << (movie.peakBefore >> 20) << " MB before, "
            << (movie.peakAfter >> 20) << " MB after, sound " << movie.audioSeconds << " s" << std::endl;
  EXPECT_LE(movie.peakAfter - movie.peakBefore,
            QVCaptureScreenSession::kFrameQueueBytes + kEncoderAndGrabBytes);

  ASSERT_GE(movie.packets.size(), 20u) << "the movie could not be read back";
  ASSERT_LT(movie.firstCard, movie.packets.size()) << "no closing card";
  ASSERT_GE(movie.pictures.size(), 10u);

  // Every packet lies on a slot of its own, later than the one before.
  for (size_t i = 0; i < movie.packets.size(); ++i) {
    const double slot = movie.packets[i].pts / kRecordingSlot;
    EXPECT_NEAR(slot, std::round(slot), 1e-3) << "the picture at " << movie.packets[i].pts << " s";
    if (i > 0) {
      EXPECT_GT(movie.packets[i].pts, movie.packets[i - 1].pts) << "the picture at " << movie.packets[i].pts;
    }
  }
  // The screen each picture shows comes no earlier than the one before:
  // pictures appended in the order of their slots.
  for (size_t i = 1; i < movie.pictures.size(); ++i) {
    EXPECT_GE(movie.pictures[i].shown, movie.pictures[i - 1].shown)
        << "the picture at " << movie.pictures[i].pts;
  }

  const LoadedRecording::Packet& last = movie.packets.back();
  EXPECT_NEAR(last.duration, kRecordingSlot, 1e-3) << "the last card lasts its slot";
  EXPECT_GE(last.pts + last.duration - movie.packets[movie.firstCard].pts, 2 * kRecordingSlot - 1e-3)
      << "half a second of card, then the last one";

  // The sound runs from the start to Stop, which comes no sooner than the
  // recording's length (later on a busy machine). The card takes the first
  // slot whose grab began after Stop: rounded to its slot, no earlier than
  // the sound's end (less its last part buffer), and at most two slots after
  // it when the grab in flight at Stop was slow.
  EXPECT_GE(movie.audioSeconds, kSeconds - kRecordingSlot) << "the sound is short";
  const double cardAfterSound = movie.packets[movie.firstCard].pts - movie.audioSeconds;
  EXPECT_GE(cardAfterSound, -kRecordingSlot / 2 - 0.1) << "a card before the end of the sound";
  EXPECT_LE(cardAfterSound, 2.5 * kRecordingSlot + 0.1) << "the pictures did not end with the sound";
}

}  // namespace
