#pragma once
// The program's own texts (UTF-8), shared by the desktop program and the
// command-line tool so both say exactly the same thing.
namespace txt {

inline constexpr const char* kAppTitle = "PELLIX";

// Connecting
inline constexpr const char* kConnected = "连接成功!";
inline constexpr const char* kConnectCaption = "连接";
inline constexpr const char* kManualConnected = "连接串口成功";
inline constexpr const char* kWrongPort = "串口选择错误";
inline constexpr const char* kNoPorts = "没有可用串口！";
inline constexpr const char* kPortOpenError = "打开串口出错！";
inline constexpr const char* kDeviceRemoved = "设备已断开！";

// Stop and restart
inline constexpr const char* kAlreadyStopped = "It is already at stopping state!";
inline constexpr const char* kStopCaption = "停止记录";
inline constexpr const char* kStopOk = "仪器停止成功!";
inline constexpr const char* kStopFailed = "停止记录失败!";
inline constexpr const char* kRestartQuestion = "重启后，记录仪原有数据将被清除，要继续吗?";
inline constexpr const char* kRestartQuestionCaption = "重启";
inline constexpr const char* kRestartOk = "仪器设置成功，请脱开通讯线，放至需要检测的环境中!";
inline constexpr const char* kRestartOkCaption = "重启仪器";
inline constexpr const char* kRestartFailed = "重启失败!";

// Login
inline constexpr const char* kLoginOk = "登录成功！";
inline constexpr const char* kLoginFailed = "登录失败！";
inline constexpr const char* kTitleChanged = "修改成功！";

// Main frame
inline constexpr const char* kCloseQuestion = "请确认数据已保存，继续关闭吗？";
inline constexpr const char* kCloseCaption = "关闭";
inline constexpr const char* kHelpLine1 = "如有疑问请联系我公司售后服务部！";
inline constexpr const char* kHelpPhones = "联系方式:";
inline constexpr const char* kHelpWeb = "网址:";
inline constexpr const char* kAboutVersion = "PELLIX 1.9.6.6";
inline constexpr const char* kNotAvailableYet = "该功能暂未提供！";
inline constexpr const char* kCannotOpenFile = "无法打开文件：";

// Reply wait
// Five attempts at the longest wait stay under a minute.
inline constexpr const char* kTimeoutInvalid =
    "超时时间无效，请输入1到11000之间的整数(毫秒)！\n(每条命令最多尝试五次，五次等待合计须在一分钟以内)";
// What the program waits for while an exchange runs (shown after half a second).
inline constexpr const char* kWaitingConnect = "正在连接仪器，请稍候...";
inline constexpr const char* kWaitingStop = "正在停止仪器记录，请稍候...";
inline constexpr const char* kWaitingRestart = "正在重新启动仪器，请稍候...";

}  // namespace txt
