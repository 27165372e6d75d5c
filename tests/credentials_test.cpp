// Login credentials: what is accepted as a credential, the login rule, and
// that the file keeps only hashes and survives damage and failures.
#include "app/credentials.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const std::string kAdmin = "Adm1n-Secret#7";     // 14 characters
const std::string kOperator = "operator-pw-01";  // 14 characters

// Gives each test its own credentials path inside a fresh temporary folder and hands it to the
// code through the environment. The "sub" folder in that path is deliberately not created here:
// SetCredential has to make it, and a test that writes the file directly must create it first.
class CredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place; a string literal could not be
    // passed.
    char tmpl[] = "/tmp/pellix-cred-XXXXXX";
    m_dir = mkdtemp(tmpl);
    m_path = m_dir + "/sub/credentials";
    setenv("PELLIX_CREDENTIALS", m_path.c_str(), 1);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so the variable must not outlive the folder it
    // points into.
    unsetenv("PELLIX_CREDENTIALS");
    fs::remove_all(m_dir);
  }
  // Reads the bytes unchanged, through a symbolic link if m_path is one. A file that cannot be
  // opened gives an empty string, the same as an empty file.
  std::string FileText() const {
    std::ifstream in(m_path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // ASSERT_TRUE needs a void function and returns only from this helper, so the calling test
  // carries on after a failure here. EveryFieldOfEveryLineIsChecked expects the admin line first
  // and the operator line second in the resulting file.
  void SetBoth() {
    std::string error;
    ASSERT_TRUE(SetCredential(CredentialRole::Admin, kAdmin, &error)) << error;
    ASSERT_TRUE(SetCredential(CredentialRole::Operator, kOperator, &error)) << error;
  }

  std::string m_dir;
  std::string m_path;
};

}  // namespace

TEST(CredentialText, AcceptsExactlyFourteenPrintableCharacters) {
  struct Case {
    std::string text;
    bool ok;
  };
  // Length is counted in characters, not bytes: 13 Chinese characters are 39 bytes and still too
  // short. The malformed UTF-8 cases are each exactly 14 bytes, for example 11 letters plus the 3
  // bytes of a surrogate, so a check that merely counted bytes would accept them.
  const Case cases[] = {
      {"abcdefghijklmn", true},
      {"abcdefghijklm", false},
      {"abcdefghijklmno", false},
      {"", false},
      {"一二三四五六七八九十甲乙丙丁", true},  // 14 characters, 42 bytes
      {"一二三四五六七八九十甲乙丙", false},
      {"abcdefghijklm\t", false},
      {"abcdefghijklm\x7f", false},
      {std::string("abcdefghijklm\xc3", 14), false},        // cut-off sequence
      {std::string("abcdefghijkl\xc0\xaf", 14), false},     // overlong '/'
      {std::string("abcdefghijk\xed\xa0\x80", 14), false},  // surrogate
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(IsValidCredential(c.text, &error), c.ok) << c.text;
    // The message must be filled in exactly when the text is refused, and stay empty when it is
    // accepted.
    EXPECT_EQ(error.empty(), c.ok) << c.text;
  }
}

TEST_F(CredentialsTest, LoginNeedsUserAndPasswordEqualToOneCredential) {
  SetBoth();
  std::string upper = kAdmin;
  // Gives "adm1n-Secret#7", which differs from kAdmin only in the case of its first letter.
  upper[0] = 'a';
  struct Case {
    std::string user, password;
    int loggedIn, admin;
  };
  // User and password must both equal the same credential. Pairing the admin text with the
  // operator text fails in either order, although each is valid by itself.
  const Case cases[] = {
      {kAdmin, kAdmin, 1, 1},
      {kOperator, kOperator, 1, 0},
      {kAdmin, kOperator, 0, 0},
      {kOperator, kAdmin, 0, 0},
      {upper, upper, 0, 0},  // letter case matters
      {"anything", kAdmin, 0, 0},
      {"", "", 0, 0},
      {kAdmin + "x", kAdmin + "x", 0, 0},
  };
  for (const Case& c : cases) {
    // 7 is neither of the expected values, so the check below fails unless CheckLogin writes the
    // flag on refusals as well as on successes.
    int isAdmin = 7;
    EXPECT_EQ(CheckLogin(c.user, c.password, &isAdmin), c.loggedIn) << c.user << "/" << c.password;
    EXPECT_EQ(isAdmin, c.admin) << c.user << "/" << c.password;
  }
}

TEST_F(CredentialsTest, FileKeepsOnlyHashesReadableByOwner) {
  SetBoth();
  const std::string text = FileText();
  EXPECT_EQ(text.find(kAdmin), std::string::npos);
  EXPECT_EQ(text.find(kOperator), std::string::npos);
  EXPECT_NE(text.find("admin $argon2id$"), std::string::npos);
  EXPECT_NE(text.find("operator $argon2id$"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(m_path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the permissions: read and
  // write for the owner, nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The same text hashes differently each time: the hashes are salted.
  std::string error;
  ASSERT_TRUE(SetCredential(CredentialRole::Admin, kAdmin, &error)) << error;
  EXPECT_NE(FileText(), text);
}

TEST_F(CredentialsTest, ReplacingOneRoleKeepsTheOther) {
  SetBoth();
  // Also 14 characters, so it passes the length rule and differs from kAdmin only as a credential
  // text.
  const std::string newAdmin = "NewAdminPass14";
  std::string error;
  ASSERT_TRUE(SetCredential(CredentialRole::Admin, newAdmin, &error)) << error;
  int isAdmin = 0;
  EXPECT_EQ(CheckLogin(newAdmin, newAdmin, &isAdmin), 1);
  EXPECT_EQ(isAdmin, 1);
  // The replaced credential must stop working at once; adding the new one beside it would not be
  // enough.
  EXPECT_EQ(CheckLogin(kAdmin, kAdmin, &isAdmin), 0);
  EXPECT_EQ(CheckLogin(kOperator, kOperator, &isAdmin), 1);
  EXPECT_EQ(isAdmin, 0);
}

TEST_F(CredentialsTest, NothingConfiguredLogsNobodyIn) {
  // Starts at 1 so that the refusal has to clear it.
  int isAdmin = 1;
  EXPECT_EQ(CheckLogin(kAdmin, kAdmin, &isAdmin), 0);
  EXPECT_EQ(isAdmin, 0);
  std::string error;
  // A file that does not exist is a normal state: the answer is false with no error. A damaged
  // file also answers false but fills the error, and that is how callers tell the two apart.
  EXPECT_FALSE(HasCredential(CredentialRole::Admin, &error));
  EXPECT_TRUE(error.empty());
}

TEST_F(CredentialsTest, DamagedFileRefusesLoginAndIsNotOverwritten) {
  // No SetCredential has run yet, so the folder is missing, and an ofstream would not create it.
  fs::create_directories(fs::path(m_path).parent_path());
  // In turn: an admin entry that is no hash, an unknown role, the admin role given twice, and 5000
  // bytes without a line end.
  const std::string damaged[] = {
      "admin plaintext-password\n",
      "root $argon2id$v=19$m=65536,t=2,p=1$abc$def\n",
      "admin $argon2id$x\nadmin $argon2id$y\n",
      std::string(5000, 'a'),
  };
  for (const std::string& content : damaged) {
    {
      // The inner block closes the stream, so the content is on disk before CheckLogin reads it.
      std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
      out << content;
    }
    int isAdmin = 1;
    EXPECT_EQ(CheckLogin("plaintext-pass", "plaintext-pass", &isAdmin), 0);
    std::string error;
    EXPECT_FALSE(HasCredential(CredentialRole::Admin, &error));
    EXPECT_FALSE(error.empty());
    // Emptied so that the text found below can only come from SetCredential.
    error.clear();
    EXPECT_FALSE(SetCredential(CredentialRole::Operator, kOperator, &error));
    // 已损坏 means "damaged". Setting the operator must be refused even where the damage is in an
    // admin line, because rewriting the file would lose what it still holds.
    EXPECT_NE(error.find("已损坏"), std::string::npos) << error;
    EXPECT_EQ(FileText(), content);
  }
}

// Damage that leaves something that still looks like a hash is named, not
// taken for a wrong password: every field of every line is checked, and a
// check field finds a hash character changed into another valid one.
TEST_F(CredentialsTest, EveryFieldOfEveryLineIsChecked) {
  SetBoth();
  const std::string good = FileText();
  const size_t lineEnd = good.find('\n');
  const std::string adminLine = good.substr(0, lineEnd);
  // "admin " takes 6 characters and the last space comes before the check field, so the hash lies
  // between them. In "admin HHH CCC" the last space is at 9, which gives a length of 9 - 6 = 3.
  const std::string hash = adminLine.substr(6, adminLine.rfind(' ') - 6);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // offsets used below rely on this layout.
  ASSERT_EQ(0u, hash.rfind("$argon2id$v=19$m=", 0)) << hash;
  // Without a check field there is nothing to mismatch, so the expected message has to come from
  // the checks on the hash itself.
  auto withHash = [&](const std::string& h) {
    return "admin " + h + "\n";  // an old-format line, without the check field
  };
  // Changes the first occurrence only, in its own copy of the text. In good, that means the admin
  // line whenever both lines contain the searched text.
  auto replaced = [&](std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    return text.replace(at, from.size(), to);
  };
  // One base64 character of the hash, changed into another.
  std::string changed = good;
  // The parameters open with the '$' at 20, so a search from 30 starts inside them and finds the
  // '$' before the salt. The next '$' opens the hash, and 5 further is its fifth character.
  const size_t inHash = good.find('$', good.find('$', 30) + 1) + 5;
  // Takes B when the character is already A, so the text always changes and stays valid base64.
  changed[inHash] = changed[inHash] == 'A' ? 'B' : 'A';
  std::string lastChanged = hash;
  // B and C stand for 1 and 2 in base64, so either one sets one of the lowest two bits, which a
  // proper encoding leaves at zero here.
  lastChanged.back() = lastChanged.back() == 'B' ? 'C' : 'B';  // spare bits no longer zero

  const struct {
    const char* what;
    std::string text;
    const char* says;
    bool setRefused = true;  // an empty file holds nothing a new credential could lose
  } cases[] = {
      {"cut short", good.substr(0, good.size() - 10), "第2行：行不完整"},
      {"cut inside the first line", good.substr(0, 40), "第1行：行不完整"},
      {"a hash character changed", changed, "第1行：校验值不符"},
      {"m=abc", replaced(good, "m=", "m=abc,x="), "第1行：参数无效"},
      {"p=4", withHash(replaced(hash, ",p=1", ",p=4")), "参数无效"},
      {"t=02", withHash(replaced(hash, ",t=", ",t=0")), "参数无效"},
      {"a NUL", replaced(good, "operator", std::string("oper\0tor", 8)), "第2行：含有 NUL"},
      {"an empty file", "", "文件是空的", false},
      {"comments only", "# nothing here\n\n", "没有任何凭据"},
      {"argon2i", withHash(replaced(hash, "argon2id", "argon2i")), "算法不是 argon2id"},
      {"scrypt", withHash("$7$C6..../....SodiumChloride$kBGj9fHznVYFQMEn/qDCfrDevf9YDtcDdKvEqHJLV8D"),
       "算法不是 argon2id"},
      {"version 16", withHash(replaced(hash, "v=19", "v=16")), "版本"},
      {"salt too short", withHash(hash.substr(0, hash.rfind('$') - 2) + hash.substr(hash.rfind('$'))),
       "盐"},
      {"hash character not base64", withHash(hash.substr(0, hash.size() - 3) + "!" +
                                             hash.substr(hash.size() - 2)),
       "哈希值"},
      {"hash's spare bits", withHash(lastChanged), "哈希值"},
      {"hash cut", withHash(hash.substr(0, hash.size() - 4)), "哈希值"},
      {"no hash", "admin\n", "没有口令哈希"},
      {"a field too many", replaced(good, "\n", " extra\n"), "多余的内容"},
      {"an unknown role", "root " + hash + "\n", "角色"},
  };
  for (const auto& c : cases) {
    {
      std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
      out << c.text;
    }
    std::string problem;
    int isAdmin = 1;
    // kAdmin is the right credential throughout. It is refused even where only the operator line
    // is damaged, as in "cut short" and "a NUL": one bad line makes the whole file unusable.
    EXPECT_EQ(0, CheckLogin(kAdmin, kAdmin, &isAdmin, &problem)) << c.what;
    EXPECT_EQ(0, isAdmin) << c.what;
    EXPECT_NE(std::string::npos, problem.find("已损坏")) << c.what << ": " << problem;
    EXPECT_NE(std::string::npos, problem.find(c.says)) << c.what << ": " << problem;
    EXPECT_NE(std::string::npos, problem.find(m_path)) << c.what << ": " << problem;
    if (!c.setRefused) continue;
    std::string error;
    EXPECT_FALSE(SetCredential(CredentialRole::Operator, kOperator, &error)) << c.what;
    EXPECT_EQ(c.text, FileText()) << c.what;
  }

  // Lines of an earlier version, without the check field, still log in.
  {
    std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
    out << withHash(hash);
  }
  std::string problem;
  int isAdmin = 0;
  EXPECT_EQ(1, CheckLogin(kAdmin, kAdmin, &isAdmin, &problem)) << problem;
  EXPECT_EQ(1, isAdmin);
}

// A credentials path that is a symbolic link stays one: the file it points
// to gets the credentials. A link that points nowhere is refused and left.
TEST_F(CredentialsTest, ASymbolicLinkStaysALink) {
  const std::string real = m_dir + "/elsewhere/real-credentials";
  fs::create_directories(m_dir + "/elsewhere");
  fs::create_directories(fs::path(m_path).parent_path());
  // The target does not exist yet, so the link points nowhere for the first attempt.
  fs::create_symlink(real, m_path);
  std::string error;
  EXPECT_FALSE(SetCredential(CredentialRole::Admin, kAdmin, &error));
  EXPECT_NE(std::string::npos, error.find("符号链接")) << error;
  EXPECT_TRUE(fs::is_symlink(m_path));
  EXPECT_FALSE(fs::exists(real));

  // Once the file is there, it gets the credentials and the link stays.
  { std::ofstream(real) << ""; }
  // Under a umask such as 002 the new file would be writable by its group, and SetCredential
  // refuses such a file.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  SetBoth();
  EXPECT_TRUE(fs::is_symlink(m_path));
  EXPECT_NE(std::string::npos, FileText().find("operator $argon2id$"));
  struct stat st {};
  ASSERT_EQ(0, stat(real.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  int isAdmin = 0;
  EXPECT_EQ(1, CheckLogin(kAdmin, kAdmin, &isAdmin));
  EXPECT_EQ(1, isAdmin);
  // The one entry is the link itself. The target is kept in another folder so that it does not
  // count here.
  EXPECT_EQ(1u, std::distance(fs::directory_iterator(fs::path(m_path).parent_path()),
                              fs::directory_iterator()))
      << "no temporary file beside the link";
}

// A file that cannot be used says so through the login, instead of passing
// for a wrong credential; one that another user could have written is
// refused even when it holds good hashes.
TEST_F(CredentialsTest, UnusableFileIsReportedAtLogin) {
  SetBoth();
  int isAdmin = 1;
  // Starts non-empty so that a successful login has to clear it.
  std::string problem = "x";
  EXPECT_EQ(CheckLogin(kAdmin, kAdmin, &isAdmin, &problem), 1);
  EXPECT_TRUE(problem.empty());
  EXPECT_EQ(CheckLogin("wrong-password", "wrong-password", &isAdmin, &problem), 0);
  EXPECT_TRUE(problem.empty()) << problem;  // an ordinary failed login

  struct Case {
    const char* what;
    mode_t mode;
    uid_t owner;  // (uid_t)-1: the user running the tests
    const char* says;
  };
  // Each case spoils one thing: 0620 lets the group write, 0602 lets others write, and the last
  // keeps mode 0600 but changes the owner.
  const Case cases[] = {
      {"group-writable", 0620, uid_t(-1), "其他用户修改"},
      {"writable by all", 0602, uid_t(-1), "其他用户修改"},
      {"another user's", 0600, 65534, "属于其他用户"},
  };
  for (const Case& c : cases) {
    if (c.owner != uid_t(-1) && geteuid() != 0) continue;  // only root can give files away
    ASSERT_EQ(chmod(m_path.c_str(), c.mode), 0);
    if (c.owner != uid_t(-1)) ASSERT_EQ(chown(m_path.c_str(), c.owner, gid_t(-1)), 0);
    isAdmin = 1;
    EXPECT_EQ(CheckLogin(kAdmin, kAdmin, &isAdmin, &problem), 0) << c.what;
    EXPECT_EQ(isAdmin, 0) << c.what;
    EXPECT_NE(problem.find(c.says), std::string::npos) << c.what << ": " << problem;
    EXPECT_NE(problem.find(m_path), std::string::npos) << c.what << ": " << problem;
    std::string error;
    EXPECT_FALSE(SetCredential(CredentialRole::Operator, kOperator, &error)) << c.what;
    // Puts owner and mode back, so the next case starts from a usable file and fails for its own
    // reason alone.
    ASSERT_EQ(chown(m_path.c_str(), geteuid(), gid_t(-1)), 0);
    ASSERT_EQ(chmod(m_path.c_str(), 0600), 0);
  }

  {
    // Truncating keeps the mode at 0600, so the repeated admin role is what gets reported, not the
    // permissions.
    std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
    out << "admin $argon2id$x\nadmin $argon2id$y\n";
  }
  EXPECT_EQ(CheckLogin(kAdmin, kAdmin, &isAdmin, &problem), 0);
  EXPECT_NE(problem.find("已损坏"), std::string::npos) << problem;
  // The file has to go first, since a directory cannot be created over it.
  fs::remove(m_path);
  fs::create_directory(m_path);
  EXPECT_EQ(CheckLogin(kAdmin, kAdmin, &isAdmin, &problem), 0);
  EXPECT_FALSE(problem.empty());
}

TEST_F(CredentialsTest, UnwritableFolderIsReported) {
  // A plain file where the folder should be: no user, not even root, can
  // create the credentials file below it.
  std::ofstream(m_dir + "/sub") << "x";
  std::string error;
  EXPECT_FALSE(SetCredential(CredentialRole::Admin, kAdmin, &error));
  EXPECT_FALSE(error.empty());
  // A path below a plain file counts as not found, so this returns false and does not throw.
  EXPECT_FALSE(fs::exists(m_path));
}

TEST(CredentialsPathTest, SettingsFolderUnlessItsOwnVariableSays) {
  const char* own = std::getenv("PELLIX_CREDENTIALS");
  // Copied because the setenv and unsetenv calls below may invalidate what getenv returned.
  // Afterwards the pointer is only tested for null, which keeps a variable that was set but empty
  // apart from one that was not set.
  const std::string savedOwn = own ? own : "";
  const char* cfg = std::getenv("PELLIX_CONFIG_DIR");
  const std::string savedCfg = cfg ? cfg : "";
  setenv("PELLIX_CONFIG_DIR", "/srv/pellix", 1);
  unsetenv("PELLIX_CREDENTIALS");
  EXPECT_EQ(CredentialsPath(), "/srv/pellix/credentials");
  setenv("PELLIX_CREDENTIALS", "/tmp/own-credentials", 1);
  EXPECT_EQ(CredentialsPath(), "/tmp/own-credentials");
  // This test does not use the fixture, so it restores both variables itself. The checks above are
  // EXPECT, which do not return early, so these lines are reached even after a failure.
  own ? setenv("PELLIX_CREDENTIALS", savedOwn.c_str(), 1) : unsetenv("PELLIX_CREDENTIALS");
  cfg ? setenv("PELLIX_CONFIG_DIR", savedCfg.c_str(), 1) : unsetenv("PELLIX_CONFIG_DIR");
}
