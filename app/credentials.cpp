#include "app/credentials.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/config_dir.h"
#include "platform/error_text.h"

namespace {

// A credentials file holds two lines of at most ~130 bytes; anything much
// larger is not ours.
constexpr size_t MAX_FILE_SIZE = 4096;

struct StoredHashes {
  std::string admin;
  std::string operatorHash;
};

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// "<what>：<path>（<reason>）" with the reason of errno.
std::string ErrnoText(const char* what, const std::string& path) {
  return std::string(what) + "：" + path + "（" + ErrorText(errno) + "）";
}

std::string Damaged(const std::string& path, const std::string& detail) {
  return "登录凭据文件已损坏（" + detail + "）：" + path;
}

bool MakeFolders(const std::string& folder, std::string* error) {
  if (folder.empty()) return true;
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *error = "不是文件夹：" + folder;
    return false;
  }
  size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash), error))
    return false;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = ErrnoText("无法创建文件夹", folder);
    return false;
  }
  return true;
}

bool LooksLikeHash(const std::string& h) {
  return h.size() < crypto_pwhash_STRBYTES && h.rfind("$argon2", 0) == 0 &&
         h.find_first_of(" \t\r\n") == std::string::npos;
}

// Reads the stored hashes. A missing file is no error (nothing configured).
bool LoadHashes(StoredHashes* out, std::string* error) {
  *out = StoredHashes{};
  const std::string path = CredentialsPath();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    *error = ErrnoText("无法读取登录凭据文件", path);
    return false;
  }
  // As ssh does with keys: a file that another user could have written is
  // not trusted, since it decides who logs in as administrator.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *error = Damaged(path, "不是普通文件");
    return false;
  }
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    ::close(fd);
    *error = "登录凭据文件属于其他用户，拒绝使用：" + path;
    return false;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    ::close(fd);
    *error =
        "登录凭据文件可被其他用户修改，拒绝使用：" + path + "（请执行 chmod 600 " + path + "）";
    return false;
  }
  std::string text;
  char buf[1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = ErrnoText("无法读取登录凭据文件", path);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buf, size_t(n));
    if (text.size() > MAX_FILE_SIZE) {
      ::close(fd);
      *error = Damaged(path, "文件过大");
      return false;
    }
  }
  ::close(fd);

  size_t pos = 0;
  int lineNo = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t space = line.find(' ');
    CredentialRole role;
    std::string hash = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (space == std::string::npos || !ParseCredentialRole(line.substr(0, space), &role) ||
        !LooksLikeHash(hash)) {
      *error = Damaged(path, "第" + std::to_string(lineNo) + "行");
      return false;
    }
    std::string& slot = role == CredentialRole::Admin ? out->admin : out->operatorHash;
    if (!slot.empty()) {
      *error = Damaged(path, "同一角色出现两次");
      return false;
    }
    slot = hash;
  }
  return true;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

bool StoreHashes(const StoredHashes& h, std::string* error) {
  const std::string path = CredentialsPath();
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && !MakeFolders(path.substr(0, slash), error)) return false;

  std::string text;
  if (!h.admin.empty()) text += "admin " + h.admin + "\n";
  if (!h.operatorHash.empty()) text += "operator " + h.operatorHash + "\n";

  std::vector<char> tmp(path.begin(), path.end());
  const char suffix[] = ".XXXXXX";
  tmp.insert(tmp.end(), suffix, suffix + sizeof suffix);  // keeps the terminating 0
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    *error = ErrnoText("无法写入", path);
    return false;
  }
  const std::string tmpPath(tmp.data());
  bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmpPath.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    *error = ErrnoText("无法写入", path);
    ::unlink(tmpPath.c_str());
    return false;
  }
  return true;
}

// Decodes one UTF-8 sequence; -1 when malformed.
long NextCodePoint(const std::string& s, size_t* i) {
  unsigned char c = static_cast<unsigned char>(s[*i]);
  int extra;
  long cp;
  if (c < 0x80) {
    extra = 0;
    cp = c;
  } else if ((c & 0xE0) == 0xC0) {
    extra = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    cp = c & 0x07;
  } else {
    return -1;
  }
  if (*i + size_t(extra) >= s.size()) return -1;  // sequence cut short
  for (int k = 1; k <= extra; ++k) {
    unsigned char d = static_cast<unsigned char>(s[*i + size_t(k)]);
    if ((d & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (d & 0x3F);
  }
  static const long minimum[] = {0, 0x80, 0x800, 0x10000};
  if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  *i += size_t(extra) + 1;
  return cp;
}

bool Verify(const std::string& hash, const std::string& text) {
  if (hash.empty()) return false;
  return crypto_pwhash_str_verify(hash.c_str(), text.data(), text.size()) == 0;
}

}  // namespace

std::string CredentialsPath() {
  if (const char* p = std::getenv("PELLIX_CREDENTIALS"); p && *p) return p;
  return ConfigDir() + "/credentials";
}

bool ParseCredentialRole(const std::string& word, CredentialRole* role) {
  if (word == "admin") {
    *role = CredentialRole::Admin;
    return true;
  }
  if (word == "operator") {
    *role = CredentialRole::Operator;
    return true;
  }
  return false;
}

const char* CredentialRoleName(CredentialRole role) {
  return role == CredentialRole::Admin ? "admin" : "operator";
}

bool IsValidCredential(const std::string& text, std::string* error) {
  int count = 0;
  for (size_t i = 0; i < text.size();) {
    long cp = NextCodePoint(text, &i);
    if (cp < 0) {
      *error = "不是有效的 UTF-8 文本";
      return false;
    }
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
      *error = "含有控制字符";
      return false;
    }
    ++count;
  }
  if (count != CREDENTIAL_LENGTH) {
    *error = "必须正好是 " + std::to_string(CREDENTIAL_LENGTH) + " 个字符（现在是 " +
             std::to_string(count) + " 个）";
    return false;
  }
  return true;
}

bool SetCredential(CredentialRole role, const std::string& text, std::string* error) {
  if (!IsValidCredential(text, error)) return false;
  if (!SodiumReady()) {
    *error = "无法初始化加密库";
    return false;
  }
  StoredHashes hashes;
  if (!LoadHashes(&hashes, error)) return false;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, text.data(), text.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    *error = "内存不足，无法计算凭据的散列值";
    return false;
  }
  (role == CredentialRole::Admin ? hashes.admin : hashes.operatorHash) = out;
  sodium_memzero(out, sizeof out);
  return StoreHashes(hashes, error);
}

bool HasCredential(CredentialRole role, std::string* error) {
  StoredHashes hashes;
  std::string ignored;
  if (!LoadHashes(&hashes, error ? error : &ignored)) return false;
  return !(role == CredentialRole::Admin ? hashes.admin : hashes.operatorHash).empty();
}

int CheckLogin(const std::string& user, const std::string& password, int* isAdmin,
               std::string* problem) {
  *isAdmin = 0;
  if (problem) problem->clear();
  // A file that cannot be used is reported whatever was typed: it is no
  // mistyped credential.
  StoredHashes hashes;
  std::string error;
  if (!LoadHashes(&hashes, &error)) {
    if (problem) *problem = error;
    return 0;
  }
  // Both texts must equal the same credential, so they must equal each other;
  // that comparison runs in constant time for texts of one length.
  if (user.size() != password.size() || user.empty() ||
      sodium_memcmp(user.data(), password.data(), user.size()) != 0)
    return 0;
  if (!SodiumReady()) return 0;
  if (Verify(hashes.admin, password)) {
    *isAdmin = 1;
    return 1;
  }
  if (Verify(hashes.operatorHash, password)) return 1;
  return 0;
}
