#pragma once
// Small record sets and a scratch folder for the records tests.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "link/sensors.h"
#include "platform/cp936.h"
#include "records/document.h"

// A scratch folder removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/pellix-records-XXXXXX";
    if (mkdtemp(pattern)) m_path = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }
  const std::string& path() const { return m_path; }
  // Names of the entries, to see that no temporary file was left behind.
  size_t EntryCount() const {
    return size_t(std::distance(std::filesystem::directory_iterator(m_path),
                                std::filesystem::directory_iterator()));
  }

 private:
  std::string m_path;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Lines joined by "\r\n" (with one after the last when `finalBreak`),
// converted to code page 936.
inline std::string Lines(std::initializer_list<const char*> lines, bool finalBreak = true) {
  std::string out;
  for (const char* l : lines) out += std::string(l) + "\r\n";
  if (!finalBreak && !out.empty()) out.resize(out.size() - 2);
  return Utf8ToCp936(out);
}

// The header of a 2..8-channel instrument with every field distinct.
inline void FillInstrument(InstrumentInfo& info, int channels) {
  info.m_recordCount = 1500;
  info.m_overflowCount = 0;
  info.m_workState = 1;
  info.m_stopReason = 3;
  info.m_startTime = "2024-01-02 03:04:05";
  info.m_longUserName = 0;
  info.m_hasRecordTimes = 1;
  info.m_startDelay = 77;
  info.m_interval = 60;
  info.m_startMode = 1;
  info.m_stopMode = 4;
  info.m_optionByte = 1;
  info.m_address = 7;
  info.m_userName = Utf8ToCp936("张三");
  info.m_title = Utf8ToCp936("冷库一号");
  std::strcpy(info.m_model, "PX-2000");
  std::strcpy(info.m_serialNumber, "SN00012345");
  info.m_timedStartTime = "2024-01-01 00:00:00";
  info.m_timedStopTime = "2024-12-31 23:59:59";
  info.m_capacity = 32000;
  info.m_remainingTime = Utf8ToCp936("22天05小时00分00秒");
  info.m_hardwareVersion = 0x13;
  info.m_softwareVersion = 0x8C;
  info.m_batteryLow = 1;
  info.m_linkType = 2;
  info.m_timeBaseMode = 17;
  info.m_channelCount = channels;
  for (int c = 0; c < MAX_CHANNELS; ++c) {
    info.m_kind[c] = c % 2 == 0 ? 1 : 2;
    info.m_unit[c] = c % 2 == 0 ? 1 : 2;
    info.m_decimals[c] = c % 2 == 0 ? 2 : 1;
    info.m_rangeLow[c] = c % 2 == 0 ? -40.0f : 0.0f;
    info.m_rangeHigh[c] = c % 2 == 0 ? 85.0f : 100.0f;
    info.m_alarmLow[c] = -20.0f + float(c);
    info.m_alarmHigh[c] = 60.0f + float(c);
    info.m_alarmSwitch[c] = c % 2;
  }
}

// `records` records, one minute apart from 2024-01-02 03:05:05, channel c of
// record k = k + c / 10 (a marker every 7th record on channel 1).
inline void FillHistory(HistoryBuffer& history, int records) {
  history.Clear();
  history.values.assign(size_t(records) * MAX_CHANNELS, 0.0f);
  for (int k = 0; k < records; ++k) {
    char t[32];
    std::snprintf(t, sizeof t, "2024-01-02 %02d:%02d:05", 3 + (k + 5) / 60, (k + 5) % 60);
    history.times.push_back(t);
    for (int c = 0; c < MAX_CHANNELS; ++c)
      history.values[size_t(k) * 8 + size_t(c)] = float(k) + float(c) / 10;
    if (k % 7 == 3) history.values[size_t(k) * 8 + 1] = VALUE_NULL;
  }
  history.count = records;
  for (int c = 0; c < MAX_CHANNELS; ++c) {
    history.average[c] = 1.5f + float(c);
    history.minimum[c] = float(c) / 10;
    history.maximum[c] = float(records) + float(c);
  }
}

inline CTalvoDoc SampleDoc(int channels, int records) {
  InstrumentInfo info;
  HistoryBuffer history;
  FillInstrument(info, channels);
  FillHistory(history, records);
  CTalvoDoc doc;
  doc.InitFrom(info, history, 0, 0);
  return doc;
}
