/*
 * Holds every text the user sees, as UTF-8 string_view constants grouped by where they appear; the
 * view turns them into QString with their exact length. Leading and trailing spaces are part of
 * the texts and must be kept. The %1 and %2 markers are filled with QString::arg, as the view does
 * with the unstored count and with a certificate's origin and fingerprint.
 */
#pragma once

#include <string_view>

// The program's own texts, exactly as the user sees them.
namespace melvaro::texts {

inline constexpr std::string_view kTitleError = "错误";
inline constexpr std::string_view kTitleWarning = "Warning";

// Connection
inline constexpr std::string_view kPortBusy =
    " 这个串行口不存在或被占用,请换一个试试......!       ";
inline constexpr std::string_view kReadOk = "下载设备数据成功";
inline constexpr std::string_view kReadFailedBox = " 应答错误,设备联接失败...!   ";
inline constexpr std::string_view kReadFailed = "应答错误,联接失败...!";
inline constexpr std::string_view kWriteOk = "   上载设备数据成功 ";
inline constexpr std::string_view kWriteBadReplyBox = " 应答错误,联接失败...!   ";
inline constexpr std::string_view kWriteFailed = "上载设备数据失败...!";
inline constexpr std::string_view kLiveOk = "     应答正确";
inline constexpr std::string_view kLiveBadBox = " 应答错误...!   ";
inline constexpr std::string_view kLiveBad = "     应答错误...!";
inline constexpr std::string_view kClosed = "     与设备联接已断开";
inline constexpr std::string_view kCloseFailedBox = " 应答错误,设备断开失败...!   ";
inline constexpr std::string_view kForcedBox = " 强制断开...!   ";
inline constexpr std::string_view kForced = "    强制断开...!   ";
// After a good read; followed by a line that names the parameters (range_report.h).
inline constexpr std::string_view kDeviceOutOfRangeBox =
    "设备中有超出参数范围的数值, 面板无法显示:";

// What the device holds
inline constexpr std::string_view kUnstored = "未保存到设备 (%1)";
inline constexpr std::string_view kUnconfirmed = "未确认 (%1)";
// Filled by the view's AskStoreBeforeLeaving with the unstored count, in a box with Yes, No and
// Cancel.
inline constexpr std::string_view kStoreBeforeLeaving =
    "设备中有 %1 项改动尚未保存, 断开前保存到设备吗?";
// The title of the store-before-leaving box.
inline constexpr std::string_view kTitleProgram = "Melvaro";

// Status strip port field
inline constexpr std::string_view kPortClosedAtStart = " 通讯口状态: 未打开 (脱机)";
inline constexpr std::string_view kPortClosed = "   通讯口状态: 未打开 (脱机)";
inline constexpr std::string_view kPortOpenPrefix = "通讯口状态:  COM";
inline constexpr std::string_view kPortOpenSuffix = " 打开 (联机)";

// A room of a venue, through the venue's service
inline constexpr std::string_view kRoomOpenPrefix = "通讯口状态:  房间 ";
inline constexpr std::string_view kRoomJoinFailedBox = " 无法进入这个房间...!   ";
inline constexpr std::string_view kRoomLostBox = " 与场所服务的联接已断开...!   ";
inline constexpr std::string_view kLoginTitle = "登录到场所服务";
inline constexpr std::string_view kLoginPrompt = "登录到 %1";
inline constexpr std::string_view kLoginUser = "用户名(&U):";
inline constexpr std::string_view kLoginPassword = "密码(&P):";
// %1 is the service's origin and %2 the fingerprint, in that order; the box asks Yes or No.
inline constexpr std::string_view kCertificateBox =
    "场所服务 %1 的证书不被本机信任。\n\nSHA-256 指纹:\n%2\n\n"
    "请与服务器上的指纹核对。相同时才接受: 以后只接受这个证书。接受吗?";
// The title of the certificate box.
inline constexpr std::string_view kTitleCertificate = "证书";

// Parameter files
inline constexpr std::string_view kNoFile = "打开的配置文件:  无.........";
inline constexpr std::string_view kFileOpenFailedBox = "文件打开失败...!";
inline constexpr std::string_view kFileInvalidBox = "无效文件...!";
// Followed by a line that names the parameters (range_report.h).
inline constexpr std::string_view kFileOutOfRangeBox = "文件中有超出参数范围的数值, 文件未装载:";
inline constexpr std::string_view kFileLoadFailed = "     文件装载失败      ";
inline constexpr std::string_view kFileLoaded = "     文件装载成功      ";
inline constexpr std::string_view kFileCreateFailedBox = "文件建立失败...!";
inline constexpr std::string_view kFileSaveFailedBox = "文件保存失败...!";
inline constexpr std::string_view kFileSaveFailed = "     文件保存失败      ";
inline constexpr std::string_view kFileSaved = "     文件保存成功      ";
// Passed through the view's DialogFilter, which turns it into "Parameters File(*.vpz)" for the
// file dialogs.
inline constexpr std::string_view kFileFilter = "Parameters File(*.vpz)|*.vpz||";
inline constexpr std::string_view kFileDefaultExt = "*.vpz";

} // namespace melvaro::texts
