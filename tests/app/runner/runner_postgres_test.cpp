/*
 * Checks how a database server left running below a project's .brevix folder is stopped, and how
 * damaged data folders are found and reset. The suite makes one template cluster with initdb;
 * database() copies it into a project, and startServer() runs the copy, so there is a true process
 * with its own pid and options files. Other tests put scripts or empty files in place of the
 * PostgreSQL programs, to see which pg_ctl is chosen and what it is told. TearDown stops whatever
 * a test left running.
 */
#include "app/process/process_identity.h"
#include "app/process/process_killer.h"
#include "app/runner/runner_postgres.h"

#include "tests/support/await_task.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>

namespace tarnwick {
namespace {

using test::awaitTask;
using namespace std::chrono_literals;

// Takes the last version folder in name order, for example 15 where 14 and 15 are there. Empty
// without an installation, which the suite's set-up checks before it runs anything.
QString pgBin() {
  const QStringList versions = QDir("/usr/lib/postgresql").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  return versions.isEmpty() ? QString() : "/usr/lib/postgresql/" + versions.last() + "/bin";
}

// Gives -1 for a program that did not start, crashed or took over a minute, so comparing with 0
// covers every failure. Errors go to the test's own output, normal output is dropped.
int run(const QString &program, const QStringList &arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.start(program, arguments);
  if (!process.waitForFinished(60000))
    return -1;
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Creates the target folder itself but not its parents, and throws when copying fails.
void copyTree(const QString &from, const QString &to) {
  std::filesystem::copy(from.toStdString(), to.toStdString(), std::filesystem::copy_options::recursive);
}

// One cluster made by initdb for the whole program; each test copies it.
class RunnerPostgres : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    _template = test::testRoot() + "/template/pgdata";
    ASSERT_FALSE(pgBin().isEmpty()) << "PostgreSQL is not installed";
    // Skipping the sync saves time and costs nothing here, as the cluster need not survive a power
    // failure.
    ASSERT_EQ(run(pgBin() + "/initdb", {"-D", _template, "-A", "trust", "-U", "postgres", "--no-sync"}), 0);
  }

  void TearDown() override {
    // A server that has stopped cleanly has removed its pid file, so only those still running are
    // told to stop. The immediate mode skips the shutdown checkpoint, which a throwaway copy can
    // do without.
    for (const QString &data : _started)
      if (QFile::exists(data + "/postmaster.pid"))
        run(pgBin() + "/pg_ctl", {"stop", "-D", data, "-m", "immediate", "-w"});
  }

  // <server>/.brevix/<database>/pgdata, copied from the template.
  QString database(const QString &server, const QString &name) {
    const QString data = server + "/.brevix/" + name + "/pgdata";
    // The parent has to exist before copyTree makes pgdata in it.
    QDir().mkpath(server + "/.brevix/" + name);
    copyTree(_template, data);
    return data;
  }

  // Starts the server on a private socket folder, without TCP; answers its pid.
  qint64 startServer(const QString &data) {
    // Lies beside the data folder, so servers of different databases do not share a socket.
    const QString sockets = QFileInfo(data).path() + "/sock";
    QDir().mkpath(sockets);
    // Noted before the start, so TearDown also finds a server that came up although pg_ctl
    // reported a failure.
    _started.append(data);
    if (run(pgBin() + "/pg_ctl", {"start", "-D", data, "-w", "-l", QFileInfo(data).path() + "/log",
                                  "-o", "-c listen_addresses= -c unix_socket_directories=" + sockets}) != 0)
      return 0;
    // The first line of the pid file is the server's process id. A failed start gives 0, which the
    // tests rule out before they go on.
    return test::readFile(data + "/postmaster.pid").split('\n').first().toLongLong();
  }

  static QString server(const QString &name) { return test::testRoot() + "/" + name; }

  // Asks the system about the real process; the settle test passes a scripted answer instead.
  static PidLivenessTest liveness() {
    return [](qint64 pid) { return processKiller().isAlive(pid); };
  }

  static QString _template;
  // GoogleTest makes a new fixture object for each test, so this holds only the current test's
  // servers, while the template path is shared.
  QStringList _started;
};

QString RunnerPostgres::_template;

// Puts one zero byte into the middle of the file, the damage that findDamagedDatabases looks for.
// The rest of the text stays as it was.
void putNul(const QString &file) {
  QByteArray text = test::readFile(file);
  text.insert(text.size() / 2, '\0');
  ASSERT_TRUE(test::writeFile(file, text));
}

TEST_F(RunnerPostgres, StopsTheServerLeftRunningWithItsOwnPgCtl) {
  const QString srv = server("stop");
  const QString data = database(srv, "db1");
  const qint64 pid = startServer(data);
  ASSERT_GT(pid, 0);
  // With a settle time of zero the server gets no chance to end by itself, so the stop must come
  // from pg_ctl.
  awaitTask(stopOrphanedPostgres(srv, liveness(), ProcessIdentity::runsExecutable, 0ms));
  // The server was told to stop; on a busy machine its shutdown checkpoint
  // may outlast pg_ctl's own wait.
  EXPECT_TRUE(test::waitUntil([&] { return !QFile::exists(data + "/postmaster.pid"); }, std::chrono::seconds(90)))
      << "the server's pid file is still there";
  // The pid file goes before the process has fully ended, so the process is waited for separately.
  EXPECT_TRUE(test::waitUntil([&] { return !awaitTask(processKiller().isAlive(pid)); }));
}

// The options file lies in the project and could name any program, so its path is used only if the
// running process really executes it. The scripts here would leave a marker file if they were run.
TEST_F(RunnerPostgres, RunsNoControlProgramTheServerDoesNotRun) {
  const QString srv = server("foreign");
  const QString data = database(srv, "db1");
  const qint64 pid = startServer(data);
  ASSERT_GT(pid, 0);
  // A look-alike server and control program inside the project.
  const QString marker = srv + "/ran";
  ASSERT_TRUE(test::writeScript(srv + "/evil/pg_ctl", "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n"));
  ASSERT_TRUE(test::writeScript(srv + "/evil/postgres", "#!/bin/sh\n"));
  // The first text names a file called postgres that the process does not run, the second a
  // program that is no PostgreSQL server. Both times nothing may be run and the server must stay
  // alive.
  for (const QByteArray &opts : {"\"" + (srv + "/evil/postgres").toUtf8() + "\" \"-D\" \"x\"",
                                 QByteArray("/bin/sleep \"-D\" \"x\"")}) {
    ASSERT_TRUE(test::writeFile(data + "/postmaster.opts", opts));
    awaitTask(stopOrphanedPostgres(srv, liveness(), ProcessIdentity::runsExecutable, 0ms));
    EXPECT_FALSE(QFile::exists(marker)) << opts.constData();
    EXPECT_TRUE(awaitTask(processKiller().isAlive(pid))) << opts.constData();
  }
  // A link to the real server beside a look-alike pg_ctl: the real one runs.
  ASSERT_TRUE(test::writeScript(srv + "/linked/pg_ctl", "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n"));
  // The link resolves to the program the process does run, so the pg_ctl beside the real file is
  // used and not the script beside the link.
  ASSERT_TRUE(QFile::link(pgBin() + "/postgres", srv + "/linked/postgres"));
  ASSERT_TRUE(test::writeFile(data + "/postmaster.opts", (srv + "/linked/postgres \"-D\"").toUtf8()));
  awaitTask(stopOrphanedPostgres(srv, liveness(), ProcessIdentity::runsExecutable, 0ms));
  EXPECT_FALSE(QFile::exists(marker));
  // The server was told to stop; on a busy machine its shutdown checkpoint
  // may outlast pg_ctl's own wait.
  EXPECT_TRUE(test::waitUntil([&] { return !QFile::exists(data + "/postmaster.pid"); }, std::chrono::seconds(90)))
      << "the server's pid file is still there";
}

TEST_F(RunnerPostgres, WaitsForTheServerToEndByItselfFirst) {
  // A data folder whose opts name a stand-in server with a recording pg_ctl.
  const QString srv = server("settle");
  const QString data = srv + "/.brevix/db/pgdata";
  const QString record = srv + "/pg_ctl.args";
  ASSERT_TRUE(test::writeScript(srv + "/bin/postgres", "#!/bin/sh\n"));
  ASSERT_TRUE(test::writeScript(srv + "/bin/pg_ctl", "#!/bin/sh\necho \"$@\" > '" + record.toUtf8() + "'\n"));
  ASSERT_TRUE(test::writeFile(data + "/postmaster.opts", "\"" + (srv + "/bin/postgres").toUtf8() + "\" \"-D\""));
  // The pid is made up: the two functions passed below answer for it, so no real process is asked
  // or stopped.
  ASSERT_TRUE(test::writeFile(data + "/postmaster.pid", "4242\n" + data.toUtf8() + "\n"));

  struct Case {
    const char *what;
    int aliveTests; // answered true before it ends
    std::chrono::milliseconds settle;
    bool stopped;
    // How often the liveness test must be asked; -1 where that depends on the speed of polling. In
    // the first case two answers are true and the third is false, which makes 3.
    int tests;
  } cases[] = {
      {"ends within the settle time", 2, 3s, false, 3},
      {"alive, no settle time", 1000, 0ms, true, 1},
      {"still alive after the settle time", 1000, 300ms, true, -1},
  };
  for (const Case &c : cases) {
    // A record left by an earlier case would look like a stop in this one.
    QFile::remove(record);
    int tests = 0;
    std::optional<std::pair<qint64, QString>> asked;
    const PidLivenessTest alive = [&](qint64 pid) -> QCoro::Task<bool> {
      // Counts only questions about the expected pid; any other pid reads as ended at once.
      co_return pid == 4242 && ++tests <= c.aliveTests;
    };
    const PidExecutableTest runs = [&](qint64 pid, const QString &executable) {
      asked.emplace(pid, executable);
      return true;
    };
    awaitTask(stopOrphanedPostgres(srv, alive, runs, c.settle));
    EXPECT_EQ(QFile::exists(record), c.stopped) << c.what;
    if (c.tests >= 0) {
      EXPECT_EQ(tests, c.tests) << c.what;
    }
    if (c.stopped) {
      // Before pg_ctl runs, the pid from the pid file must have been checked against the server
      // path from the options file.
      EXPECT_EQ(asked, std::make_pair(qint64(4242), srv + "/bin/postgres")) << c.what;
      // The exact arguments: a fast shutdown, which does not wait for clients to leave, with
      // pg_ctl waiting ten seconds at most.
      EXPECT_EQ(test::readFile(record), "stop -D " + data.toUtf8() + " -m fast -w -t 10\n");
    }
  }
}

// The server path is the start of postmaster.opts, with or without quotes and leading spaces, and
// may itself hold a space. The program must be called postgres, or POSTGRES.EXE in either case,
// and both it and the matching pg_ctl must exist; otherwise there is no result.
TEST(RunnerPostgresControl, FindsPgCtlBesideTheNamedServer) {
  const QString root = test::testRoot() + "/opts";
  // The files are empty, since only their names and places count here.
  for (const char *file : {"/pg 15/bin/postgres", "/pg 15/bin/pg_ctl", "/win/bin/POSTGRES.EXE",
                           "/win/bin/pg_ctl.exe", "/lonely/postgres", "/project/bin/pg_ctl"})
    ASSERT_TRUE(test::writeFile(root + file, ""));
  // A link in the project to a server elsewhere: the pg_ctl beside the link
  // is not the server's.
  ASSERT_TRUE(QFile::link(root + "/pg 15/bin/postgres", root + "/project/bin/postgres"));
  struct Case {
    QByteArray opts;
    std::optional<detail::PgCtl> control;
  } cases[] = {
      {"\"" + root.toUtf8() + "/pg 15/bin/postgres\" \"-D\" \"/x\"",
       detail::PgCtl{root + "/pg 15/bin/postgres", root + "/pg 15/bin/pg_ctl"}},
      {"  " + root.toUtf8() + "/win/bin/POSTGRES.EXE -D x\n",
       detail::PgCtl{root + "/win/bin/POSTGRES.EXE", root + "/win/bin/pg_ctl.exe"}},
      {root.toUtf8() + "/pg 15/bin/postgres", detail::PgCtl{root + "/pg 15/bin/postgres", root + "/pg 15/bin/pg_ctl"}},
      {root.toUtf8() + "/pg 15/bin/postmaster -D x", std::nullopt},
      {root.toUtf8() + "/missing/postgres -D x", std::nullopt},
      {root.toUtf8() + "/lonely/postgres -D x", std::nullopt},
      {root.toUtf8() + "/project/bin/postgres -D x",
       detail::PgCtl{root + "/pg 15/bin/postgres", root + "/pg 15/bin/pg_ctl"}},
      {"", std::nullopt},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(test::writeFile(root + "/pgdata/postmaster.opts", c.opts));
    const std::optional<detail::PgCtl> control = detail::pgCtlFor(root + "/pgdata");
    EXPECT_EQ(control.has_value(), c.control.has_value()) << c.opts.constData();
    // A mismatch has been reported above; this keeps the comparison from reading an empty
    // optional.
    if (control && c.control) {
      EXPECT_EQ(control->server, c.control->server);
      EXPECT_EQ(control->pgCtl, c.control->pgCtl);
    }
  }
  EXPECT_FALSE(detail::pgCtlFor(root + "/none"));
}

// Only a_conf and b_version are damaged. A missing PG_VERSION is not taken for damage, so
// d_no_version is left alone. The leading letters make the expected order of the result plain.
TEST_F(RunnerPostgres, FindsAndResetsOnlyDamagedDatabases) {
  const QString srv = server("damage");
  const QString conf = database(srv, "a_conf");
  const QString version = database(srv, "b_version");
  const QString clean = database(srv, "c_clean");
  const QString noVersion = database(srv, "d_no_version");
  putNul(conf + "/postgresql.conf");
  putNul(version + "/PG_VERSION");
  QFile::remove(noVersion + "/PG_VERSION");
  // Entries that are no data-folder holders.
  ASSERT_TRUE(test::writeFile(srv + "/.brevix/a_file", "x"));
  QDir().mkpath(srv + "/.brevix/empty");
  // Outside the project, reached only through links: never read or deleted.
  const QString outside = server("outside");
  const QString linkedData = database(outside, "x");
  putNul(linkedData + "/postgresql.conf");
  QDir().mkpath(srv + "/.brevix/e_linked");
  // The data behind both links is damaged and would show up in the results if links were followed.
  ASSERT_TRUE(QFile::link(linkedData, srv + "/.brevix/e_linked/pgdata"));
  ASSERT_TRUE(QFile::link(outside + "/.brevix/x", srv + "/.brevix/f_linked_database"));
  // Side files and a linked run folder of the damaged databases.
  const QString db = srv + "/.brevix/a_conf";
  for (const char *name : {"postgres.pid", "postgres.log", "postgres.log.1", "embedded_postgres_state.json",
                           "postgres.password", "keep.txt"})
    ASSERT_TRUE(test::writeFile(db + "/" + name, "x"));
  ASSERT_TRUE(test::writeFile(db + "/run/socket", "x"));
  QDir().mkpath(outside + "/run");
  ASSERT_TRUE(test::writeFile(outside + "/run/keep", "x"));
  // Resetting b_version must remove this link without emptying the folder it leads to.
  ASSERT_TRUE(QFile::link(outside + "/run", srv + "/.brevix/b_version/run"));

  EXPECT_EQ(awaitTask(findDamagedDatabases(srv)), (QStringList{conf, version}));
  EXPECT_EQ(awaitTask(resetDamagedDatabases(srv)), (QStringList{conf, version}));
  EXPECT_FALSE(QFile::exists(conf));
  EXPECT_FALSE(QFile::exists(version));
  // Of the damaged database's folder only the unknown file stays: the data, the known side files
  // and the run folder are gone.
  EXPECT_EQ(QDir(db).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"keep.txt"});
  EXPECT_TRUE(QFile::exists(clean + "/PG_VERSION"));
  EXPECT_TRUE(QFile::exists(noVersion + "/postgresql.conf"));
  EXPECT_TRUE(QFile::exists(linkedData + "/postgresql.conf"));
  EXPECT_TRUE(QFile::exists(outside + "/run/keep"));
  // After the reset nothing is left to find, so a second round would delete nothing.
  EXPECT_EQ(awaitTask(findDamagedDatabases(srv)), QStringList{});
  // A project without a .brevix folder gives an empty list, not an error.
  EXPECT_EQ(awaitTask(findDamagedDatabases(server("no-state"))), QStringList{});
}

} // namespace
} // namespace tarnwick
