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

class CredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pellix-cred-XXXXXX";
    m_dir = mkdtemp(tmpl);
    m_path = m_dir + "/sub/credentials";
    setenv("PELLIX_CREDENTIALS", m_path.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("PELLIX_CREDENTIALS");
    fs::remove_all(m_dir);
  }
  std::string FileText() const {
    std::ifstream in(m_path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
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
    EXPECT_EQ(error.empty(), c.ok) << c.text;
  }
}

TEST_F(CredentialsTest, LoginNeedsUserAndPasswordEqualToOneCredential) {
  SetBoth();
  std::string upper = kAdmin;
  upper[0] = 'a';
  struct Case {
    std::string user, password;
    int loggedIn, admin;
  };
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
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The same text hashes differently each time: the hashes are salted.
  std::string error;
  ASSERT_TRUE(SetCredential(CredentialRole::Admin, kAdmin, &error)) << error;
  EXPECT_NE(FileText(), text);
}

TEST_F(CredentialsTest, ReplacingOneRoleKeepsTheOther) {
  SetBoth();
  const std::string newAdmin = "NewAdminPass14";
  std::string error;
  ASSERT_TRUE(SetCredential(CredentialRole::Admin, newAdmin, &error)) << error;
  int isAdmin = 0;
  EXPECT_EQ(CheckLogin(newAdmin, newAdmin, &isAdmin), 1);
  EXPECT_EQ(isAdmin, 1);
  EXPECT_EQ(CheckLogin(kAdmin, kAdmin, &isAdmin), 0);
  EXPECT_EQ(CheckLogin(kOperator, kOperator, &isAdmin), 1);
  EXPECT_EQ(isAdmin, 0);
}

TEST_F(CredentialsTest, NothingConfiguredLogsNobodyIn) {
  int isAdmin = 1;
  EXPECT_EQ(CheckLogin(kAdmin, kAdmin, &isAdmin), 0);
  EXPECT_EQ(isAdmin, 0);
  std::string error;
  EXPECT_FALSE(HasCredential(CredentialRole::Admin, &error));
  EXPECT_TRUE(error.empty());
}

TEST_F(CredentialsTest, DamagedFileRefusesLoginAndIsNotOverwritten) {
  fs::create_directories(fs::path(m_path).parent_path());
  const std::string damaged[] = {
      "admin plaintext-password\n",
      "root $argon2id$v=19$m=65536,t=2,p=1$abc$def\n",
      "admin $argon2id$x\nadmin $argon2id$y\n",
      std::string(5000, 'a'),
  };
  for (const std::string& content : damaged) {
    {
      std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
      out << content;
    }
    int isAdmin = 1;
    EXPECT_EQ(CheckLogin("plaintext-pass", "plaintext-pass", &isAdmin), 0);
    std::string error;
    EXPECT_FALSE(HasCredential(CredentialRole::Admin, &error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(SetCredential(CredentialRole::Operator, kOperator, &error));
    EXPECT_NE(error.find("已损坏"), std::string::npos) << error;
    EXPECT_EQ(FileText(), content);
  }
}

// A file that cannot be used says so through the login, instead of passing
// for a wrong credential; one that another user could have written is
// refused even when it holds good hashes.
TEST_F(CredentialsTest, UnusableFileIsReportedAtLogin) {
  SetBoth();
  int isAdmin = 1;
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
    ASSERT_EQ(chown(m_path.c_str(), geteuid(), gid_t(-1)), 0);
    ASSERT_EQ(chmod(m_path.c_str(), 0600), 0);
  }

  {
    std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
    out << "admin $argon2id$x\nadmin $argon2id$y\n";
  }
  EXPECT_EQ(CheckLogin(kAdmin, kAdmin, &isAdmin, &problem), 0);
  EXPECT_NE(problem.find("已损坏"), std::string::npos) << problem;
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
  EXPECT_FALSE(fs::exists(m_path));
}

TEST(CredentialsPathTest, SettingsFolderUnlessItsOwnVariableSays) {
  const char* own = std::getenv("PELLIX_CREDENTIALS");
  const std::string savedOwn = own ? own : "";
  const char* cfg = std::getenv("PELLIX_CONFIG_DIR");
  const std::string savedCfg = cfg ? cfg : "";
  setenv("PELLIX_CONFIG_DIR", "/srv/pellix", 1);
  unsetenv("PELLIX_CREDENTIALS");
  EXPECT_EQ(CredentialsPath(), "/srv/pellix/credentials");
  setenv("PELLIX_CREDENTIALS", "/tmp/own-credentials", 1);
  EXPECT_EQ(CredentialsPath(), "/tmp/own-credentials");
  own ? setenv("PELLIX_CREDENTIALS", savedOwn.c_str(), 1) : unsetenv("PELLIX_CREDENTIALS");
  cfg ? setenv("PELLIX_CONFIG_DIR", savedCfg.c_str(), 1) : unsetenv("PELLIX_CONFIG_DIR");
}
