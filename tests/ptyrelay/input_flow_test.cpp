// Write tokens and in-flight accounting, against a scripted write action.
#include "ptyrelay/src/internal/input_flow_controller.h"
#include "ptyrelay/src/pty_exception.h"

#include <gtest/gtest.h>

#include <deque>

namespace tarnwick::ptyrelay {
namespace {

struct ScriptedWrites {
  std::deque<PtyWriteResult> answers; // accepted when empty
  std::vector<uint64_t> tokens;
  bool fail = false;

  InputFlowController::WriteAction action() {
    return [this](uint64_t token, const QByteArray &) {
      tokens.push_back(token);
      if (fail)
        throw PtyIoException(QStringLiteral("Writing to PTY failed"), PtyNativeError{});
      if (answers.empty())
        return PtyWriteResult::accepted;
      const PtyWriteResult answer = answers.front();
      answers.pop_front();
      return answer;
    };
  }
};

TEST(InputFlowTest, TokensCountNativeAttemptsAndCompletionsFreeTheirBytes) {
  ScriptedWrites writes;
  writes.answers = {PtyWriteResult::accepted, PtyWriteResult::backpressured};
  InputFlowController input(writes.action());
  EXPECT_EQ(input.tryWrite("abc"), PtyWriteResult::accepted);
  EXPECT_EQ(input.tryWrite("de"), PtyWriteResult::backpressured);
  EXPECT_EQ(input.tryWrite(""), PtyWriteResult::accepted); // no native call
  EXPECT_EQ(input.tryWrite("fghi"), PtyWriteResult::accepted);
  EXPECT_EQ(writes.tokens, (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(input.inFlightBytes(), 7u);
  input.handleWriteComplete(2); // refused, never pending
  input.handleWriteComplete(1);
  EXPECT_EQ(input.inFlightBytes(), 4u);
  input.handleWriteComplete(1); // once only
  EXPECT_EQ(input.inFlightBytes(), 4u);
  input.handleWriteComplete(3);
  EXPECT_EQ(input.inFlightBytes(), 0u);
}

TEST(InputFlowTest, ClosedAndFailedWritesCloseTheInput) {
  ScriptedWrites closing;
  closing.answers = {PtyWriteResult::closed};
  InputFlowController closed(closing.action());
  EXPECT_EQ(closed.tryWrite("a"), PtyWriteResult::closed);
  EXPECT_EQ(closed.tryWrite("b"), PtyWriteResult::closed);
  EXPECT_EQ(closing.tokens.size(), 1u);

  ScriptedWrites failing;
  failing.fail = true;
  InputFlowController failed(failing.action());
  EXPECT_THROW(failed.tryWrite("a"), PtyIoException);
  EXPECT_TRUE(failed.isClosed());
  EXPECT_EQ(failed.tryWrite("b"), PtyWriteResult::closed);

  // Closing forgets what was in flight.
  ScriptedWrites accepting;
  InputFlowController open(accepting.action());
  open.tryWrite("abc");
  open.closeWithError(std::make_exception_ptr(PtyClosedException()));
  EXPECT_EQ(open.inFlightBytes(), 0u);
  EXPECT_EQ(open.tryWrite("d"), PtyWriteResult::closed);
}

} // namespace
} // namespace tarnwick::ptyrelay
