#pragma once
// The current-values poll: one request for the present reading of every
// channel, as the real-time view and `pellix-cli realtime` send it.
#include <atomic>
#include <cstdint>

#include "link/frame.h"
#include "link/session.h"
#include "link/status.h"

class SerialChannel;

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

// Decodes the readings of a reply that passed IsValidCurrentReply. A
// channel gets no value (VALUE_NULL) where the reply holds no reading for
// it: the last channel of the one-byte-early form, whose high byte is the
// checksum, and a channel whose decimals code is none of 1, 2, 3, whose
// scale is unknown.
PollValues DecodeCurrentReply(const uint8_t* reply, const PollChannels& channels,
                              CurrentReplyForm form = CurrentReplyForm::Full);

// Up to five attempts of the current-values request on the open `port`, each
// waiting `waitMs` for the reply; stops at the first valid one, and at once
// when the line is gone. `stop`, when given and set, ends the attempts early
// (a closing window). True with the decoded values when a reply passed.
bool PollCurrentValues(SerialChannel& port, const PollChannels& channels, int waitMs, PollValues* out,
                       const std::atomic<bool>* stop = nullptr);

// How one poll went, so that a face can tell a silent instrument from a
// port that is not there or not free, and say which.
enum class PollOutcome {
  Valid,       // a reply passed
  Silent,      // the port is open but the instrument did not answer
  PortLost,    // the port is gone (unplugged, its device or entry vanished)
  PortBusy,    // another program holds the port
  PortDenied,  // the user may not open the port
};

// A poll on a port that the caller keeps open between polls in `session`
// (a real-time window's, pellix-cli realtime's): opens the session's port
// first when it is closed (a lost port is tried again at every poll, never
// more often), polls, and closes the port when its line turned out to be
// gone, so the next poll opens it anew once it is back.
PollOutcome PollKeptPort(PortSession& session, const PollChannels& channels, int waitMs,
                         PollValues* out, const std::atomic<bool>* stop = nullptr);
