#pragma once
// The two login credentials of an installation: the administrator's and the
// operator's. Each is one text of 14 characters that is typed as both the
// user name and the password.
//
// Only salted password hashes are kept (Argon2id through libsodium), one
// line per role in a small text file readable by its owner alone (a file
// that others may write is refused):
//   admin $argon2id$v=19$m=...
//   operator $argon2id$v=19$m=...
// The file is $PELLIX_CREDENTIALS when set, else
// $XDG_CONFIG_HOME/pellix/credentials (~/.config/pellix/credentials).
//
// Plain C++: the desktop program's login dialog and the command-line tool
// both use these functions. Nothing here prints or logs a credential.
#include <string>

enum class CredentialRole { Admin, Operator };

constexpr int CREDENTIAL_LENGTH = 14;  // characters (UTF-8 code points)

// Path of the credentials file.
std::string CredentialsPath();

// "admin" / "operator" to a role; false for any other word.
bool ParseCredentialRole(const std::string& word, CredentialRole* role);
const char* CredentialRoleName(CredentialRole role);

// Checks that `text` is a usable credential: valid UTF-8, exactly 14
// characters, no control characters. On failure `error` says why, in
// Chinese, as the end of a sentence the caller begins ("凭据未保存: ...").
bool IsValidCredential(const std::string& text, std::string* error);

// Hashes `text` and stores it as the credential of `role`, keeping the other
// role's line. The file is replaced atomically with mode 0600. Returns false
// with a reason in `error` (invalid text, unwritable folder, full disk, a
// damaged existing file).
bool SetCredential(CredentialRole role, const std::string& text, std::string* error);

// Whether a credential is configured for `role`. A damaged file counts as
// none and sets `error`.
bool HasCredential(CredentialRole role, std::string* error = nullptr);

// The login rule: user name and password must both equal a credential.
// Returns 1 when they equal the administrator's (*isAdmin = 1) or the
// operator's (*isAdmin = 0) credential, else 0 (*isAdmin = 0). A missing
// file logs nobody in. A file that cannot be used (unreadable, damaged, or
// one that another user could have written, which is refused the way ssh
// refuses such keys) logs nobody in either and says why in `problem`
// (UTF-8; empty after an ordinary wrong credential). Comparisons take the
// same time whatever the texts share, and the texts are never stored.
int CheckLogin(const std::string& user, const std::string& password, int* isAdmin,
               std::string* problem = nullptr);
