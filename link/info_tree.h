#pragma once
// The information bar: the instrument record as a two-level tree of texts.
//
// The items come in display order (each parent before its children); depth
// says where each one hangs. The desktop information bar and
// `pellix-cli status` both show exactly this list.
#include <string>
#include <vector>

#include "link/status.h"

struct InfoItem {
  int depth = 0;
  std::string text;       // label and value, code page 936
  int image = 0;          // 0 normal, 1 battery warning
  bool expanded = false;  // shown with its children open
};

std::vector<InfoItem> BuildInfoTree(const InstrumentInfo& info);

// Value texts of the tree (code page 936); a code outside its table gives "".
std::string WorkStateText(int code);
std::string StopReasonText(int code);
std::string StartModeText(int code);
std::string StopModeText(int code);
std::string AlarmSwitchText(int code);
// "V%.1f" of (byte / 16) + (byte % 16) / 10: 0x12 is V1.2.
std::string VersionText(int versionByte);
// Above 3600 s whole hours, above 60 s whole minutes, else seconds.
std::string IntervalText(int32_t seconds);
// Range and limit texts by the decimals code; "" for a code other than 1, 2, 3.
std::string RangeText(float low, float high, int decimalsCode);
std::string LimitText(float value, int decimalsCode);
