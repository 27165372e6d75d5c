#pragma once
// Resource ids of the program: commands, dialog templates, controls,
// strings, bitmaps, icons and cursors. They are fixed numbers; windows look
// commands up by them (CMainFrame::Action) and every dialog control carries
// its id as objectName (ui/res_qt.h: SetControlId, FindControl), so a test
// can press "1027" the way a user presses "自动选择串口".
//
// Plain constants, no Qt: the command-line tool may name them too.

namespace res {

// ---- framework commands ----------------------------------------------------
inline constexpr int ID_FILE_NEW = 57600;
inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_FILE_CLOSE = 57602;
inline constexpr int ID_FILE_SAVE = 57603;
inline constexpr int ID_FILE_SAVE_AS = 57604;
inline constexpr int ID_FILE_PRINT = 57607;
inline constexpr int ID_FILE_MRU_FILE1 = 57616;  // .. 57619: the recent-file list
inline constexpr int ID_WINDOW_ARRANGE = 57649;
inline constexpr int ID_WINDOW_CASCADE = 57650;
inline constexpr int ID_WINDOW_TILE_HORZ = 57651;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_HELP = 57670;
inline constexpr int ID_VIEW_TOOLBAR = 59392;
inline constexpr int ID_VIEW_STATUS_BAR = 59393;

// ---- the program's commands --------------------------------------------------
inline constexpr int ID_INFO_BAR = 32771;           // "信息栏"
inline constexpr int ID_RESTART = 32772;            // "重启仪器"
inline constexpr int ID_CONNECT = 32774;            // "连接仪器"
inline constexpr int ID_STOP_RECORD = 32776;        // "停止记录"
inline constexpr int ID_REALTIME = 32778;           // "实时数据采集"
inline constexpr int ID_DOWNLOAD = 32779;           // "下载历史数据"
inline constexpr int ID_SET_PARAMETERS = 32781;     // "设置参数"
inline constexpr int ID_PRINT = 32783;              // "打印"
inline constexpr int ID_REALTIME_SETTINGS = 32785;  // "实时采集设置"
inline constexpr int ID_STOP_REALTIME = 32788;      // "停止实时采集"
inline constexpr int ID_ALARM_SETTINGS = 32790;     // "报警设置"
inline constexpr int ID_PHONE_SETTINGS = 32792;     // "手机号码设置"
inline constexpr int ID_CSV_TO_PELLIX = 32797;      // "CsvToPellix"
inline constexpr int ID_LOGIN = 32801;              // "登录"
inline constexpr int ID_TIMEOUT_SETTINGS = 32802;   // "超时时间设置"
inline constexpr int ID_ARCHIVE = 32850;            // "记录库..."
inline constexpr int ID_AUDIT = 32851;              // "审计记录..."

// ---- menus, toolbar, accelerators, document template -------------------------
inline constexpr int IDR_MAINFRAME = 128;   // menu 128, toolbar 128, accelerators 128, icon 128
inline constexpr int IDR_PELLIXTYPE = 129;  // menu 129 and the record document template

// ---- dialog templates ----------------------------------------------------------
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_TALVO_FORM = 101;
inline constexpr int IDD_INFO_BAR = 130;
inline constexpr int IDD_COM_DLG = 135;
inline constexpr int IDD_SAMPLE = 142;
inline constexpr int IDD_HELLO = 164;
inline constexpr int IDD_PRINT_CHOOSE = 165;
inline constexpr int IDD_SET_SAMPLE = 166;
inline constexpr int IDD_ALARM_SET = 178;
inline constexpr int IDD_NUM = 188;
inline constexpr int IDD_LOGIN = 195;
inline constexpr int IDD_OVER_TIME_SET = 196;
inline constexpr int IDD_SET_TITLE = 197;
inline constexpr int IDD_ADD_NETWORK_PORT = 260;

// ---- controls ------------------------------------------------------------------
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDC_INFO_TREE = 1001;  // information bar tree
inline constexpr int IDC_INFO_HIDE = 1002;  // information bar "<<"
inline constexpr int IDC_DOT1 = 1003;       // connecting dialog dots 1003 .. 1008
inline constexpr int IDC_DOT6 = 1008;
inline constexpr int IDC_PORT_LIST = 1012;    // connect dialog port list
inline constexpr int IDC_AUTO_SELECT = 1027;  // connect dialog "自动选择串口"
inline constexpr int IDC_ADD_NETWORK_PORT = 1280;  // connect dialog "添加网络串口..."
inline constexpr int IDC_NET_HOST = 1281;          // add network port: host
inline constexpr int IDC_NET_TCP_PORT = 1282;      // add network port: TCP port
inline constexpr int IDC_NET_COM = 1283;           // add network port: COM number
inline constexpr int IDC_USER = 1083;         // login and title dialogs: user name
inline constexpr int IDC_PASSWORD = 1084;     // login dialog: password
inline constexpr int IDC_TIMEOUT = 1085;      // reply wait dialog
inline constexpr int IDC_TITLE = 1086;        // title dialog
inline constexpr int IDC_FIXED_WAIT = 1090;   // reply wait dialog: wait it out every time
inline constexpr int IDC_INFO_PICTURE = 134;  // information bar picture

// ---- strings -------------------------------------------------------------------
inline constexpr int IDS_APP_TITLE = 128;  // also 57344
inline constexpr int AFX_IDS_APP_TITLE = 57344;
inline constexpr int AFX_IDS_IDLEMESSAGE = 57345;  // "就绪"
inline constexpr int ID_INDICATOR_CAPS = 59137;
inline constexpr int ID_INDICATOR_NUM = 59138;
inline constexpr int ID_INDICATOR_SCRL = 59139;

// ---- icons ---------------------------------------------------------------------
inline constexpr int IDI_APP = 128;
inline constexpr int IDI_ALARM = 131;
inline constexpr int IDI_OPEN = 148;
inline constexpr int IDI_PARAMETERS = 150;
inline constexpr int IDI_ABOUT = 156;
inline constexpr int IDI_CONNECT = 157;
inline constexpr int IDI_RESTART = 158;
inline constexpr int IDI_REALTIME = 159;
inline constexpr int IDI_SAVE = 160;
inline constexpr int IDI_STOP_RECORD = 162;
inline constexpr int IDI_INFO_BAR = 163;
inline constexpr int IDI_HELP = 169;
inline constexpr int IDI_DOWNLOAD = 170;
inline constexpr int IDI_SAVE_AS = 172;
inline constexpr int IDI_PRINT = 173;
inline constexpr int IDI_REALTIME_SETTINGS = 175;
inline constexpr int IDI_STOP_REALTIME = 176;
inline constexpr int IDI_TREE_ITEM = 185;
inline constexpr int IDI_TREE_BATTERY = 186;

// ---- bitmaps -------------------------------------------------------------------
inline constexpr int IDB_INFO_PICTURE = 134;  // information bar title picture
inline constexpr int IDB_PATTERN = 136;       // dialog background pattern
inline constexpr int IDB_OK = 137;            // image of OK buttons
inline constexpr int IDB_CANCEL = 143;        // image of Cancel buttons
inline constexpr int IDB_HIDE_BAR = 147;      // "<<"
inline constexpr int IDB_HELLO_LEFT = 167;    // connecting dialog: the computer
inline constexpr int IDB_HELLO_RIGHT = 168;   // connecting dialog: the instrument
inline constexpr int IDB_AUTO_SELECT = 180;   // "自动选择串口"

// ---- cursors -------------------------------------------------------------------
inline constexpr int IDC_CURSOR_NORMAL = 183;
inline constexpr int IDC_CURSOR_DRAG = 184;

// ---- configuration dialogs: parameters (141), alarm limits (178), phones (188)
inline constexpr int IDD_SET_PARAMETER = 141;
inline constexpr int IDC_PARAM_USER = 1010;        // user name
inline constexpr int IDC_PARAM_TITLE = 1011;       // title
inline constexpr int IDC_PARAM_ADDRESS = 1013;     // instrument address (read only)
inline constexpr int IDC_START_MODE = 1016;        // start mode combo
inline constexpr int IDC_STOP_MODE = 1017;         // stop mode combo
inline constexpr int IDC_INTERVAL = 1025;          // recording interval combo
inline constexpr int IDC_START_DATE = 1034;        // timed start: date
inline constexpr int IDC_START_TIME = 1035;        // timed start: time of day
inline constexpr int IDC_STOP_DATE = 1036;         // timed stop: date
inline constexpr int IDC_STOP_TIME = 1037;         // timed stop: time of day
inline constexpr int IDC_ALARM_HIGH1 = 2001;       // upper limit edits 2001 .. 2008
inline constexpr int IDC_ALARM_LOW1 = 2011;        // lower limit edits 2011 .. 2018
inline constexpr int IDC_ALARM_SWITCH1 = 2021;     // alarm check boxes 2021 .. 2028
inline constexpr int IDC_PHONE_COUNT = 1012;       // number count combo
inline constexpr int IDC_PHONE1 = 1010;            // the three numbers
inline constexpr int IDC_PHONE2 = 1011;
inline constexpr int IDC_PHONE3 = 1019;
inline constexpr int IDC_READ_PHONES = 1027;       // "读号码"
inline constexpr int IDC_WRITE_PHONES = 1028;      // "写号码"
// ---- real-time view (template 142) and its settings dialog (166) ---------------
inline constexpr int IDC_SAMPLE_LIST = 1026;    // channel list
inline constexpr int IDC_SAMPLE_HIDDEN1 = 1027;  // hidden push buttons of the form
inline constexpr int IDC_SAMPLE_HIDDEN2 = 1028;
inline constexpr int IDC_SAMPLE_HIDDEN3 = 1043;
inline constexpr int IDC_SAMPLE_CHECK = 1029;   // hidden push-like check box, ticked
inline constexpr int IDC_SAMPLE_NOTE = 1099;    // what goes wrong (silence, day file)
inline constexpr int IDC_SAMPLE_FOLDER = 1010;  // settings: folder edit
inline constexpr int IDC_SAMPLE_BROWSE = 1027;  // settings: "..."
inline constexpr int IDC_SAMPLE_INTERVAL = 1045;  // settings: interval combo box

// ---- first start: the login credentials from the desktop and the search's note --
inline constexpr int ID_CREDENTIAL_SETTINGS = 32861;  // "登录密码设置" (设置 menu)
inline constexpr int IDD_SET_CREDENTIAL = 261;
inline constexpr int IDC_CREDENTIAL_ROLE = 1261;   // 管理员 / 操作员
inline constexpr int IDC_CREDENTIAL_NEW = 1262;    // the new credential
inline constexpr int IDC_CREDENTIAL_AGAIN = 1263;  // the same once more
inline constexpr int IDC_CREDENTIAL_COUNT = 1264;  // characters typed so far
inline constexpr int IDC_HELLO_NOTE = 1265;        // connecting dialog: port tried, causes

}  // namespace res
