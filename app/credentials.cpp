#include "app/credentials.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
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

bool IsBase64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  return c == '+' ? 62 : 63;
}

// Whether `text` is the unpadded base64 form of exactly `bytes` bytes: its
// length, its alphabet and the unused low bits of its last character.
bool IsBase64Of(std::string_view text, size_t bytes) {
  if (text.size() != (bytes * 8 + 5) / 6) return false;
  for (char c : text)
    if (!IsBase64(c)) return false;
  const int spareBits = int(text.size() * 6 - bytes * 8);
  return (Base64Value(text.back()) & ((1 << spareBits) - 1)) == 0;
}

// A decimal number without sign or leading zero within [low, high].
bool ReadNumber(std::string_view text, unsigned long long low, unsigned long long high) {
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return false;
  unsigned long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    if (v > (~0ULL - 9) / 10) return false;
    v = v * 10 + unsigned(c - '0');
  }
  return v >= low && v <= high;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos
                                                                   : at - from));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

// Why `hash` is not a hash as SetCredential stores it ("" when it is one):
// $argon2id$v=19$m=<KiB>,t=<passes>,p=1$<16-byte salt>$<32-byte hash>, the
// binary parts in unpadded base64.
std::string HashProblem(std::string_view hash) {
  const std::vector<std::string_view> f = Split(hash, '$');
  if (f.size() < 2 || !f[0].empty()) return "不是口令哈希";
  if (f[1] != "argon2id") return "算法不是 argon2id";
  if (f.size() < 6) return "哈希不完整";
  if (f.size() > 6) return "哈希的段数不对";
  if (f[2] != "v=19") return "算法版本不是 19";
  const std::vector<std::string_view> p = Split(f[3], ',');
  constexpr unsigned long long kMemoryMin = crypto_pwhash_argon2id_MEMLIMIT_MIN / 1024;
  constexpr unsigned long long kMemoryMax = 0xFFFFFFFFULL;
  if (p.size() != 3 || p[0].substr(0, 2) != "m=" || p[1].substr(0, 2) != "t=" ||
      p[2].substr(0, 2) != "p=" || !ReadNumber(p[0].substr(2), kMemoryMin, kMemoryMax) ||
      !ReadNumber(p[1].substr(2), crypto_pwhash_argon2id_OPSLIMIT_MIN, 0xFFFFFFFFULL) ||
      p[2] != "p=1")
    return "参数无效（应为 m=数字,t=数字,p=1）";
  if (!IsBase64Of(f[4], crypto_pwhash_argon2id_SALTBYTES)) return "盐的长度或字符不对";
  if (!IsBase64Of(f[5], 32)) return "哈希值的长度或字符不对";
  return {};
}

// The check field of a line: 16 hex digits of a 64-bit BLAKE2b of
// "<role> <hash>", so that a hash character changed into another valid one
// is found too.
std::string LineCheck(std::string_view roleAndHash) {
  unsigned char digest[8];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(roleAndHash.data()),
                     roleAndHash.size(), nullptr, 0);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Reads the stored hashes. A missing file is no error (nothing configured);
// nor is an empty one when `emptyIsNothing` (a new credential loses
// nothing by replacing it), while a login is told that it is damaged.
bool LoadHashes(StoredHashes* out, std::string* error, bool emptyIsNothing = false) {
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

  if (!SodiumReady()) {
    *error = "无法初始化密码库";
    return false;
  }
  // Every line as SetCredential writes it: "<role> <hash> <check>\n" (the
  // check field is missing in files of earlier versions). Blank lines and
  // lines starting with '#' are allowed.
  auto damaged = [&](int lineNo, const std::string& what) {
    *error = Damaged(path, lineNo > 0 ? "第" + std::to_string(lineNo) + "行：" + what : what);
    return false;
  };
  if (text.empty()) return emptyIsNothing || damaged(0, "文件是空的");
  if (text.find('\0') != std::string::npos) {
    const int lineNo = 1 + int(std::count(text.begin(), text.begin() + std::ptrdiff_t(text.find('\0')), '\n'));
    return damaged(lineNo, "含有 NUL 字符");
  }
  size_t pos = 0;
  int lineNo = 0;
  int roles = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    ++lineNo;
    if (end == std::string::npos) return damaged(lineNo, "行不完整（文件被截断）");
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string_view> f = Split(line, ' ');
    CredentialRole role;
    if (!ParseCredentialRole(std::string(f[0]), &role)) return damaged(lineNo, "角色不是 admin 或 operator");
    if (f.size() < 2 || f[1].empty()) return damaged(lineNo, "没有口令哈希");
    if (f.size() > 3) return damaged(lineNo, "多余的内容");
    if (std::string problem = HashProblem(f[1]); !problem.empty()) return damaged(lineNo, problem);
    if (f.size() == 3) {
      const std::string_view roleAndHash(line.data(), f[0].size() + 1 + f[1].size());
      if (f[2] != LineCheck(roleAndHash)) return damaged(lineNo, "校验值不符（内容被改动过）");
    }
    std::string& slot = role == CredentialRole::Admin ? out->admin : out->operatorHash;
    if (!slot.empty()) return damaged(lineNo, "同一角色出现两次");
    slot = std::string(f[1]);
    ++roles;
  }
  if (roles == 0) return damaged(0, "没有任何凭据");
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
  std::string path = CredentialsPath();
  // A symbolic link stays a link: the file it points to gets the new
  // content. One that points nowhere is refused rather than replaced.
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char* target = ::realpath(path.c_str(), nullptr);
    if (!target) {
      *error = "登录凭据文件是符号链接，但它指向的文件不存在，未写入：" + path + "（" +
               ErrorText(errno) + "）";
      return false;
    }
    path = target;
    ::free(target);
  }
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && !MakeFolders(path.substr(0, slash), error)) return false;

  std::string text;
  const std::pair<const char*, const std::string*> lines[] = {{"admin", &h.admin},
                                                              {"operator", &h.operatorHash}};
  for (const auto& [role, hash] : lines) {
    if (hash->empty()) continue;
    const std::string roleAndHash = std::string(role) + " " + *hash;
    text += roleAndHash + " " + LineCheck(roleAndHash) + "\n";
  }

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
  if (!LoadHashes(&hashes, error, true)) return false;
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
