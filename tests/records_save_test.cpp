// Saves and exports that must keep the user's data: a full disk, a file
// written in place (a folder that takes no new files, other hard links, a
// group the user is not in), and the downloads' names, which never replace
// a file and never leave their folder.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <utility>

#include "platform/error_text.h"
#include "records/data_list.h"
#include "records/export.h"
#include "records/record_file.h"
#include "records/record_texts.h"
#include "records_fixture.h"

namespace {

// ---- a small file system of its own -------------------------------------------

// What a check in the child process found wrong, one line each.
struct ChildChecks {
  std::string failures;
  void Check(bool ok, const std::string& what) {
    if (!ok) failures += what + "\n";
  }
};

// Runs `prepare` as root and then `work` as the user nobody (no groups but
// its own) in a child process with a mount namespace of its own, in which a
// tmpfs of `kib` KiB is mounted at `dir`: a disk that really fills up, gone
// with the child. Returns the failures the child found; sets `skipped` when
// no such file system can be made here (not root, no mount namespaces).
std::string OnSmallDisk(const std::string& dir, int kib, bool* skipped,
                        const std::function<void(ChildChecks&)>& prepare,
                        const std::function<void(ChildChecks&)>& work) {
  *skipped = false;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    ChildChecks checks;
    const std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
    const passwd* nobody = getpwnam("nobody");
    if (!nobody || unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("pellix-test", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      checks.failures = "SKIP " + std::string(std::strerror(errno));
    } else {
      // Whatever happens, the child ends here and never runs other tests.
      try {
        prepare(checks);
        if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
            setuid(nobody->pw_uid) != 0) {
          checks.failures += "cannot become nobody\n";
        } else {
          work(checks);
        }
      } catch (const std::exception& e) {
        checks.failures += std::string("exception: ") + e.what() + "\n";
      } catch (...) {
        checks.failures += "exception\n";
      }
    }
    (void)!write(pipeFds[1], checks.failures.data(), checks.failures.size());
    _exit(0);
  }
  close(pipeFds[1]);
  std::string said;
  char buf[512];
  ssize_t n;
  while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) said.append(buf, size_t(n));
  close(pipeFds[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return "the child process did not end normally\n" + said;
  if (said.rfind("SKIP", 0) == 0) {
    *skipped = true;
    return said;
  }
  return said;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

uid_t Nobody() { return getpwnam("nobody")->pw_uid; }
gid_t NobodyGroup() { return getpwnam("nobody")->pw_gid; }

// Fills the file system of `path` up to `freeKib` KiB with a file of its own.
void Fill(const std::string& path, long long freeKib, ChildChecks& checks) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  checks.Check(fd >= 0, "filler " + path);
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) == ssize_t(block.size())) {
  }
  ::close(fd);
  // Give back what is to stay free.
  const off_t size = StatOf(path).st_size;
  checks.Check(::truncate(path.c_str(), std::max<off_t>(0, size - freeKib * 1024)) == 0,
               "truncate filler");
}

// A full disk: a record file and a CSV export written in place (their
// folder takes no new files) are refused before a byte of them changes, and
// say so; the old file still opens with what it held. With room again the
// same saves go through, into the same file.
TEST(SaveOnAFullDisk, InPlaceSavesKeepTheOldContent) {
  if (geteuid() != 0) GTEST_SKIP() << "a small file system needs root";
  ScratchDir scratch;
  ASSERT_EQ(0, ::chmod(scratch.path().c_str(), 0755));  // nobody passes through
  const std::string disk = scratch / "disk";
  ASSERT_EQ(0, ::mkdir(disk.c_str(), 0755));
  const std::string locked = disk + "/locked";
  const std::string mine = locked + "/mine.Pellixx";
  const std::string csv = locked + "/mine.csv";
  const std::string room = disk + "/room";
  const CTalvoDoc old = SampleDoc(1, 1000);
  const std::string oldBytes = StoreDocument(old, RecordLayout::Pellixx);
  const std::string oldCsv = "old,csv\r\n";
  CTalvoDoc bigger = SampleDoc(8, 2000);
  const std::string newBytes = StoreDocument(bigger, RecordLayout::Pellixx);
  ASSERT_GT(newBytes.size(), oldBytes.size() + 64 * 1024);

  bool skipped = false;
  const std::string failures = OnSmallDisk(
      disk, 512, &skipped,
      [&](ChildChecks& c) {
        // A folder of root's that nobody can add to, a file of nobody's in
        // it, and a filler nobody may remove later.
        c.Check(::mkdir(locked.c_str(), 0755) == 0, "mkdir locked");
        c.Check(::mkdir(room.c_str(), 0755) == 0 && ::chown(room.c_str(), Nobody(), 0) == 0,
                "room");
        WriteFile(mine, oldBytes);
        WriteFile(csv, oldCsv);
        c.Check(::chown(mine.c_str(), Nobody(), NobodyGroup()) == 0, "chown mine");
        c.Check(::chown(csv.c_str(), Nobody(), NobodyGroup()) == 0, "chown csv");
        Fill(room + "/filler", 32, c);
        c.Check(::chown((room + "/filler").c_str(), Nobody(), 0) == 0, "chown filler");
      },
      [&](ChildChecks& c) {
        const ino_t inode = StatOf(mine).st_ino;
        FileResult r = SaveDocument(bigger, mine);
        c.Check(r.status == FileStatus::WriteFailed, "full disk: save refused: " + r.message);
        c.Check(r.message.find(ErrorText(ENOSPC)) != std::string::npos, "says: " + r.message);
        c.Check(r.message.find(txt::kFileKeptAsItWas) != std::string::npos, "says: " + r.message);
        c.Check(ReadFile(mine) == oldBytes, "the old record file is as it was");
        CTalvoDoc back;
        c.Check(OpenDocument(mine, back).ok() && back.m_count == 1000, "and opens as before");

        const DataListModel rows(&bigger, 0, bigger.m_count);
        r = ExportDocument(rows, csv, ExportFormat::Csv);
        c.Check(r.status == FileStatus::WriteFailed, "full disk: export refused: " + r.message);
        c.Check(ReadFile(csv) == oldCsv, "the old CSV is as it was");

        // Room again: the same file gets the new content.
        c.Check(::unlink((room + "/filler").c_str()) == 0, "unlink filler");
        r = SaveDocument(bigger, mine);
        c.Check(r.ok(), "saved with room: " + r.message);
        c.Check(ReadFile(mine) == newBytes, "new content");
        c.Check(StatOf(mine).st_ino == inode, "the same file");
        c.Check(ExportDocument(rows, csv, ExportFormat::Csv).ok(), "exported with room");
        c.Check(ReadFile(csv).size() > oldCsv.size(), "new CSV");
        c.Check(std::distance(std::filesystem::directory_iterator(locked),
                              std::filesystem::directory_iterator()) == 2,
                "nothing else in the folder");
      });
  if (skipped) GTEST_SKIP() << failures;
  EXPECT_EQ("", failures);
}

// A save keeps what the file is to others: its other hard links see the new
// content, and a group the user is not in (so cannot give a new file) stays
// with its permissions. A save that replaces the file on a full disk leaves
// the old one and no temporary file.
TEST(SaveOnAFullDisk, LinksAndGroupStay) {
  if (geteuid() != 0) GTEST_SKIP() << "a small file system needs root";
  const group* adm = getgrnam("adm");
  if (!adm) GTEST_SKIP() << "no group adm";
  const gid_t admGid = adm->gr_gid;
  ScratchDir scratch;
  ASSERT_EQ(0, ::chmod(scratch.path().c_str(), 0755));  // nobody passes through
  const std::string disk = scratch / "disk";
  ASSERT_EQ(0, ::mkdir(disk.c_str(), 0755));
  const std::string open = disk + "/open";
  const std::string linked = open + "/linked.Pellixx";
  const std::string other = open + "/other-name.Pellixx";
  const std::string shared = open + "/shared.Pellixx";
  const std::string plain = open + "/plain.Pellixx";
  const CTalvoDoc doc = SampleDoc(2, 50);
  const std::string bytes = StoreDocument(doc, RecordLayout::Pellixx);
  const CTalvoDoc huge = SampleDoc(8, 20000);

  bool skipped = false;
  const std::string failures = OnSmallDisk(
      disk, 1024, &skipped,
      [&](ChildChecks& c) {
        c.Check(::mkdir(open.c_str(), 0755) == 0 && ::chown(open.c_str(), Nobody(), 0) == 0,
                "folder of nobody's");
        for (const std::string& f : {linked, shared, plain}) {
          WriteFile(f, "old");
          c.Check(::chown(f.c_str(), Nobody(), NobodyGroup()) == 0, "chown " + f);
        }
        c.Check(::link(linked.c_str(), other.c_str()) == 0, "link");
        c.Check(::chown(shared.c_str(), Nobody(), admGid) == 0 && ::chmod(shared.c_str(), 0640) == 0,
                "nobody:adm 0640");
      },
      [&](ChildChecks& c) {
        FileResult r = SaveDocument(doc, linked);
        c.Check(r.ok(), "linked: " + r.message);
        c.Check(ReadFile(other) == bytes, "the other name sees the new content");
        c.Check(StatOf(linked).st_nlink == 2, "still two names");

        r = SaveDocument(doc, shared);
        c.Check(r.ok(), "shared: " + r.message);
        c.Check(ReadFile(shared) == bytes, "shared: new content");
        c.Check(StatOf(shared).st_gid == admGid, "the group stays adm");
        c.Check((StatOf(shared).st_mode & 07777) == 0640, "the mode stays 0640");
        c.Check(StatOf(shared).st_uid == Nobody(), "the owner stays");

        // Too large for the disk: the old file and nothing more.
        r = SaveDocument(huge, plain);
        c.Check(r.status == FileStatus::WriteFailed, "huge: " + r.message);
        c.Check(ReadFile(plain) == "old", "plain: old content");
        r = SaveDocument(huge, linked);
        c.Check(r.status == FileStatus::WriteFailed, "huge, in place: " + r.message);
        c.Check(ReadFile(other) == bytes, "linked: the content before");
        c.Check(std::distance(std::filesystem::directory_iterator(open),
                              std::filesystem::directory_iterator()) == 4,
                "no temporary file left");
      });
  if (skipped) GTEST_SKIP() << failures;
  EXPECT_EQ("", failures);
}

// A write in place that fails after its room was made (an I/O error half
// way) puts the old content back; one that cannot even make room touches
// nothing.
TEST(SaveInPlace, AFailedWriteLeavesTheOldContent) {
  ScratchDir dir;
  const std::string path = dir / "a.Pellixx";
  const std::string second = dir / "b.Pellixx";
  const std::string old = StoreDocument(SampleDoc(2, 30), RecordLayout::Pellixx);
  WriteFile(path, old);
  ASSERT_EQ(0, ::link(path.c_str(), second.c_str()));  // makes the save go in place
  for (FileWriteFault fault : {FileWriteFault::Reserve, FileWriteFault::InPlace}) {
    g_fileWriteFault = fault;
    const FileResult r = SaveDocument(SampleDoc(8, 300), path);
    g_fileWriteFault = FileWriteFault::None;
    EXPECT_EQ(FileStatus::WriteFailed, r.status) << int(fault);
    EXPECT_NE(std::string::npos, r.message.find(txt::kFileKeptAsItWas)) << r.message;
    EXPECT_EQ(old, ReadFile(second)) << int(fault);
  }
  ASSERT_TRUE(SaveDocument(SampleDoc(2, 10), path).ok());
  CTalvoDoc back;
  ASSERT_TRUE(OpenDocument(second, back).ok());
  EXPECT_EQ(10, back.m_count) << "shorter content leaves no tail of the old";
}

// ---- downloads' names -------------------------------------------------------------

std::tm At(int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = hour, t.tm_min = minute,
  t.tm_sec = second;
  return t;
}

// Changes into a folder for the life of the object.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) {
    char here[4096];
    if (getcwd(here, sizeof here)) m_before = here;
    if (chdir(folder.c_str()) != 0) ADD_FAILURE() << folder;
  }
  ~InFolder() {
    if (!m_before.empty() && chdir(m_before.c_str()) != 0) ADD_FAILURE() << m_before;
  }

 private:
  std::string m_before;
};

TEST(DownloadNames, TitleSerialAndSecondsNeverAnotherFile) {
  CTalvoDoc doc = SampleDoc(2, 20);
  struct Case {
    const char* title;
    const char* serial;
    std::string name;
  } cases[] = {
      {"冷库", "SN00012345", "冷库_SN00012345_2024年03月05日08点07分09秒.Pellixx"},
      {"1/2号库", "SN1", "1_2号库_SN1_2024年03月05日08点07分09秒.Pellixx"},
      {"../../evil", "SN1", "______evil_SN1_2024年03月05日08点07分09秒.Pellixx"},
      {"", "", "2024年03月05日08点07分09秒.Pellixx"},
      {"  ", "a/b", "a_b_2024年03月05日08点07分09秒.Pellixx"},
  };
  for (const Case& c : cases) {
    doc.m_title = Utf8ToCp936(c.title);
    std::memset(doc.m_serialNumber, 0, sizeof doc.m_serialNumber);
    std::strncpy(doc.m_serialNumber, c.serial, 10);
    EXPECT_EQ(c.name, DownloadSaveName(doc, At(8, 7, 9))) << c.title;
  }
  doc.m_title = Utf8ToCp936("冷库");
  std::strcpy(doc.m_serialNumber, "SN-1/x");
  EXPECT_EQ("冷库_SN-1_x_2024年03月05日08点07分09秒(3).Pellixx",
            DownloadSaveName(doc, At(8, 7, 9), 3));
  EXPECT_EQ("pellix-SN1x-20240305-080709.Pellixx", DownloadFallbackName(doc, At(8, 7, 9)));
  EXPECT_EQ("pellix-SN1x-20240305-080709(2).Pellixx", DownloadFallbackName(doc, At(8, 7, 9), 2));

  // The save dialog's proposal is a safe name too.
  doc.m_title = Utf8ToCp936("../1/2号库");
  EXPECT_EQ("___1_2号库2024年03月05日08点07分", DefaultSaveName(doc, At(8, 7, 9)));
}

// Downloads without a name asked for land in the current folder and never
// replace a file: the same title and second get a counter. A name asked for
// that cannot be written keeps the records under a plain name, said so.
TEST(DownloadNames, SaveDownloadKeepsEveryDownload) {
  ScratchDir dir;
  InFolder here(dir.path());
  CTalvoDoc first = SampleDoc(2, 20);
  CTalvoDoc second = SampleDoc(2, 30);
  CTalvoDoc third = SampleDoc(2, 40);
  for (CTalvoDoc* d : {&first, &second, &third}) d->m_title = Utf8ToCp936("冷库");
  const std::tm now = At(8, 7, 9);
  // Someone else's file has the name the third would take.
  WriteFile(DownloadSaveName(first, now, 3), "theirs");

  const DownloadSaved a = SaveDownload(first, "", now);
  const DownloadSaved b = SaveDownload(second, "", now);
  const DownloadSaved c = SaveDownload(third, "", now);
  for (const DownloadSaved* s : {&a, &b, &c}) {
    EXPECT_TRUE(s->failure.ok()) << s->failure.message;
    EXPECT_FALSE(s->fallback);
  }
  EXPECT_EQ(DownloadSaveName(first, now, 1), a.path);
  EXPECT_EQ(DownloadSaveName(first, now, 2), b.path);
  EXPECT_EQ(DownloadSaveName(first, now, 4), c.path);
  EXPECT_EQ("theirs", ReadFile(DownloadSaveName(first, now, 3)));
  const std::pair<const DownloadSaved*, int> kept[] = {{&a, 20}, {&b, 30}, {&c, 40}};
  for (const auto& [saved, count] : kept) {
    CTalvoDoc back;
    ASSERT_TRUE(OpenDocument(saved->path, back).ok()) << saved->path;
    EXPECT_EQ(count, back.m_count);
  }

  // A title that would leave the folder stays in it.
  ASSERT_EQ(0, ::mkdir((dir / "a").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir((dir / "a/b").c_str(), 0755));
  {
    InFolder deeper(dir / "a/b");
    CTalvoDoc evil = SampleDoc(1, 5);
    evil.m_title = "../../evil";
    const DownloadSaved s = SaveDownload(evil, "", now);
    ASSERT_TRUE(s.failure.ok()) << s.failure.message;
    EXPECT_EQ(std::string::npos, s.path.find('/')) << s.path;
    EXPECT_TRUE(FileExists(dir / "a/b" + "/" + s.path));
  }
  EXPECT_FALSE(FileExists(dir / "evil_SN00012345_2024年03月05日08点07分09秒.Pellixx"));

  // -o into a folder that does not exist: the records go home, said so.
  ASSERT_EQ(0, ::mkdir((dir / "home").c_str(), 0755));
  const char* home = getenv("HOME");
  const std::string savedHome = home ? home : "";
  setenv("HOME", (dir / "home").c_str(), 1);
  const DownloadSaved lost = SaveDownload(first, dir / "no-such-folder/x", now);
  home ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
  EXPECT_EQ(FileStatus::CreateFailed, lost.failure.status);
  EXPECT_TRUE(lost.fallback);
  EXPECT_EQ(dir / "home/" + DownloadFallbackName(first, now), lost.path);
  CTalvoDoc back;
  ASSERT_TRUE(OpenDocument(lost.path, back).ok());
  EXPECT_EQ(20, back.m_count);
}

}  // namespace
