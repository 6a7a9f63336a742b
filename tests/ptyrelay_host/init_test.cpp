// Runs in its own program: the posting facility is never set here.
#include "ptyrelay_host/ptyrelay.h"

#include <gtest/gtest.h>

namespace {

int32_t refuseAll(void *, int64_t, const PtyEventValue *, size_t) { return 0; }

TEST(EventPosting, StartFailsUntilTheFacilityIsSet) {
  const char *const none[] = {nullptr};
  PtySpawnOptions options{};
  options.executable = "/bin/true";
  options.argv = none;
  options.env = none;
  options.size = PtySize{24, 80, 0, 0};
  options.inputQueueCapacity = 1;
  options.outputCreditWindow = 1;
  PtySession *session = nullptr;
  PtyError error;
  // The options are filled in, so what fails the start is the absent posting facility; the session
  // pointer stays null and the message names the function to call first.
  EXPECT_EQ(pty_session_start(&options, &session, &error), 0);
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(error.domain, PTY_ERROR_DOMAIN_INTERNAL);
  EXPECT_EQ(error.kind, PTY_ERROR_INTERNAL);
  EXPECT_EQ(error.code, 0u);
  EXPECT_NE(std::string(error.message).find("pty_init_event_posting"), std::string::npos);

  EXPECT_NE(pty_init_event_posting(nullptr), 0);
  // Each refused table differs from a good one in a single field, put back before the next is
  // tried: version, then function pointer, then size. The last call succeeds, so a refused attempt
  // doesn't block a later one.
  PtyEventPosting posting{PTY_EVENT_POSTING_VERSION + 1, sizeof(PtyEventPosting), nullptr, refuseAll};
  EXPECT_NE(pty_init_event_posting(&posting), 0);
  posting.version = PTY_EVENT_POSTING_VERSION;
  posting.post = nullptr;
  EXPECT_NE(pty_init_event_posting(&posting), 0);
  posting.post = refuseAll;
  posting.structSize = 8;
  EXPECT_NE(pty_init_event_posting(&posting), 0);
  posting.structSize = sizeof(PtyEventPosting);
  EXPECT_EQ(pty_init_event_posting(&posting), 0);
}

} // namespace
