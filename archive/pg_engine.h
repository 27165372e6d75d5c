#pragma once
// The record archive on a PostgreSQL server, shared by every computer of a
// site, through libpq. The archive setting names it instead of a file: a
// connection URI (postgresql://HOST/DB, postgres://...) or libpq's key/value
// form (host=... dbname=...). Passwords come from where libpq finds them
// (~/.pgpass, the service file, PGPASSWORD), never from the setting: a
// setting that carries one is refused, and nothing the program says shows it.
//
// Every writing transaction takes one transaction-level advisory lock
// before it reads anything, so writers on all computers append to the one
// event chain in turn; a wait longer than SqliteBusyWaitMs() is Busy.
// Texts compare byte by byte (collation "C"), as in SQLite, so lists come
// in the same order on both engines.
#include <memory>
#include <string>

#include "archive/engine.h"

// True when `location` names a server rather than a file.
bool IsServerLocation(const std::string& location);

// `location` with any password replaced by "***" (for messages).
std::string MaskedLocation(const std::string& location);

// True when `location` carries a password of its own.
bool LocationHasPassword(const std::string& location);

// Connects to the archive on the server. Null on failure, `result` says why
// (CannotOpen for a server that cannot be reached or refuses the login).
std::unique_ptr<ArchiveEngine> OpenPgEngine(const std::string& location, DbResult* result);

// The roles of a server archive: the owner of its tables (no login) and the
// role the program logs in as.
struct ServerRoles {
  std::string owner = "pellix_owner";
  std::string program = "pellix";
};
// False (and `why`) for a role name that is not a plain lower-case name.
bool ValidRoleName(const std::string& name, std::string* why);

// The SQL that makes a new database ready for the archive: the two roles,
// the schema (made by the owner, the same steps the program takes on a new
// archive), and the grants: the program's role may read and add events but
// never change or remove one.
std::string ServerSetupSql(const ServerRoles& roles);

// Runs the same on the server `ownerLocation` names (a connection of a role
// that may create roles and tables there). An archive already there is
// brought up to date, and the grants are given again.
DbResult ApplyServerSetup(const std::string& ownerLocation, const ServerRoles& roles);
