#pragma once
// The current-values poll: one request for the present reading of every
// channel, as the real-time view and `pellix-cli realtime` send it.
#include <atomic>
#include <cstdint>

#include "link/frame.h"
#include "link/status.h"

class CSerialPort;

// What a poll needs to know of the instrument: its address, the channel
// count it answers with and how each channel's reading is scaled.
struct PollChannels {
  uint8_t address = 0;
  int channelCount = 0;  // 0..8
  int decimals[MAX_CHANNELS] = {};
  int unit[MAX_CHANNELS] = {};
};
PollChannels PollChannelsOf(const InstrumentInfo& info);

// Values of one valid reply (markers included); columns beyond the channel
// count are 0.
struct PollValues {
  float values[MAX_CHANNELS] = {};
};

// Decodes the readings of a reply that passed IsValidCurrentReply.
PollValues DecodeCurrentReply(const uint8_t* reply, const PollChannels& channels);

// Up to five attempts of the current-values request on the open `port`, each
// waiting `waitMs` for the reply; stops at the first valid one. `stop`, when
// given and set, ends the attempts early (a closing window). True with the
// decoded values when a reply passed.
bool PollCurrentValues(CSerialPort& port, const PollChannels& channels, int waitMs, PollValues* out,
                       const std::atomic<bool>* stop = nullptr);
