/*
 * Pins down the file that remembers which tools were installed, where and when, since later
 * removals depend on what it says. A record is an ordered set of tools that is changed by making
 * copies; it is encoded to JSON, written through a temporary sibling file and read back. Most
 * tests compare a sample record with its exact text, or feed hand-written JSON to the decoder. The
 * rest cover the question of ownership and what is left on disk when a save succeeds or fails.
 */
#include "app/toolchain/install_record.h"

#include "tests/support/await_task.h"
#include "tests/support/hosts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono;
using tarnwick::test::awaitTask;

namespace {

InstallTime at(sys_days day, microseconds since) { return InstallTime(day) + since; }

// The three times cover the three lengths of the fraction in the text: t1 needs six digits
// (.456789), t2 fits in three (.007), and t3 is a whole second but still prints .000.
const InstallTime t1 = at(2024y / May / 1, hours(10) + minutes(2) + seconds(3) + microseconds(456789));
const InstallTime t2 = at(2025y / January / 31, hours(23) + minutes(59) + seconds(59) + milliseconds(7));
const InstallTime t3 = at(2023y / December / 24, hours(0));

// Holds one tool with all fields set, one with just a time and one without path lines, so the
// encoded text shows which keys are left out when a value is missing.
InstallRecord sampleRecord() {
  return InstallRecord()
      .withTool({ToolId::flutter,
                 "/home/me/develop/flutter",
                 "3.27.1",
                 t1,
                 {{"/home/me/.bashrc", "export PATH=\"/home/me/develop/flutter/bin:$PATH\""},
                  {kUserPathRegistryMarker, "C:\\sdk\\bin"}}})
      .withTool({ToolId::developerMode, std::nullopt, std::nullopt, t2, {}})
      .withTool({ToolId::brevixCli, "/home/me/.local/state/Dart/install/bin/brevix", "2.1.0", t3, {}});
}

// This is compared byte for byte, so indentation, key order and the missing final newline are all
// part of the format. Empty paths, versions and path line lists have no key at all, rather than
// null or [].
const QByteArray sampleText = R"({
  "schemaVersion": 1,
  "installedBy": "Tarnwick",
  "tools": {
    "flutter": {
      "path": "/home/me/develop/flutter",
      "version": "3.27.1",
      "installedAt": "2024-05-01T10:02:03.456789Z",
      "pathLines": [
        {
          "file": "/home/me/.bashrc",
          "line": "export PATH=\"/home/me/develop/flutter/bin:$PATH\""
        },
        {
          "file": "HKCU\\Environment\\Path",
          "line": "C:\\sdk\\bin"
        }
      ]
    },
    "developer_mode": {
      "installedAt": "2025-01-31T23:59:59.007Z"
    },
    "brevix_cli": {
      "path": "/home/me/.local/state/Dart/install/bin/brevix",
      "version": "2.1.0",
      "installedAt": "2023-12-24T00:00:00.000Z"
    }
  }
})";

// The schema is pasted in as raw JSON text, not as a number, so a test can choose its spelling,
// such as 1.0.
QByteArray recordWithTools(const QByteArray &tools, const QByteArray &schema = "1") {
  return R"({"schemaVersion": )" + schema + R"(, "tools": )" + tools + "}";
}

// Root passes every permission check; without these capabilities a
// read-only folder is read-only for this thread too.
class NoPermissionOverride {
public:
  NoPermissionOverride() {
    // The current sets must be read before they are reduced, because the destructor restores from
    // this copy. Pid 0 in the header stands for the calling thread.
    syscall(SYS_capget, &_header, _saved);
    __user_cap_data_struct reduced[2] = {_saved[0], _saved[1]};
    // Only the effective bits are cleared. The permitted set is untouched, which is what allows
    // the destructor to raise them again. All three capabilities have numbers below 32, so they
    // sit in the first of the two words.
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    syscall(SYS_capset, &_header, reduced);
  }
  ~NoPermissionOverride() { syscall(SYS_capset, &_header, _saved); }

private:
  __user_cap_header_struct _header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct _saved[2]{};
};

} // namespace

TEST(InstallRecord, EncodesByteExactlyAndReadsBack) {
  const InstallRecord record = sampleRecord();
  EXPECT_EQ(record.encode(), sampleText);
  const InstallRecord decoded = InstallRecord::decode(sampleText);
  EXPECT_EQ(decoded, record);
  EXPECT_EQ(decoded[ToolId::flutter]->installedAt, t1);
  EXPECT_TRUE(InstallRecord::decode(sampleRecord().without(ToolId::flutter).encode())[ToolId::brevixCli]);

  // Times before the epoch keep their microseconds too.
  const InstallTime early = InstallTime() - microseconds(1);
  const InstallRecord old = InstallRecord().withTool({ToolId::developerMode, std::nullopt, std::nullopt, early, {}});
  EXPECT_TRUE(old.encode().contains("\"installedAt\": \"1969-12-31T23:59:59.999999Z\""));
  EXPECT_EQ(InstallRecord::decode(old.encode()), old);
}

TEST(InstallRecord, OrderOfToolsFollowsTheRecord) {
  const auto names = [](const InstallRecord &record) {
    QStringList out;
    for (const auto &[id, install] : record.tools().entries())
      out << manifestId(id);
    return out;
  };
  const InstallRecord record = sampleRecord();
  // Adding a tool that is already recorded replaces it in place, so flutter stays first with its
  // new version, while git is new and goes to the end. The order has to survive encoding and
  // decoding as well.
  const InstallRecord updated =
      record.withTool(record[ToolId::flutter]->copyWith(QStringLiteral("3.29.0")))
          .withTool({ToolId::git, "C:\\Git", "2.47.1", t3, {}});
  EXPECT_EQ(names(updated), (QStringList{"flutter", "developer_mode", "brevix_cli", "git"}));
  EXPECT_EQ(names(InstallRecord::decode(updated.encode())), names(updated));
  EXPECT_EQ(updated[ToolId::flutter]->version, "3.29.0");
  EXPECT_EQ(updated[ToolId::flutter]->pathLines.size(), 2u);
  // An empty list that is given differs from no list: it replaces the path lines, while the
  // version, not given here, is kept.
  EXPECT_EQ(updated[ToolId::flutter]->copyWith(std::nullopt, std::vector<RecordedPathLine>{}).version, "3.29.0");
  EXPECT_EQ(names(updated.without(ToolId::developerMode)), (QStringList{"flutter", "brevix_cli", "git"}));
  // File order is kept, not the tools' declaration order.
  const auto reversed = InstallRecord::decode(recordWithTools(R"({"brevix_cli": {}, "git": {}, "flutter": {}})"));
  EXPECT_EQ(names(reversed), (QStringList{"brevix_cli", "git", "flutter"}));
}

TEST(InstallRecord, TolerantReading) {
  // Each of these makes the whole document unusable, and the decoder answers with an empty record
  // instead of throwing. The byte 0xff can never occur in UTF-8, so the last text fails even
  // though its structure is sound.
  const std::pair<QByteArray, const char *> empties[] = {
      {recordWithTools("{\"flutter\": {}}", "2"), "schema 2"},
      {recordWithTools("[]"), "tools an array"},
      {R"({"tools": {"flutter": {}}})", "no schema"},
      {"[1]", "not an object"},
      {"{\"schemaVersion\": 1, \"tools\": {", "not JSON"},
      {recordWithTools("{\"flutter\": {\"path\": \"/\xff\"}}"), "not UTF-8"},
  };
  for (const auto &[text, what] : empties)
    EXPECT_TRUE(InstallRecord::decode(text).isEmpty()) << what;

  // Damage inside a readable document costs only the part it touches. The unknown name "dart" and
  // the non-object "git" are dropped, a null path reads as no path, and a schema of 1.0 is equal
  // to 1.
  const InstallRecord record = InstallRecord::decode(recordWithTools(
      R"({"dart": {"path": "/x"}, "git": 3, "flutter": {"installedAt": "yesterday"}, )"
      R"("brevix_cli": {"installedAt": "2024-05-01T12:00:00.1234567+02:00", "path": null, "pathLines": )"
      R"([{"file": "/p"}, {"file": "/p", "line": "x"}, "y", {"file": 1, "line": "z"}]}, )"
      R"("developer_mode": {"pathLines": {"file": "/p", "line": "x"}}})",
      "1.0"));
  std::vector<ToolId> ids;
  for (const auto &[id, install] : record.tools().entries())
    ids.push_back(id);
  EXPECT_EQ(ids, (std::vector{ToolId::flutter, ToolId::brevixCli, ToolId::developerMode}));
  const auto flutter = *record[ToolId::flutter];
  // A time that is text but cannot be parsed falls back to the epoch, and the tool itself stays in
  // the record.
  EXPECT_EQ(flutter.installedAt, InstallTime());
  EXPECT_EQ(flutter.path, std::nullopt);
  EXPECT_EQ(flutter.version, std::nullopt);
  EXPECT_TRUE(flutter.pathLines.empty());
  const auto cli = *record[ToolId::brevixCli];
  // 12:00 at +02:00 is 10:00 UTC. The seventh digit is cut off, not rounded: .1234567 becomes
  // 123456 microseconds, where rounding would give 123457.
  EXPECT_EQ(cli.installedAt, at(2024y / May / 1, hours(10) + microseconds(123456)));
  // Of the four list elements only the one whose file and line are both strings survives.
  EXPECT_EQ(cli.pathLines, (std::vector<RecordedPathLine>{{"/p", "x"}}));
  EXPECT_TRUE(record[ToolId::developerMode]->pathLines.empty());

  // A path, version or time of the wrong JSON type is the one kind of damage that throws, unlike
  // null or unparsable text above.
  for (const char *entry : {R"({"path": 1})", R"({"version": true})", R"({"installedAt": 5})"})
    EXPECT_THROW(InstallRecord::decode(recordWithTools(QByteArray("{\"flutter\": ") + entry + "}")),
                 InstallRecordFormatError)
        << entry;
}

TEST(InstallRecord, Owns) {
  const InstallRecord record =
      InstallRecord()
          .withTool({ToolId::flutter, "C:\\Users\\me\\develop\\flutter", "3.27.1", t1, {}})
          .withTool({ToolId::git, std::nullopt, "2.47.1", t1, {}})
          .withTool({ToolId::developerMode, std::nullopt, std::nullopt, t1, {}});
  struct Case {
    ToolId id;
    std::optional<QString> path;
    const HostPlatform &host;
    bool owns;
  };
  // Paths are compared by the rules of the host: Windows ignores case, slash direction, a trailing
  // separator and "x/.." steps, while Linux treats a change of case as another folder. The whole
  // path must match, so flutter2 is not flutter. Asking without a path accepts a recorded one, but
  // git recorded without a path is never owned here. Developer mode has no location, so being
  // recorded is enough.
  const Case cases[] = {
      {ToolId::flutter, "c:\\users\\ME\\develop\\flutter\\", windowsHost, true},
      {ToolId::flutter, "C:/Users/me/develop/x/../flutter", windowsHost, true},
      {ToolId::flutter, std::nullopt, windowsHost, true},
      {ToolId::flutter, "C:\\Users\\me\\develop\\flutter2", windowsHost, false},
      {ToolId::flutter, "c:\\users\\ME\\develop\\flutter", linuxHost, false},
      {ToolId::git, "C:\\Program Files\\Git", windowsHost, false},
      {ToolId::git, std::nullopt, windowsHost, false},
      {ToolId::developerMode, std::nullopt, windowsHost, true},
      {ToolId::developerMode, "anything", windowsHost, true},
      {ToolId::brevixCli, std::nullopt, windowsHost, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(record.owns(c.id, c.path, c.host), c.owns)
        << toString(c.id).toStdString() << " " << c.path.value_or("(none)").toStdString();
}

TEST(InstallRecord, SaveAndLoad) {
  // With this mask a plainly created file would be 0644, so the 0600 expected below has to come
  // from the save itself.
  test::UmaskGuard umask(022);
  QTemporaryDir dir;
  // Neither "state" nor ".brevix" exists yet, so the load must cope with a missing file and the
  // first save has to create both folders.
  const QString file = dir.filePath("state/.brevix/tarnwick_installs.json");
  EXPECT_TRUE(awaitTask(InstallRecord::load(file)).isEmpty());

  awaitTask(sampleRecord().save(file));
  EXPECT_EQ(test::readFile(file), sampleText);
  EXPECT_EQ(test::fileMode(file), 0600);
  EXPECT_FALSE(QFile::exists(file + ".tmp"));
  EXPECT_EQ(awaitTask(InstallRecord::load(file)), sampleRecord());

  // A bad file reads as empty and stays until the next save.
  const QByteArray bad = recordWithTools(R"({"flutter": {"path": 1}})");
  ASSERT_TRUE(test::writeFile(file, bad));
  EXPECT_TRUE(awaitTask(InstallRecord::load(file)).isEmpty());
  EXPECT_EQ(test::readFile(file), bad);

  // Neither the old file's mode nor a leftover sibling's widens the new one.
  const QFileDevice::Permissions wide = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther;
  ASSERT_TRUE(test::writeFile(file + ".tmp", "leftover") && QFile::setPermissions(file + ".tmp", wide) &&
              QFile::setPermissions(file, wide));
  awaitTask(sampleRecord().save(file));
  EXPECT_EQ(test::fileMode(file), 0600);
  EXPECT_EQ(test::readFile(file), sampleText);
  // Saving a record without tools deletes the file instead of writing an empty one, and doing so
  // again when no file exists is not an error.
  awaitTask(sampleRecord().without(ToolId::flutter).without(ToolId::developerMode).without(ToolId::brevixCli).save(file));
  EXPECT_FALSE(QFile::exists(file));
  awaitTask(InstallRecord::empty().save(file));
  EXPECT_FALSE(QFile::exists(file));
}

TEST(InstallRecord, FailedSaveKeepsThePreviousFile) {
  QTemporaryDir dir;
  const QString folder = dir.filePath("ro");
  const QString file = folder + "/tarnwick_installs.json";
  awaitTask(sampleRecord().save(file));
  // The first save has to come before this, since the folder then loses its write permission and
  // no entry in it can be created, renamed or deleted.
  ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  {
    NoPermissionOverride guard;
    const InstallRecord changed = sampleRecord().without(ToolId::flutter);
    EXPECT_THROW(awaitTask(changed.save(file)), AppException);
    // Saving an empty record means deleting the file, which also needs write permission on the
    // folder, so it fails in the same way.
    EXPECT_THROW(awaitTask(InstallRecord::empty().save(file)), AppException);
  }
  EXPECT_EQ(test::readFile(file), sampleText);
  EXPECT_FALSE(QFile::exists(file + ".tmp"));
  // Write permission is given back so that the temporary directory can delete its contents at the
  // end of the test.
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

  // The rename fails when the file's name is taken by a folder: the
  // temporary file goes again.
  const QString taken = dir.filePath("taken");
  ASSERT_TRUE(QDir().mkpath(taken + "/x"));
  EXPECT_THROW(awaitTask(sampleRecord().save(taken)), AppException);
  EXPECT_FALSE(QFile::exists(taken + ".tmp"));
}
