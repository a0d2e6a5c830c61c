// Backup and restore over real HTTP: the event streams, the snapshot of the database,
// the handle swapped while requests run, and restores that must change nothing.
#include "admin/file_copy.hpp"
#include "support/replies.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace kv::test {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> events(const HttpResponse& r) {
  std::vector<std::string> out;
  std::string_view body = r.body;
  for (std::size_t at; (at = body.find("\n\n")) != std::string_view::npos;) {
    out.emplace_back(body.substr(0, at));
    body.remove_prefix(at + 2);
  }
  EXPECT_TRUE(body.empty()) << "unterminated event: " << body;
  return out;
}

std::string url(std::string_view route, const fs::path& path) {
  std::string out(route);
  out += "?path=";
  for (char c : path.string()) {
    if (c == '/' || std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')
      out += c;
    else
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
  }
  return out;
}

// Every file and link under `dir` with its content (a link as where it points).
std::map<std::string, std::string> tree_of(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().lexically_relative(dir).string();
    if (it->is_symlink())
      out[name] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      out[name] = read_file(it->path());
  }
  return out;
}

std::string backup_status(TestServer& s) {
  const HttpResponse r = s.get("/api/system/backup-status");
  EXPECT_EQ(r.status, 200);
  return r.body;
}

void seed_part(TestDb& db, const std::string& part) {
  db.exec("INSERT INTO parts (part_number, description) VALUES ('" + part + "', 'BELT')");
}

TEST(Backup, CopiesTheTreeInLexicalOrderWithASnapshotOfTheDatabase) {
  TestServer s;
  write_file(s.root() + "/PRG/MANUALS/b.pdf", "B");
  write_file(s.root() + "/PRG/MANUALS/a.pdf", "A");
  write_file(s.root() + "/AAA.txt", "first");
  fs::create_directories(s.root() + "/EMPTY/INNER");
  seed_part(s.db(), "BELT-1");
  ASSERT_TRUE(fs::exists(s.db_path() + "-wal"));  // the live log is there to be left out

  TempDir target;
  const HttpResponse r = s.get(url("/api/system/xbu_backup", target.path() + "/BK"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "text/event-stream");
  EXPECT_EQ(r.header("Cache-Control"), "no-cache");
  EXPECT_EQ(events(r), (std::vector<std::string>{
                           "data: >>> CHECKPOINTING MEMORY BUFFERS...",
                           "data: COPYING: \\D3\\AAA.txt",
                           "data: COPYING: \\D3\\PRG/MANUALS/a.pdf",
                           "data: COPYING: \\D3\\PRG/MANUALS/b.pdf",
                           "data: COPYING: \\D3\\PRM/KELVANE.db",
                           "data: DONE",
                       }));
  const fs::path bk = target.path() + "/BK";
  EXPECT_EQ(read_file(bk / "PRG/MANUALS/a.pdf"), "A");
  EXPECT_EQ(read_file(bk / "AAA.txt"), "first");
  EXPECT_FALSE(fs::exists(bk / "EMPTY"));
  EXPECT_FALSE(fs::exists(bk / "PRM/KELVANE.db-wal"));
  EXPECT_FALSE(fs::exists(bk / "PRM/KELVANE.db-shm"));
  EXPECT_FALSE(fs::exists(bk / "PRM/KELVANE.db.kvtmp"));
  TestDb copy((bk / "PRM/KELVANE.db").string());
  EXPECT_TRUE(copy.scalar("PRAGMA integrity_check") == "ok");
  EXPECT_TRUE(copy.scalar("SELECT description FROM parts WHERE part_number = 'BELT-1'") == "BELT");
}

TEST(Backup, BlankPathsChangeNothing) {
  TestServer s;
  for (const char* route : {"/api/system/xbu_backup", "/api/system/xbu_restore"}) {
    for (const char* path : {"", "?path=", "?path=%20%20%09"}) {
      SCOPED_TRACE(std::string(route) + path);
      const HttpResponse r = s.request("POST", std::string(route) + path);
      EXPECT_EQ(r.status, 200);
      const std::string want = std::string(route).ends_with("backup")
                                   ? "data: ERROR: TARGET DRIVE PATH NOT SPECIFIED"
                                   : "data: ERROR: SOURCE PATH NOT SPECIFIED";
      EXPECT_EQ(events(r), std::vector<std::string>{want});
    }
  }
  EXPECT_EQ(s.get("/api/part?part_number=X").status, 200);  // the database stayed open
}

TEST(Backup, AnUnreadableFileIsReportedAndSkipped) {
  TestServer s;
  write_file(s.root() + "/A/open.txt", "open");
  // Opens, then fails to read: a directory behind a link.
  fs::create_directories(s.root() + "/B");
  fs::create_directory_symlink(s.root() + "/B", s.root() + "/A/locked.txt");
  TempDir target;
  const auto ev = events(s.get(url("/api/system/xbu_backup", target.path())));
  ASSERT_GE(ev.size(), 4u);
  EXPECT_EQ(ev[1], "data: COPYING: \\D3\\A/locked.txt");
  EXPECT_TRUE(ev[2].starts_with("data: ERROR COPYING A/locked.txt: read ")) << ev[2];
  EXPECT_EQ(ev[3], "data: COPYING: \\D3\\A/open.txt");
  EXPECT_EQ(ev.back(), "data: DONE");
  EXPECT_EQ(read_file(fs::path(target.path()) / "A/open.txt"), "open");
}

// A backup or restore never touches the live tree or the web tree, however the path is
// spelt: the data root, a folder in or around it, a link to it, the web root, or a
// relative path (a drive letter from a taken-over store), which would land in the
// working directory.
TEST(Backup, PathsOverlappingTheLiveOrWebTreeAreRefused) {
  TestServer s;
  seed_part(s.db(), "KEEP-1");
  write_file(s.web_root() + "/index.html", "home");
  TempDir other;
  fs::create_directory_symlink(s.root(), other.path() + "/to-root");
  const std::string data_root = "overlaps the data root";
  const std::string web_root = "overlaps the web root";
  const std::string relative = "is not an absolute path";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {s.root(), data_root},
      {s.root() + "/", data_root},
      {s.root() + "/PRM", data_root},
      {s.root() + "/../root/BK", data_root},
      {fs::path(s.root()).parent_path().string(), data_root},
      {other.path() + "/to-root/BK", data_root},
      {s.web_root(), web_root},
      {s.web_root() + "/backup", web_root},
      {"E:\\D3BACKUP", relative},
      {"bk", relative},
  };
  for (const auto& [path, why] : cases) {
    SCOPED_TRACE(path);
    const auto backup = events(s.get(url("/api/system/xbu_backup", path)));
    ASSERT_EQ(backup.size(), 1u);
    EXPECT_TRUE(backup[0].starts_with("data: ERROR: ")) << backup[0];
    EXPECT_NE(backup[0].find(why), std::string::npos) << backup[0];
    const auto restore = events(s.get(url("/api/system/xbu_restore", path)));
    ASSERT_EQ(restore.size(), 2u);
    EXPECT_NE(restore[1].find(why), std::string::npos) << restore[1];
  }
  EXPECT_FALSE(fs::exists("E:\\D3BACKUP"));
  EXPECT_FALSE(fs::exists("bk"));
  EXPECT_FALSE(fs::exists(s.web_root() + "/backup"));
  EXPECT_FALSE(fs::exists(s.root() + "/BK"));
  TestDb live(s.db_path());
  EXPECT_TRUE(live.scalar("PRAGMA integrity_check") == "ok");
  const HttpResponse r = s.get("/api/part?part_number=KEEP-1");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.find("\"found\":false"), std::string::npos) << r.body;
}

// A link anywhere below the target, to a folder or a file, is never written through:
// that file fails with its own event and nothing lands where the link points (here the
// web root, which would serve it to anyone). No check runs before the walk: each file is
// opened folder by folder without following links, so a link put in mid-walk fails the
// same way.
TEST(Backup, WritesThroughNoLinkBelowTheTarget) {
  TestServer s;
  write_file(s.root() + "/PRG/MANUALS/a.pdf", "A");
  write_file(s.web_root() + "/index.html", "home");
  const std::map<std::string, std::string> web_before = tree_of(s.web_root());
  struct Case {
    const char* link;    // below the target
    std::string to;      // where it points
    const char* failed;  // the file whose copy must fail, or "" when none
  };
  const Case cases[] = {
      {"PRM", s.web_root(), "PRM/KELVANE.db"},
      {"PRG/MANUALS", s.web_root(), "PRG/MANUALS/a.pdf"},
      {"PRG", s.web_root(), "PRG/MANUALS/a.pdf"},
      {"PRG/MANUALS/a.pdf", s.web_root() + "/index.html", "PRG/MANUALS/a.pdf"},
      // The snapshot's temporary name and its final name are replaced, never followed.
      {"PRM/KELVANE.db.kvtmp", s.web_root() + "/x.db", ""},
      {"PRM/KELVANE.db", s.web_root() + "/index.html", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    TempDir target;
    fs::create_directories(fs::path(target.path() + "/" + c.link).parent_path());
    fs::create_symlink(c.to, target.path() + "/" + c.link);
    const auto ev = events(s.get(url("/api/system/xbu_backup", target.path())));
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back(), "data: DONE");
    std::vector<std::string> errors;
    for (const std::string& e : ev) {
      if (e.starts_with("data: ERROR")) errors.push_back(e);
    }
    if (*c.failed == 0) {
      EXPECT_TRUE(errors.empty()) << errors.front();
      EXPECT_FALSE(fs::is_symlink(target.path() + "/" + c.link));
      TestDb copy(target.path() + "/PRM/KELVANE.db");
      EXPECT_TRUE(copy.scalar("PRAGMA integrity_check") == "ok");
    } else {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_TRUE(errors[0].starts_with(std::string("data: ERROR COPYING ") + c.failed + ": "))
          << errors[0];
      EXPECT_NE(errors[0].find("is a symbolic link"), std::string::npos) << errors[0];
      EXPECT_NE(backup_status(s).find("\"ok\":false"), std::string::npos);
    }
    EXPECT_EQ(tree_of(s.web_root()), web_before);
  }
  // A good backup clears the failure.
  TempDir good;
  ASSERT_EQ(events(s.get(url("/api/system/xbu_backup", good.path()))).back(), "data: DONE");
  const auto status = object_of(s.get("/api/system/backup-status"));
  EXPECT_EQ(status.at("ok"), boost::json::value(true));
  EXPECT_EQ(jnum(status.at("failed_files")), 0);
  EXPECT_EQ(status.at("running"), boost::json::value(false));
}

// The status says when the stored backup drive cannot work on this machine (a drive letter
// taken over from the old PC) and names the server's own default folder beside the data
// root, without touching the setting.
TEST(Backup, StatusNamesAnUnusableDriveAndTheDefaultTarget) {
  TestServer s;
  const std::string fallback = (fs::canonical(s.root()).string()) + "-BACKUP";
  TempDir usable;
  struct Case {
    std::string drive;
    bool refused;
  };
  for (const Case& c : {Case{R"(E:\\D3BACKUP)", true}, Case{"", false},
                        Case{s.root() + "/inside", true}, Case{usable.path(), false}}) {
    SCOPED_TRACE(c.drive);
    ASSERT_EQ(s.post("/api/cntrl", R"({"backup_drive": ")" + c.drive + R"("})").status, 200);
    const auto status = object_of(s.get("/api/system/backup-status"));
    EXPECT_EQ(jstr(status.at("drive_refused")).empty(), !c.refused);
    EXPECT_EQ(jstr(status.at("default_target")), fallback);
  }
  ASSERT_EQ(s.post("/api/cntrl", R"({"backup_drive": "E:\\D3BACKUP"})").status, 200);
  EXPECT_NE(jstr(object_of(s.get("/api/system/backup-status")).at("drive_refused"))
                .find("not an absolute path"),
            std::string::npos);
  EXPECT_EQ(s.db().scalar("SELECT value FROM system_config WHERE key = 'backup_drive'"),
            R"(E:\D3BACKUP)");
}

// Backups run one at a time: a second one while the first runs is refused with an error
// event and writes nothing. (The first waits at a named pipe of the data root until the
// test writes into it.)
TEST(Backup, ASecondBackupWhileOneRunsIsRefused) {
  TestServer s;
  EXPECT_EQ(object_of(s.get("/api/system/backup-status")).at("ok"), boost::json::value(nullptr));
  const std::string pipe = s.root() + "/A/pipe";
  fs::create_directories(s.root() + "/A");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  TempDir first, second;
  std::vector<std::string> first_events;
  std::thread running(
      [&] { first_events = events(s.get(url("/api/system/xbu_backup", first.path()))); });
  for (int i = 0; i < 1000 && object_of(s.get("/api/system/backup-status")).at("running") !=
                                  boost::json::value(true);
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(events(s.get(url("/api/system/xbu_backup", second.path()))),
            std::vector<std::string>{"data: ERROR: a backup is already running"});
  { std::ofstream(pipe) << "piped"; }  // lets the first one go on
  running.join();
  EXPECT_EQ(first_events.back(), "data: DONE");
  EXPECT_EQ(read_file(first.path() + "/A/pipe"), "piped");
  EXPECT_TRUE(tree_of(second.path()).empty());
  fs::remove(pipe);
  EXPECT_EQ(events(s.get(url("/api/system/xbu_backup", second.path()))).back(), "data: DONE");
}

// Requests during the restore fail with their own error reply; after it they see the
// restored data, and files of the live tree are replaced by the backup's.
TEST(Restore, SwapsTheHandleWhileRequestsRun) {
  TestServer s;
  {
    TestDb live(s.db_path());
    seed_part(live, "OLD-1");
  }
  TempDir backup;
  write_file(s.root() + "/PRG/MANUALS/m.pdf", "backed up");
  ASSERT_EQ(events(s.get(url("/api/system/xbu_backup", backup.path()))).back(), "data: DONE");
  {
    TestDb live(s.db_path());
    live.exec(
        "DELETE FROM parts; INSERT INTO parts (part_number, description) VALUES ('NEW-1', 'X')");
  }
  write_file(s.root() + "/PRG/MANUALS/m.pdf", "changed since");

  std::atomic<bool> done{false};
  std::atomic<int> ok{0}, failed{0}, wrong{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!done) {
        const HttpResponse r = s.get("/api/part?part_number=OLD-1");
        if (r.status != 200) {
          ++failed;
        } else if (r.body.find("\"found\":false") != std::string::npos) {
          ++wrong;  // before the restore the part is not there yet
        } else {
          ++ok;
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto ev = events(s.get(url("/api/system/xbu_restore", backup.path())));
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(ev, (std::vector<std::string>{"data: >>> DISCONNECTING LIVE DATABASE POOL...",
                                          "data: RESTORING: \\D3\\PRG/MANUALS/m.pdf",
                                          "data: RESTORING: \\D3\\PRM/KELVANE.db", "data: DONE"}));
  EXPECT_GT(wrong.load(), 0);  // the readers ran before
  const HttpResponse after = s.get("/api/part?part_number=OLD-1");
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(after.body.find("\"found\":false"), std::string::npos) << after.body;
  EXPECT_EQ(read_file(s.root() + "/PRG/MANUALS/m.pdf"), "backed up");
  TestDb live(s.db_path());
  EXPECT_TRUE(live.scalar("SELECT COUNT(*) FROM parts WHERE part_number = 'NEW-1'") == "0");
  // Writing works on the new handle too.
  EXPECT_EQ(s.post("/api/cntrl", R"({"company_name": "AFTER"})").status, 200);
}

// A report reply kept for reuse belongs to the file it was read from: after a restore the
// next request reads the restored file.
TEST(Restore, KeptReportRepliesAreNotServedFromTheOldFile) {
  TestServer s;
  {
    TestDb live(s.db_path());
    live.exec("INSERT INTO parts (part_number, quantity_on_hand, cost) VALUES ('OLD-1', 2, 10)");
  }
  TempDir backup;
  ASSERT_EQ(events(s.get(url("/api/system/xbu_backup", backup.path()))).back(), "data: DONE");
  {
    TestDb live(s.db_path());
    live.exec("UPDATE parts SET cost = 50");
  }
  const auto valuation = [&] {
    const HttpResponse r = s.get("/api/dfs-report");
    EXPECT_EQ(r.status, 200) << r.body;
    return jnum(parse(r).at("assets").at("inventory_valuation"));
  };
  EXPECT_EQ(valuation(), 100);
  EXPECT_EQ(valuation(), 100);  // kept
  ASSERT_EQ(events(s.get(url("/api/system/xbu_restore", backup.path()))).back(), "data: DONE");
  EXPECT_EQ(valuation(), 20);
}

// Without a readable database in the source nothing is closed or replaced.
TEST(Restore, ASourceWithoutADatabaseChangesNothing) {
  TestServer s;
  {
    TestDb live(s.db_path());
    seed_part(live, "KEEP-1");
  }
  write_file(s.root() + "/PRG/MANUALS/m.pdf", "live");
  TempDir no_db, garbage;
  write_file(no_db.path() + "/PRG/MANUALS/m.pdf", "from backup");
  write_file(garbage.path() + "/PRM/KELVANE.db", std::string(5000, 'x'));
  write_file(garbage.path() + "/PRG/MANUALS/m.pdf", "from backup");
  for (const std::string& source : {no_db.path(), garbage.path(), no_db.path() + "/missing"}) {
    SCOPED_TRACE(source);
    const auto ev = events(s.get(url("/api/system/xbu_restore", source)));
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0], "data: >>> DISCONNECTING LIVE DATABASE POOL...");
    EXPECT_TRUE(ev[1].starts_with("data: ERROR: ")) << ev[1];
    EXPECT_EQ(read_file(s.root() + "/PRG/MANUALS/m.pdf"), "live");
    const HttpResponse r = s.get("/api/part?part_number=KEEP-1");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.find("\"found\":false"), std::string::npos) << r.body;
  }
}

// A file whose copy breaks off part-way leaves the live file whole and old.
TEST(Restore, AnInterruptedCopyLeavesTheOldFileWhole) {
  TestServer s;
  TempDir backup;
  ASSERT_EQ(events(s.get(url("/api/system/xbu_backup", backup.path()))).back(), "data: DONE");
  const std::string old_text(300000, 'o');
  write_file(s.root() + "/PRG/MANUALS/z.pdf", old_text);
  // A named pipe: no regular file, so it is not copied (opening it to read used to wait
  // for a writer for ever, with the database closed).
  fs::create_directories(backup.path() + "/PRG/MANUALS");
  ASSERT_EQ(::mkfifo((backup.path() + "/PRG/MANUALS/z.pdf").c_str(), 0600), 0);
  const auto ev = events(s.get(url("/api/system/xbu_restore", backup.path())));
  EXPECT_EQ(ev.back(), "data: DONE");
  EXPECT_EQ(read_file(s.root() + "/PRG/MANUALS/z.pdf"), old_text);
  EXPECT_FALSE(fs::exists(s.root() + "/PRG/MANUALS/z.pdf.kvtmp"));
  EXPECT_TRUE(s.log_contains(">> RESTORE ERROR: PRG/MANUALS/z.pdf not restored: "));

  // The same at the level of one file: a directory opens, then fails to read; a link
  // below a source's root is not followed.
  TempDir dir;
  write_file(dir.path() + "/target", "old");
  write_file(dir.path() + "/secret", "secret");
  fs::create_symlink(dir.path() + "/secret", dir.path() + "/link");
  EXPECT_FALSE(admin::copy_into_place({dir.path(), {}}, {dir.path() + "/target", {}}));
  EXPECT_EQ(read_file(dir.path() + "/target"), "old");
  EXPECT_EQ(admin::copy_into_place({dir.path() + "/nope", {}}, {dir.path() + "/target", {}})
                .error.substr(0, 5),
            "open ");
  EXPECT_NE(admin::copy_into_place({dir.path(), "link"}, {dir.path() + "/target", {}})
                .error.find("link is a symbolic link"),
            std::string::npos);
  EXPECT_EQ(read_file(dir.path() + "/target"), "old");
  EXPECT_TRUE(admin::copy_into_place({dir.path(), "secret"}, {dir.path() + "/target", {}}));
  EXPECT_EQ(read_file(dir.path() + "/target"), "secret");
}

// A source holding a link, to a file or a folder, anywhere, is refused before the live
// database is touched: the link would copy whatever it points at into the live tree,
// where the manuals are served to anyone.
TEST(Restore, ASourceHoldingALinkChangesNothing) {
  TestServer s;
  seed_part(s.db(), "KEEP-1");
  write_file(s.root() + "/PRG/MANUALS/m.pdf", "live");
  TempDir outside;
  write_file(outside.path() + "/passwd", "root:x:0:0");
  fs::create_directories(outside.path() + "/docs");
  write_file(outside.path() + "/docs/passwd.txt", "root:x:0:0");
  const std::pair<const char*, std::string> cases[] = {
      {"PRG/MANUALS/passwd.txt", outside.path() + "/passwd"},
      {"PRG/MANUALS/docs", outside.path() + "/docs"},
      {"PRG", outside.path()},
      {"PRM/KELVANE.db", s.db_path()},
  };
  for (const auto& [link, to] : cases) {
    SCOPED_TRACE(link);
    TempDir backup;
    ASSERT_EQ(events(s.get(url("/api/system/xbu_backup", backup.path()))).back(), "data: DONE");
    fs::remove_all(backup.path() + "/" + link);
    fs::create_symlink(to, backup.path() + "/" + link);
    const auto ev = events(s.get(url("/api/system/xbu_restore", backup.path())));
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[1], fmt::format("data: ERROR: {}/{} is a symbolic link; a restore copies no links",
                                 backup.path(), link));
    EXPECT_EQ(s.get("/manuals/passwd.txt").status, 404);
    EXPECT_EQ(s.get("/manuals/docs/passwd.txt").status, 404);
    EXPECT_EQ(read_file(s.root() + "/PRG/MANUALS/m.pdf"), "live");
    const HttpResponse r = s.get("/api/part?part_number=KEEP-1");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.find("\"found\":false"), std::string::npos) << r.body;
  }
}

// A restore brings a database that may lack the part columns start-up adds for the
// orders, counts and postings: they are added to it as well, so the suggested order
// (which reads cost, stock_type and ytd_sales) answers at once.
TEST(Restore, AddsTheHandlerColumnsToTheRestoredDatabase) {
  TestServer s;
  TempDir backup;
  fs::create_directories(backup.path() + "/PRM");
  {
    TestDb old(backup.path() + "/PRM/KELVANE.db");
    old.exec(
        "CREATE TABLE parts (part_number TEXT PRIMARY KEY, description TEXT, "
        "quantity_on_hand REAL, on_order REAL DEFAULT 0.0);"
        "INSERT INTO parts (part_number, description, quantity_on_hand) "
        "VALUES ('OLD-1', 'BELT', 0);"
        "CREATE TABLE po_items (id INTEGER PRIMARY KEY AUTOINCREMENT, po_number TEXT, "
        "part_number TEXT, qty_backordered REAL)");
  }
  ASSERT_EQ(events(s.get(url("/api/system/xbu_restore", backup.path()))).back(), "data: DONE");
  const HttpResponse r = s.get("/api/reports/pso?source=ALL");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("\"OLD-1\""), std::string::npos) << r.body;
  TestDb live(s.db_path());
  EXPECT_TRUE(live.scalar("SELECT stock_type FROM parts") == "ST");
}

// The audit trail lives in the database: a backup carries it, a restore brings it back
// append-only, and a database from before it gets an empty one.
TEST(Restore, KeepsTheAuditTrailAndItsGuards) {
  TestServer s;
  ASSERT_EQ(s.post("/api/cntrl", R"({"company_name": "BEFORE"})").status, 200);
  TempDir backup;
  ASSERT_EQ(events(s.get(url("/api/system/xbu_backup", backup.path()))).back(), "data: DONE");
  ASSERT_EQ(s.post("/api/cntrl", R"({"company_name": "AFTER"})").status, 200);
  ASSERT_EQ(events(s.get(url("/api/system/xbu_restore", backup.path()))).back(), "data: DONE");
  {
    TestDb live(s.db_path());
    EXPECT_EQ(live.rows("SELECT before, after FROM kv_audit ORDER BY id"),
              (std::vector<std::vector<std::optional<std::string>>>{{"", "BEFORE"}}));
    EXPECT_TRUE(live.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND "
                            "tbl_name = 'kv_audit'") == "2");
  }

  TempDir old;
  fs::create_directories(old.path() + "/PRM");
  TestDb(old.path() + "/PRM/KELVANE.db")
      .exec(
          "CREATE TABLE parts (part_number TEXT PRIMARY KEY);"
          "CREATE TABLE system_config (key TEXT PRIMARY KEY, value TEXT)");
  ASSERT_EQ(events(s.get(url("/api/system/xbu_restore", old.path()))).back(), "data: DONE");
  ASSERT_EQ(s.post("/api/cntrl", R"({"company_name": "NEW"})").status, 200);
  TestDb live(s.db_path());
  EXPECT_TRUE(live.scalar("SELECT after FROM kv_audit") == "NEW");
  EXPECT_TRUE(live.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND "
                          "tbl_name = 'kv_audit'") == "2");
}

// A stale log of the live database must not be replayed over the restored file.
TEST(Restore, RemovesTheLiveLogWhenTheBackupHasNone) {
  TestServer s;
  TempDir backup;
  ASSERT_EQ(events(s.get(url("/api/system/xbu_backup", backup.path()))).back(), "data: DONE");
  ASSERT_FALSE(fs::exists(backup.path() + "/PRM/KELVANE.db-wal"));
  {
    TestDb live(s.db_path());
    live.exec("PRAGMA wal_autocheckpoint = 0");
    seed_part(live, "IN-LOG-1");
    ASSERT_EQ(events(s.get(url("/api/system/xbu_restore", backup.path()))).back(), "data: DONE");
  }  // (the test's own connection held the old files until now)
  const HttpResponse r = s.get("/api/part?part_number=IN-LOG-1");
  EXPECT_NE(r.body.find("\"found\":false"), std::string::npos) << r.body;
  TestDb live(s.db_path());
  EXPECT_TRUE(live.scalar("PRAGMA integrity_check") == "ok");
}

// Invoices posted while a backup runs: the restored copy is sound and holds every one
// acknowledged before the backup began.
TEST(Restore, ABackupTakenWhilePostingRestoresWhole) {
  TestServer s;
  constexpr std::string_view kSale = R"({"status": "COMPLETED", "customer_id": "C1",
    "subtotal": 10, "total_amount": 10,
    "items": [{"part_number": "P1", "description": "X", "qty": 1, "unit_price": 10, "line_total": 10}]})";
  std::atomic<bool> done{false};
  std::atomic<int> acknowledged{0};
  std::atomic<int> at_start{-1};
  std::vector<std::thread> posters;
  for (int i = 0; i < 4; ++i) {
    posters.emplace_back([&] {
      while (!done) {
        if (s.post("/api/invoice/psi", kSale).status == 200) ++acknowledged;
      }
    });
  }
  while (acknowledged < 40) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  TempDir backup;
  at_start = acknowledged.load();
  const auto ev = events(s.get(url("/api/system/xbu_backup", backup.path())));
  done = true;
  for (auto& t : posters) t.join();
  ASSERT_EQ(ev.back(), "data: DONE");

  ASSERT_EQ(events(s.get(url("/api/system/xbu_restore", backup.path()))).back(), "data: DONE");
  TestDb restored(s.db_path());
  EXPECT_TRUE(restored.scalar("PRAGMA integrity_check") == "ok");
  const int rows = std::stoi(
      *restored.scalar("SELECT COUNT(*) FROM sales_history WHERE invoice_number NOT LIKE 'S-%'"));
  EXPECT_GE(rows, at_start.load());
  EXPECT_LE(rows, acknowledged.load());
}

}  // namespace
}  // namespace kv::test
