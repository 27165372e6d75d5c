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
// A command failed by the port, not the instrument: it could not be opened
// ("串口打不开！（COM3 /dev/ttyUSB0：正被其他程序占用）"), or its line went
// away during the exchange.
inline constexpr const char* kPortNotOpened = "串口打不开！";
inline constexpr const char* kOpenFailedNoSuchPort = "没有这个串口";
inline constexpr const char* kOpenFailedNotALine = "不是串口";
inline constexpr const char* kOpenFailedBusy = "正被其他程序占用";
inline constexpr const char* kOpenFailedPermission = "没有权限打开";
inline constexpr const char* kOpenFailedOther = "打开出错";
inline constexpr const char* kConnectionLost = "连接已断开！请检查通讯线，接好后再试。";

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
// The user stopped the exchange before the instrument confirmed.
inline constexpr const char* kStopCancelled = "已取消：没有收到仪器停止记录的确认。";
inline constexpr const char* kRestartCancelled = "已取消：没有收到仪器重启的确认。";
inline constexpr const char* kCancelled = "已取消。";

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
// The wait note's button, and what the note says once it was pressed.
inline constexpr const char* kCancelButton = "取消";
inline constexpr const char* kCancelling = "正在取消，这一次尝试结束后停止...";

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
inline constexpr const char* kStartModeInvalid = "请从列表中选择启动方式！";
// %s: "定时启动时间" or "定时停止时间"; %s: the time as given.
inline constexpr const char* kNoSuchTime = "%s %s 不存在（没有这一天或这一时刻），请重新填写！";
inline constexpr const char* kTimedStartWhat = "定时启动时间";
inline constexpr const char* kTimedStopWhat = "定时停止时间";
// A character of the user name or title that cannot be written. %s: "用户名"
// or "标题"; %d: its position (characters, from 1); then the character.
inline constexpr const char* kTextNoCp936 =
    "%s的第%d个字符“%s”(U+%04X)不在仪器的字符集(GBK)中，不能写入仪器，请改用其他字符！";
inline constexpr const char* kTextControl =
    "%s的第%d个字符是控制字符(U+%04X%s)，不能写入仪器，请删除！";
inline constexpr const char* kTextNotUtf8 =
    "%s的第%d个字符处的字节0x%02X不是有效的UTF-8文字，不能写入仪器！";
inline constexpr const char* kUserNameWhat = "用户名";
inline constexpr const char* kTitleWhat = "标题";
// The restart was acknowledged; only the status read after it failed.
inline constexpr const char* kParamsStatusFailed = "参数已写入并已重启，但读取仪器状态失败!";
// A reply came back that was neither an acknowledgement nor a refusal.
inline constexpr const char* kParamsReplyUnclear =
    "仪器的应答不完整：参数可能已写入，但仪器没有重启（数据未清除）。";
inline constexpr const char* kParamsNowHeld = "仪器现在的参数:";
inline constexpr const char* kParamsHeldUnknown = "读取仪器状态失败，无法确认仪器现在的参数!";
inline constexpr const char* kParamsCancelled = "已取消：参数未写入，仪器没有重启。";
inline constexpr const char* kParamsCancelledUnclear =
    "已取消：仪器的应答不完整，参数可能已写入；仪器没有重启。";
inline constexpr const char* kParamsRestartCancelled =
    "已取消：参数已写入，但仪器没有重启（数据未清除）。";
inline constexpr const char* kParamsDiffer = "但仪器读回的参数与写入的不同:";

// Alarm limits
inline constexpr const char* kAlarmCaption = "报警设置";
inline constexpr const char* kAlarmOn = "报警打开";
inline constexpr const char* kAlarmOff = "报警关闭";
inline constexpr const char* kAlarmBadCharacter = "有非数字字符出现，请重新填写上下限!";
// %d: the channel number.
inline constexpr const char* kAlarmOutOfRange = "通道%d的报警上下限超出范围，请重新填写!";
// %s: the channel numbers, "2,5".
inline constexpr const char* kAlarmChannelsFailed = "通道%s的报警设置失败!";
// %d: the channel number.
inline constexpr const char* kAlarmLowAboveHigh = "通道%d的报警下限大于上限，请重新填写!";
// %d: the channel number, %d: its decimals code.
inline constexpr const char* kAlarmUnknownDecimals =
    "通道%d的小数位代码是%d，无法换算它的报警上下限，只能保持仪器中的值!";
// %s: the channel numbers, "2,5".
inline constexpr const char* kAlarmSilent = "通道%s没有应答，仪器可能已断开!";
inline constexpr const char* kAlarmWritten = "通道%s已写入。";
inline constexpr const char* kAlarmNotTried = "通道%s未写入。";
inline constexpr const char* kAlarmStatusNotReread = "没有重新读取仪器状态。";
inline constexpr const char* kAlarmDiffer = "仪器读回的值与写入的不同:";
inline constexpr const char* kAlarmSetOk = "设置成功！";
inline constexpr const char* kAlarmNowHeld = "仪器现在的报警设置:";

// After a setting was written: the status block could not be read again.
inline constexpr const char* kStatusNotRead = "设置已写入，但读取仪器状态失败!";

// SMS phone numbers
inline constexpr const char* kPhoneWrong = "您填的手机号码不正确！";
// %d: which number (1 to 3), %s: its text.
inline constexpr const char* kPhoneWrongWhich = "号码%d“%s”不是11位数字。";
inline constexpr const char* kPhoneCannotClear =
    "仪器只能保存1到3个手机号码，不能清除已存的号码；可以写入新号码替换它们。";
inline constexpr const char* kPhoneWriteCancelled = "已取消：号码未写入。";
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

// The connecting window: what the search does, and the likely causes once a
// round has found nothing.
inline constexpr const char* kSearchTrying = "正在查找仪器：";  // + "COM3（name）"
inline constexpr const char* kSearchStarting = "正在准备查找仪器...";
inline constexpr const char* kSearchRounds = "已查找 %d 轮，仍在继续。";
inline constexpr const char* kAdviceNoPorts =
    "没有找到任何串口。请插好记录仪的通讯线（USB 串口适配器）；插入后程序会自动重新查找。";
inline constexpr const char* kAdviceHeading = "所有串口都没有应答。请检查：";
inline constexpr const char* kAdviceCable = "通讯线是否插好：记录仪和电脑两端都要插紧。";
inline constexpr const char* kAdviceAsleep =
    "记录仪是否处于休眠状态：按一下记录仪上的按键唤醒它，程序会继续查找。";
inline constexpr const char* kAdviceBusy = "串口 ";  // + device
inline constexpr const char* kAdviceBusyAfter = " 正被其他程序使用，请先关闭那个程序。";

// Login credentials set from the desktop.
inline constexpr const char* kNoCredentials =
    "还没有设置登录密码，所以现在无法登录。\n现在设置管理员密码吗？";
inline constexpr const char* kNoCredentialsCaption = "用户登录";
inline constexpr const char* kCredentialsTitle = "登录密码设置";
inline constexpr const char* kCredentialsFirstTitle = "设置管理员密码";
inline constexpr const char* kCredentialHint = "密码为 14 个字符；登录时用户名和密码都输入它。";
inline constexpr const char* kCredentialCount = "已输入 %d / 14 个字符";
inline constexpr const char* kCredentialMismatch = "两次输入的密码不一致，请重新输入！";
inline constexpr const char* kCredentialSaved = "%s密码已保存。";
inline constexpr const char* kCredentialNotSaved = "密码未保存：";
inline constexpr const char* kCredentialSavedLogin = "管理员密码已保存，请用它登录。";
inline constexpr const char* kNoCredentialsYet = "还没有设置登录密码，无法登录。";
inline constexpr const char* kRoleAdmin = "管理员";
inline constexpr const char* kRoleOperator = "操作员";
inline constexpr const char* kWaitingCredential = "正在保存密码，请稍候...";

}  // namespace txt
