// Client values, validation, the environment rules and event decoding.
#include "ptyrelay/src/internal/native_event.h"
#include "ptyrelay/src/pty_exception.h"
#include "ptyrelay/src/pty_session.h"
#include "ptyrelay/src/pty_spawn_options.h"
#include "ptyrelay_host/ptyrelay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace tarnwick::ptyrelay {
namespace {

// The text form of what `run` throws; empty when it throws nothing.
QString thrown(const std::function<void()> &run) {
  // The error's kind and message end up in one string, so a single comparison checks both.
  try {
    run();
  } catch (const std::exception &error) {
    return errorText(error);
  }
  return {};
}

// Both limits are inclusive: 0 and 32768 fall just outside, while 32767 columns by 1 row passes
// without an exception.
TEST(PtyValuesTest, SizesAreCheckedColumnsFirst) {
  EXPECT_EQ(thrown([] { PtySize{0, 24}.validate(); }),
            "Invalid argument (columns): must be between 1 and 32767: 0");
  EXPECT_EQ(thrown([] { PtySize{80, 32768}.validate(); }),
            "Invalid argument (rows): must be between 1 and 32767: 32768");
  // Both dimensions are wrong here, yet only the columns are reported, which fixes the order of
  // the two checks.
  EXPECT_EQ(thrown([] { PtySize{0, 0}.validate(); }),
            "Invalid argument (columns): must be between 1 and 32767: 0");
  EXPECT_EQ(thrown([] { PtySize{32767, 1}.validate(); }), QString());
}

TEST(PtyValuesTest, TextForms) {
  EXPECT_EQ(errorText(PtyIoException(QStringLiteral("Killing PTY failed"), PtyNativeError{})),
            "PtyIoException: Killing PTY failed");
  EXPECT_EQ(errorText(PtyClosedException()), "PtyClosedException: PTY session is closed");
  EXPECT_EQ(errorText(PtyUnsupportedException()),
            "PtyUnsupportedException: POSIX signals are unsupported on Windows");
  EXPECT_EQ(errorText(PtyStateError(QStringLiteral("x"))), "Bad state: x");
  EXPECT_EQ(toString(PtyExit(PtyExitCode{3})), "PtyExitCode(3)");
  EXPECT_EQ(toString(PtyExit(PtySignalExit{9})), "PtySignalExit(9)");
  EXPECT_EQ(toString(PtyErrorKind::closed), "PtyErrorKind.closed");
  EXPECT_EQ(toString(PtyErrorDomain::hresult), "PtyErrorDomain.hresult");
  // int is a C++ keyword, so the enumerator needs its trailing underscore; the text form drops it.
  EXPECT_EQ(toString(PosixSignal::int_), "PosixSignal.int");
}

TEST(PtyValuesTest, NativeErrorRecordsDecode) {
  PtyError record{};
  // 0 is rejected as an enum value, so a record that was never filled in throws instead of
  // decoding to some default.
  EXPECT_EQ(thrown([&] { readNativeError(record); }), "Bad state: Unknown native enum value: 0");

  record.domain = PTY_ERROR_DOMAIN_HRESULT;
  record.kind = PTY_ERROR_SPAWN_FAILED;
  // The upper 32 bits are set, as in a negative HRESULT sign-extended to 64 bits. Decoding must
  // keep them and not return 0x80070002.
  record.code = 0xFFFFFFFF80070002ull;
  std::strcpy(record.message, "creating pseudo console failed");
  const PtyNativeError error = readNativeError(record);
  EXPECT_EQ(error.domain, PtyErrorDomain::hresult);
  EXPECT_EQ(error.kind, PtyErrorKind::spawnFailed);
  EXPECT_EQ(error.code, 0xFFFFFFFF80070002ull);
  EXPECT_EQ(error.message, "creating pseudo console failed");

  // No terminator is left in the array, so decoding has to stop at the array's size. Here that
  // gives 256 characters.
  std::memset(record.message, 'a', sizeof record.message);
  EXPECT_EQ(readNativeError(record).message.size(), 256);
  record.kind = 11;
  EXPECT_EQ(thrown([&] { readNativeError(record); }), "Bad state: Unknown native enum value: 11");
}

TEST(PtyValuesTest, OptionsAreValidatedInOrder) {
  // Building the string from a QChar keeps the NUL as a real character, so "b" + nul has length 2
  // and the expected texts end in the same NUL.
  const QString nul(QChar(u'\0'));
  struct Case {
    std::function<void(PtySpawnOptions &)> change;
    QString expected;
  };
  // Validation stops at the first fault, in the order executable, arguments, working directory,
  // size, environment. Several cases plant two faults to prove this: with a NUL in the working
  // directory and 0 rows, only the working directory is named.
  const std::vector<Case> cases = {
      {[](PtySpawnOptions &o) { o.executable.clear(); },
       "Invalid argument (executable): cannot be empty: "},
      {[&](PtySpawnOptions &o) { o.executable = "a" + nul; o.arguments = {"b" + nul}; },
       "Invalid argument (executable): cannot contain NUL bytes: a" + nul},
      {[&](PtySpawnOptions &o) { o.arguments = {"b" + nul}; o.workingDirectory = nul; },
       "Invalid argument (arguments): cannot contain NUL bytes: b" + nul},
      {[&](PtySpawnOptions &o) { o.workingDirectory = "w" + nul; o.size.rows = 0; },
       "Invalid argument (workingDirectory): cannot contain NUL bytes: w" + nul},
      {[](PtySpawnOptions &o) { o.size.rows = 0; o.environment = PtyReplacedEnvironment{{"", "x"}}; },
       "Invalid argument (rows): must be between 1 and 32767: 0"},
      {[](PtySpawnOptions &o) { o.environment = PtyReplacedEnvironment{{"A", "1"}, {"", "x"}}; },
       "Invalid argument (environment key): must not be empty: "},
      {[](PtySpawnOptions &o) { o.environment = PtyReplacedEnvironment{{"A=B", "x"}}; },
       "Invalid argument (environment key): must not contain = or NUL bytes: A=B"},
      {[&](PtySpawnOptions &o) { o.environment = PtyReplacedEnvironment{{"A" + nul, "x"}}; },
       "Invalid argument (environment key): must not contain = or NUL bytes: A" + nul},
      {[&](PtySpawnOptions &o) { o.environment = PtyReplacedEnvironment{{"A", "x" + nul}}; },
       "Invalid argument (environment value for A): must not contain NUL bytes: x" + nul},
  };
  for (const Case &c : cases) {
    // Each case changes fresh options that are otherwise valid, so a fault from one case can't
    // hide the message of the next.
    PtySpawnOptions options;
    options.executable = "/bin/true";
    c.change(options);
    EXPECT_EQ(thrown([&] { options.validate(); }), c.expected);
  }
}

TEST(PtyValuesTest, EnvironmentRulesFollowTheHost) {
  using Map = std::map<QString, QString>;
  const HostPlatform windows(HostOs::windows), linux(HostOs::linux);
  struct Case {
    PtyReplacedEnvironment environment;
    Map onWindows;
    Map elsewhere;
  };
  // Windows ignores case in variable names, so they are folded to upper case: Path=a with PATH=b
  // leaves only PATH=b, and b=2 becomes B=2. Elsewhere the spelling is kept and both entries stay.
  const std::vector<Case> cases = {
      {{{"Path", "a"}, {"PATH", "b"}}, {{"PATH", "b"}}, {{"PATH", "b"}, {"Path", "a"}}},
      {{{"b", "2"}, {"A", "1"}}, {{"A", "1"}, {"B", "2"}}, {{"A", "1"}, {"b", "2"}}},
      {{{"http_proxy", "p"}, {"HTTP_PROXY", "q"}}, {{"HTTP_PROXY", "q"}},
       {{"HTTP_PROXY", "q"}, {"http_proxy", "p"}}},
      {{}, {}, {}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(buildEnvironment(c.environment, windows), c.onWindows);
    EXPECT_EQ(buildEnvironment(c.environment, linux), c.elsewhere);
  }
  // Sorted by code units: "Z" (0x5A) before "a" (0x61) and "_" (0x5F).
  const Map sorted = buildEnvironment({{"a", "1"}, {"_", "2"}, {"Z", "3"}}, linux);
  std::vector<QString> names;
  for (const auto &entry : sorted)
    names.push_back(entry.first);
  EXPECT_EQ(names, (std::vector<QString>{"Z", "_", "a"}));
}

TEST(NativeEventTest, MalformedMessagesAreFormatErrors) {
  using L = QVariantList;
  const QVariant bytes(QByteArray("x"));
  struct Case {
    QVariant message;
    QString expected;
  };
  // Field counts include the type in element 0, so {10, 0} has 2 fields where 1 is allowed. Values
  // aren't converted: the string 3, the double 1.5 and a list of integers offered as bytes are
  // refused, and the text shows the type found.
  const std::vector<Case> cases = {
      {QVariant(QStringLiteral("x")), "Native event must be a non-empty list"},
      {QVariant(L{}), "Native event must be a non-empty list"},
      {QVariant(L{QStringLiteral("3"), bytes}), "Native event field 0 must be an integer; got QString (3)"},
      {QVariant(L{11}), "Unknown native event type: 11"},
      {QVariant(L{0}), "Unknown native event type: 0"},
      {QVariant(L{10, 0}), "Native event type 10 must contain exactly 1 fields; got 2"},
      {QVariant(L{1, 5}), "Native event type 1 must contain exactly 3 fields; got 2"},
      {QVariant(L{3, QVariant(L{1, 2})}), "Native event field 1 must be a byte list; got QVariantList ([1, 2])"},
      {QVariant(L{1, QStringLiteral("x"), 24}), "Native event field 1 must be an integer; got QString (x)"},
      {QVariant(L{5, 1.5}), "Native event field 1 must be an integer; got double (1.5)"},
      {QVariant(L{8, 2, 0}), "Unknown process exit kind: 2"},
      {QVariant(L{7, 2, 11, 0, QStringLiteral("m")}), "Unknown error kind: 11"},
      {QVariant(L{2, 5, 1, 0, QStringLiteral("m")}), "Unknown error domain: 5"},
      {QVariant(L{9, 1, 1, 0, 5}), "Native error message must be a string"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected.toStdString());
    try {
      parseNativeEvent(c.message);
      ADD_FAILURE() << "parsed";
    } catch (const NativeEventFormatError &error) {
      EXPECT_EQ(error.message(), c.expected);
    }
  }
}

TEST(NativeEventTest, WellFormedMessagesDecode) {
  using L = QVariantList;
  EXPECT_TRUE(std::holds_alternative<NativeSpawned>(parseNativeEvent(L{1, qint64(42), qint64(24)})));
  // std::get throws when the variant holds another event, so this also checks which event the type
  // number maps to.
  const auto exit = std::get<NativeProcessExit>(parseNativeEvent(L{8, 0, qint64(3)}));
  EXPECT_EQ(exit.exit, PtyExit(PtyExitCode{3}));
  // Field 1 chooses how the last field is read: 0 makes the 3 above an exit code, 1 makes the 9 a
  // signal number.
  const auto signal = std::get<NativeProcessExit>(parseNativeEvent(L{8, 1, qint64(9)}));
  EXPECT_EQ(signal.exit, PtyExit(PtySignalExit{9}));
  const auto failed =
      std::get<NativeSpawnFailed>(parseNativeEvent(L{2, 1, 2, qint64(2), QStringLiteral("gone")}));
  EXPECT_EQ(failed.error, (PtyNativeError{PtyErrorDomain::posix, PtyErrorKind::notFound, 2, "gone"}));
  const auto output = std::get<NativeOutput>(parseNativeEvent(L{3, QByteArray("hi")}));
  EXPECT_EQ(output.bytes, "hi");
  EXPECT_EQ(std::get<NativeWriteComplete>(parseNativeEvent(L{5, qint64(7)})).token, 7u);
  // Only the type counts here: {10, 0} is malformed for parseNativeEvent because of its extra
  // field, yet it is still recognised as the end of the session.
  EXPECT_TRUE(isSessionClosedMessage(L{10, 0}));
  EXPECT_FALSE(isSessionClosedMessage(L{4}));
}

} // namespace
} // namespace tarnwick::ptyrelay
