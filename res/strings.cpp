/*
 * Looks up the program's fixed texts by resource id and splits command texts into their two parts.
 * ResString scans one constant table, and CommandPrompt and CommandCaption both start from its
 * result and cut it at line breaks. Nothing is changed at run time, so calls need no order.
 */
#include "res/strings.h"

#include "res/resource.h"

namespace res {

namespace {

struct Entry {
  int id;
  const char* text;
};

// Ids should stay unique, since the scan stops at the first match. The document type string starts
// with a line break, so its prompt is empty and its caption is "Pellix".
constexpr Entry kStrings[] = {
    {IDS_APP_TITLE, "PELLIX"},
    {AFX_IDS_APP_TITLE, "PELLIX"},
    {IDR_PELLIXTYPE,
     "\nPellix\nPellix\nPellix 文件 (*.Pellix)\n.Pellix\nPellix.Document\nPellix Document"},
    {AFX_IDS_IDLEMESSAGE, "就绪"},
    {ID_INDICATOR_CAPS, "大写"},
    {ID_INDICATOR_NUM, "数字"},
    {ID_INDICATOR_SCRL, "滚动"},

    // Toolbar commands.
    {ID_FILE_OPEN, "打开一个现有文档\n打开"},
    {ID_CONNECT, "连接仪器\n连接"},
    {ID_STOP_RECORD, "停止记录\n停止记录"},
    {ID_DOWNLOAD, "历史数据\n数据下载"},
    {ID_SET_PARAMETERS, "设置参数\n设置参数"},
    {ID_RESTART, "重启\n重启仪器"},
    {ID_REALTIME_SETTINGS, "实时采集设置\n采集设置"},
    {ID_REALTIME, "实时数据\n实时采集"},
    {ID_STOP_REALTIME, "停止实时采集\n停止采集"},
    {ID_ALARM_SETTINGS, "报警设置\n报警设置"},
    {ID_INFO_BAR, "信息栏\n信息栏"},
    {ID_PRINT, "打印\n打印"},
    {ID_FILE_SAVE, "保存活动文档\n保存"},
    {ID_FILE_SAVE_AS, "将活动文档以一个新文件名保存\n另存为"},
    {ID_HELP, "帮助主题\n帮助"},
    {ID_APP_ABOUT, "显示程序信息，版本号和版权\n关于"},

    // Menu-only commands.
    {ID_FILE_NEW, "建立新文档\n新建"},
    {ID_FILE_CLOSE, "关闭活动文档\n关闭"},
    {ID_FILE_PRINT, "打印活动文档\n打印"},
    {ID_APP_EXIT, "退出应用程序；提示保存文档\n退出"},
    {ID_LOGIN, "用户登录\n登录"},
    {ID_CSV_TO_PELLIX, "将 CSV 文件转换为记录文件\nCsvToPellix"},
    {ID_PHONE_SETTINGS, "手机号码设置\n手机号码"},
    {ID_TIMEOUT_SETTINGS, "超时时间设置\n超时时间"},
    {ID_CREDENTIAL_SETTINGS, "设置或更改管理员和操作员的登录密码\n登录密码"},
    {ID_VIEW_TOOLBAR, "显示或隐藏工具栏\n显隐工具栏"},
    {ID_VIEW_STATUS_BAR, "显示或隐藏状态栏\n显隐状态栏"},
    {ID_WINDOW_CASCADE, "以重叠方式排列窗口\n层叠窗口"},
    {ID_WINDOW_TILE_HORZ, "以互不重叠的平铺方式排列窗口\n平铺窗口"},
    {ID_WINDOW_ARRANGE, "在窗口的底部排列图标\n排列图标"},
    {ID_FILE_MRU_FILE1, "打开此文档"},
    {ID_FILE_MRU_FILE1 + 1, "打开此文档"},
    {ID_FILE_MRU_FILE1 + 2, "打开此文档"},
    {ID_FILE_MRU_FILE1 + 3, "打开此文档"},
};

}  // namespace

// The result is never null and points to a literal that lives as long as the program, so callers
// may build a std::string from it unchecked.
const char* ResString(int id) {
  for (const Entry& e : kStrings)
    if (e.id == id) return e.text;
  return "";
}

// Without a line break find gives npos and substr returns the whole text, as for "就绪".
std::string CommandPrompt(int commandId) {
  std::string s = ResString(commandId);
  return s.substr(0, s.find('\n'));
}

// "连接仪器\n连接" gives "连接". The second cut drops anything after a further line break.
std::string CommandCaption(int commandId) {
  std::string s = ResString(commandId);
  size_t nl = s.find('\n');
  if (nl == std::string::npos) return "";
  std::string rest = s.substr(nl + 1);
  return rest.substr(0, rest.find('\n'));
}

}  // namespace res
