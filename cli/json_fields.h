#pragma once
// JSON building blocks shared by the commands that print records as JSON:
// texts as UTF-8, floats as the shortest decimal that reads back as the same
// float (null when not finite), per-channel fields as arrays of the channels
// in use.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "link/status.h"
#include "platform/cp936.h"

namespace cli {

using Json = nlohmann::ordered_json;

// -10.5 shows as -10.5 and 30.3 as 30.3, not as the double nearest the float.
// Only for finite values: JSON has no number for the others.
inline double ShortestDouble(float v) {
  char buf[32];
  for (int precision = 6; precision <= 9; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, double(v));
    if (std::strtof(buf, nullptr) == v) break;
  }
  return std::strtod(buf, nullptr);
}

inline std::string Utf8(const std::string& cp936) { return Cp936ToUtf8(cp936); }

// The first `channels` entries (clamped to 0..8) of a per-channel array.
template <typename T>
Json ChannelArray(const T* values, int channels) {
  const int n = std::clamp(channels, 0, MAX_CHANNELS);
  Json a = Json::array();
  for (int i = 0; i < n; ++i) {
    if constexpr (std::is_floating_point_v<T>) {
      // An infinity or NaN (a damaged file's statistics) has no JSON
      // number: null says so, where 0.0 would pass for a reading.
      if (std::isfinite(values[i]))
        a.push_back(ShortestDouble(values[i]));
      else
        a.push_back(nullptr);
    } else
      a.push_back(values[i]);
  }
  return a;
}

}  // namespace cli
