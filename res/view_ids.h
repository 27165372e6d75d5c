#pragma once
// Control ids of the record view (form 101) and of the time dialog (138);
// the form id itself is res::IDD_TALVO_FORM.
// Every control carries its id as objectName, so tests find them by number.
#include "res/resource.h"

namespace viewid {

using res::IDD_TALVO_FORM;

// Record view
inline constexpr int IDC_CHANNEL_LIST = 1026;  // channel list with check boxes
inline constexpr int IDC_HIDDEN_1 = 1027;      // hidden buttons without a function
inline constexpr int IDC_HIDDEN_2 = 1028;
inline constexpr int IDC_HIDDEN_3 = 1075;
inline constexpr int IDC_AXES = 1029;  // hidden "坐标": axes and labels drawn
inline constexpr int IDC_TABS = 1032;  // "曲线" / "数据"
inline constexpr int IDC_DATA_LIST = 1033;
inline constexpr int IDC_RESTORE = 1041;  // "恢复"
inline constexpr int IDC_FIND = 1042;     // "查找"
inline constexpr int IDC_DRAG = 1050;     // "拖动"
inline constexpr int IDC_ZOOM = 1055;     // "缩放"
// Print choice dialog (template 165): the two check boxes, without captions.
inline constexpr int IDC_PRINT_DATA = 1051;   // 打印数据
inline constexpr int IDC_PRINT_CURVE = 1052;  // 打印曲线

// Time dialog
inline constexpr int IDD_TIME = 138;
inline constexpr int IDC_START_DATE = 1007;
inline constexpr int IDC_START_TIME = 1008;
inline constexpr int IDC_END_DATE = 1009;
inline constexpr int IDC_END_TIME = 1010;
inline constexpr int IDC_PRESET_ALL = 1013;    // "所有"
inline constexpr int IDC_PRESET_DAY = 1014;    // "天"
inline constexpr int IDC_PRESET_WEEK = 1015;   // "周"
inline constexpr int IDC_PRESET_MONTH = 1023;  // "月"
inline constexpr int IDC_PRESET_YEAR = 1024;   // "年"

}  // namespace viewid
