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
inline constexpr const char* kWaitingParameters = "正在设置参数，请稍候...";
inline constexpr const char* kWaitingAlarm = "正在设置报警上下限，请稍候...";
inline constexpr const char* kWaitingPhonesRead = "正在读取手机号码，请稍候...";
inline constexpr const char* kWaitingPhonesWrite = "正在写入手机号码，请稍候...";

// Recording parameters
inline constexpr const char* kSetParamsCaption = "设置参数";
inline constexpr const char* kSetParamsQuestion =
    "设置参数后，仪器将会重启，仪器中保存的数据将会清空，请确定已下载并保存了仪器中的历史数据！";
inline constexpr const char* kStopNotAfterNow = "结束时间必须大于当前时间！";
inline constexpr const char* kStopNotAfterStart = "结束时间必须大于开始时间！";
inline constexpr const char* kStartNotAfterNow = "定时启动时间必须大于当前时间！";
inline constexpr const char* kSetParamsFailed = "设置参数失败!";
inline constexpr const char* kIntervalInvalid =
    "记录间隔无效，请填写如“15秒”、“10分钟”或“2小时”的间隔！";
inline constexpr const char* kStopModeInvalid = "请从列表中选择停止方式！";
inline constexpr const char* kUserNameTooLong20 = "用户名最多20个字节（10个汉字），请改短！";
inline constexpr const char* kUserNameTooLong40 = "用户名最多40个字节（20个汉字），请改短！";
inline constexpr const char* kTitleTooLong = "标题最多20个字节（10个汉字），请改短！";
inline constexpr const char* kTimeOutOfRange = "时间必须在2000年到2099年之间！";

// Alarm limits
inline constexpr const char* kAlarmCaption = "报警设置";
inline constexpr const char* kAlarmOn = "报警打开";
inline constexpr const char* kAlarmOff = "报警关闭";
inline constexpr const char* kAlarmBadCharacter = "有非数字字符出现，请重新填写上下限!";
// %d: the channel number.
inline constexpr const char* kAlarmOutOfRange = "通道%d的报警上下限超出范围，请重新填写!";
// %s: the channel numbers, "2,5".
inline constexpr const char* kAlarmChannelsFailed = "通道%s的报警设置失败!";

// After a setting was written: the status block could not be read again.
inline constexpr const char* kStatusNotRead = "设置已写入，但读取仪器状态失败!";

// SMS phone numbers
inline constexpr const char* kPhoneWrong = "您填的手机号码不正确！";
inline constexpr const char* kPhoneCountWrong = "手机个数只能是1个、2个或3个！";
inline constexpr const char* kPhoneSetOk = "设置成功！";
inline constexpr const char* kPhoneWriteFailed = "写号码失败！";
inline constexpr const char* kPhoneReadFailed = "读号码失败！";

// Real-time acquisition
inline constexpr const char* kRealtimeTitle = "实时数据采集";
inline constexpr const char* kRealtimeSettingsCaption = "实时采集设置";
inline constexpr const char* kChooseFolderPrompt = "请选择实时数据要保存的位置:";
inline constexpr const char* kChooseIntervalPrompt = "请选择实时数据显示的间隔:";
inline constexpr const char* kChooseFolderTitle = "请选择保存目录";
// "仪器未应答（自 2024-05-01 10:00:00 起）"
inline constexpr const char* kSilentBefore = "仪器未应答（自 ";
inline constexpr const char* kSilentAfter = " 起）";
// "实时数据无法写入 <file>：<reason>", cleared once a line is written again.
inline constexpr const char* kDayFileFailed = "实时数据无法写入 ";
inline constexpr const char* kDayFileRecovered = "实时数据已恢复写入 ";
// "无法保存 <file>：<reason>"
inline constexpr const char* kSettingsNotSaved = "无法保存 ";
inline constexpr const char* kReasonSeparator = "：";
inline constexpr const char* kRealtimeFolderEmpty = "请选择实时数据要保存的位置！";
inline constexpr const char* kRealtimeIntervalInvalid =
    "实时数据间隔无效，请填写如“10秒”、“5分钟”或“1小时”的间隔！";
// Why the poll gets no readings; %d: the port number, %s: since when.
inline constexpr const char* kPortLost = "串口 COM%d 已断开或不存在（自 %s 起），接回后自动继续";
inline constexpr const char* kPortBusy = "串口 COM%d 正被其他程序占用（自 %s 起）";
inline constexpr const char* kPortDenied = "没有权限打开串口 COM%d（自 %s 起）";
// After a line on the terminal that could not be written to the day file.
inline constexpr const char* kLineNotWritten = "  （未写入日文件）";
// Alarms: "通道1 超上限：41.2 ℃（上限 40.0 ℃）", "通道1 报警解除：38.5 ℃".
inline constexpr const char* kChannelPrefix = "通道";
inline constexpr const char* kAlarmAboveHigh = "超上限";
inline constexpr const char* kAlarmBelowLow = "超下限";
inline constexpr const char* kAlarmEnded = "报警解除";
inline constexpr const char* kHighLimit = "上限";
inline constexpr const char* kLowLimit = "下限";
inline constexpr const char* kAlarmCaptionPrefix = "报警：";
inline constexpr const char* kAlarmNotifyTitle = "PELLIX 实时报警";
inline constexpr const char* kAlarmEndNotifyTitle = "PELLIX 报警解除";
// The real-time view's buttons and list columns.
inline constexpr const char* kPauseButton = "暂停";
inline constexpr const char* kLiveButton = "回到实时";
inline constexpr const char* kZoomInButton = "放大";
inline constexpr const char* kZoomOutButton = "缩小";
inline constexpr const char* kSaveSessionButton = "保存为记录文件";
inline constexpr const char* kAlarmSoundBox = "报警声音";
inline constexpr const char* kCurrentValueColumn = "当前值";
inline constexpr const char* kCurrentTimeColumn = "时间";
inline constexpr const char* kPausedNote = "已暂停显示，读数照常采集和写入";
// The record file types of the save and open dialogs.
inline constexpr const char* kRecordFileFilter = "数据记录仪文件(*.Pellixx)";
inline constexpr const char* kOldRecordFileFilter = "数据记录仪文件(*.Pellix)";
// Saving the watched session.
inline constexpr const char* kSessionEmpty = "还没有读数，无法保存！";
inline constexpr const char* kSessionSaved = "已保存为记录文件：";
// %lld: readings left out, %d: the readings a record file holds.
inline constexpr const char* kSessionTooLong =
    "本次采集的最早 %lld 个读数未保存（记录文件最多 %d 个读数，它们仍在日文件中）。";
// pellix-cli realtime: the mark on standard error of a line with a reading
// in alarm, the site's alarm command, the end of a run without readings.
inline constexpr const char* kAlarmMark = "ALARM";
inline constexpr const char* kAlarmCommandFailed = "报警命令出错：";
inline constexpr const char* kExitStatus = "退出状态 ";
inline constexpr const char* kKilledBySignal = "被信号终止 ";
inline constexpr const char* kReadingsResumed = "仪器恢复应答";
// After a command's prompt while the real-time view holds the port.
inline constexpr const char* kHeldByRealtime = "（实时数据采集正在使用串口，停止实时采集后可用）";
// The information bar's item over the channels in alarm.
inline constexpr const char* kRealtimeAlarmItem = "实时报警";
inline constexpr const char* kSessionListFailed = "读数暂存文件出错，部分读数未能保留：";

}  // namespace txt
