// Values shared by the QoS engine's parts: result codes, option numbers,
// adjustment states, flag bits, the loss bar, the order of wrapping ticks and
// sequences, and the packet functions it reads and stamps media packets with.
#pragma once

#include <cstdint>

class QvByteBuffer;

// CmResult codes of the engine.
enum QvQosResult : int {
  kQosOk = 0,
  kQosFailure = 10001,
  kQosNoHook = 10005,
  kQosBadArgument = 10008,
  kQosBusy = 10009,         // a probe is already applied for
  kQosDropped = 10018,      // the filter dropped the packet
  kQosProbeRefused = 10019, // the bandwidth does not call for a probe
};

// Whether tick (or sequence) a comes before b, across the wrap of 32 bits.
inline bool QvQosBefore(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

// The loss rate above which the bandwidth stops growing: the estimate calls
// a link lossy, and the adjuster keeps its snapshots.
constexpr float kQvQosLossBar = 0.15f;

// Writes an option's value where the caller of GetOption points.
template <class T>
int QvQosStoreOption(void* value, T field) {
  *static_cast<T*>(value) = field;
  return kQosOk;
}

// QOS_OPTION numbers; the value is always passed by pointer.
enum QvQosOption : uint32_t {
  kQosOptPeekTick = 2,
  kQosOptUpdateTick = 3,
  kQosOptPeekSeq = 4,
  kQosOptUpdateSeq = 5,
  kQosOptPeekFlag = 6,
  kQosOptBitrate = 7,
  kQosOptMinBandwidth = 8,
  kQosOptAppLimited = 10,
  kQosOptDecreaseFactor = 11,
  kQosOptCongestSection = 12,
  kQosOptBitrateControl = 13,
  kQosOptMonitorSink = 14,
  kQosOptMonitor = 15,
  kQosOptTransport = 16,
  kQosOptCongestSmoothing = 17,
  kQosOptLevelCount = 18,
  kQosOptSpread = 19,
  kQosOptInputRate = 20,
  kQosOptOutputRate = 21,
  kQosOptUdp = 22,
  kQosOptId = 23,
  kQosOptLossThreshold = 24,
  kQosOptConfId = 28,
  kQosOptUpdateFlag = 29,
  kQosOptEvaluator = 30,
  kQosOptPause = 31,
  kQosOptSnapshot = 32,
  kQosOptNetType = 33,
  kQosOptWiFiLevel = 34,
  kQosOptRttThreshold = 35,
  kQosOptPacketRate = 36,
  kQosOptProbe = 37,
  kQosOptSessionKind = 38,
  kQosOptHoldRealloc = 39,
  kQosOptChooseProber = 40,
  kQosOptOthersSendRate = 41,
  kQosOptSendRate = 42,
  // Answered by the session transport itself.
  kQosOptSharingKey = 105,
  kQosOptConnectionKind = 107,
  // Set on a session transport: a quality sample of four 32-bit values.
  kQosOptQualitySample = 114,
};

// BANDWIDTH_ADJUSTMENT_STAT values.
enum QvQosState : uint16_t {
  kQosStateNone = 0,
  kQosStateUnderUse = 1,
  kQosStateCongestion = 2,
  kQosStateSevere = 4,
  kQosStateRealloc = 8,
  kQosStateHold = 16,
  kQosStateFromMonitor = 0x20,
  kQosStateRttRaised = 64,
  kQosStateRestored = 128,
  kQosStateProbe = 256,
};

// Flag bits of a media packet.
enum QvQosFlag : uint8_t {
  kQosFlagUnfiltered = 0x02,  // the bitrate control lets it pass unfiltered
  kQosFlagUnmeasured = 0x04,  // neither stamped nor measured
  kQosFlagProbeData = 0x40,
  kQosFlagProbePadding = 0x80,
};

// Session kind of a video service (option 38).
inline constexpr uint32_t kQosVideoSession = 200;

// The packet functions (options 2 to 6 and 29); each answers 0 on success.
using QosPeekTick = int (*)(QvByteBuffer&, uint32_t&);
using QosPeekSeq = int (*)(QvByteBuffer&, uint16_t&);
using QosPeekFlag = int (*)(QvByteBuffer&, uint8_t&);
using QosUpdateTick = int (*)(QvByteBuffer&, uint32_t);
using QosUpdateSeq = int (*)(QvByteBuffer&, uint16_t);
using QosUpdateFlag = int (*)(QvByteBuffer&, uint8_t);
