/*
 * Maps an errno value to UTF-8 text with a plain switch, where a full disk and an exhausted quota
 * share one wording.
 */
#include "platform/error_text.h"

#include <cerrno>
#include <cstring>

std::string ErrorText(int error) {
  switch (error) {
    case ENOENT:
      return "文件或文件夹不存在";
    case ENOTDIR:
      return "路径中有一项不是文件夹";
    case EACCES:
    case EPERM:
      return "没有权限";
    case ENOSPC:
    case EDQUOT:
      return "磁盘空间不足";
    case EROFS:
      return "只读文件系统";
    case EFBIG:
      return "文件过大";
    case EISDIR:
      return "这是一个文件夹";
    default:
      return std::strerror(error);
  }
}
