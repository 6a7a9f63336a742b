#include "kest/src/utils/inherited.h"
#include "kest/src/utils/text.h"
#include "tests/kest/src/utils/probe_widget.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kest {
namespace {

using test::ProbeWidget;

KestProvider<int> *notifyingInt(QWidget *host, int value) {
  return new KestProvider<int>(host, value, [](int a, int b) { return a != b; });
}

TEST(KestProvider, FindsTheExactTypeOnly) {
  QWidget root;
  auto *child = new QWidget(&root);
  new KestProvider<int>(&root, 7);
  EXPECT_EQ(KestProvider<int>::of(child), 7);
  EXPECT_EQ(KestProvider<long>::maybeOf(child), nullptr);
  try {
    KestProvider<long>::of(child);
    FAIL() << "no provider of long, yet of answered";
  } catch (const KestError &error) {
    EXPECT_TRUE(QString::fromStdString(error.what()).startsWith("Could not find long"))
        << error.what();
  }
}

TEST(KestProvider, OnlyListeningWidgetsRefresh) {
  QWidget root;
  auto *provider = notifyingInt(&root, 1);
  int seenByListener = 0;
  auto *listener = new ProbeWidget(&root, [&](ProbeWidget *w) { seenByListener = KestProvider<int>::of(w); });
  auto *reader = new ProbeWidget(&root, [](ProbeWidget *w) { read<int>(w); });
  const int listenerBefore = listener->refreshes, readerBefore = reader->refreshes;

  provider->setData(2);
  EXPECT_EQ(listener->refreshes, listenerBefore + 1);
  EXPECT_EQ(seenByListener, 2);
  EXPECT_EQ(reader->refreshes, readerBefore);

  provider->setData(2); // the rule answers false for an equal value
  EXPECT_EQ(listener->refreshes, listenerBefore + 1);
}

TEST(KestProvider, WithoutARuleNobodyRefreshes) {
  QWidget root;
  auto *provider = new KestProvider<int>(&root, 1);
  auto *listener = new ProbeWidget(&root, [](ProbeWidget *w) { KestProvider<int>::of(w); });
  const int before = listener->refreshes;
  provider->setData(5);
  EXPECT_EQ(listener->refreshes, before);
  EXPECT_EQ(KestProvider<int>::of(listener), 5);
}

TEST(KestIndexProvider, NotifiesOnlyForAnotherIndex) {
  QWidget root;
  auto *provider = KestIndexProvider::attach(&root, 3);
  auto *listener = new ProbeWidget(&root, [](ProbeWidget *w) { KestProvider<KestProviderIndex>::of(w); });
  const int before = listener->refreshes;
  provider->setData({3});
  EXPECT_EQ(listener->refreshes, before);
  provider->setData({4});
  EXPECT_EQ(listener->refreshes, before + 1);
}

TEST(KestInherited, AReparentedWidgetFollowsItsNewProviderOnly) {
  QWidget first, second;
  auto *firstProvider = notifyingInt(&first, 1);
  auto *secondProvider = notifyingInt(&second, 10);
  int seen = 0;
  auto *widget = new ProbeWidget(&first, [&](ProbeWidget *w) { seen = KestProvider<int>::of(w); });
  EXPECT_EQ(seen, 1);

  widget->setParent(&second);
  EXPECT_EQ(seen, 10); // the new parent refreshed it
  const int before = widget->refreshes;
  firstProvider->setData(2);
  EXPECT_EQ(widget->refreshes, before);
  secondProvider->setData(11);
  EXPECT_EQ(seen, 11);
}

TEST(KestInherited, ALogicalParentLeadsIntoTheOpenersSubtree) {
  QWidget app, overlay;
  auto *opener = new QWidget(&app);
  notifyingInt(&app, 4);
  new KestProvider<int>(&overlay, 99);
  int seen = 0;
  auto *entry = new QWidget(&overlay);
  auto *inside = new ProbeWidget(entry, [&](ProbeWidget *w) { seen = KestProvider<int>::of(w); });
  EXPECT_EQ(seen, 99);
  setLogicalParent(entry, opener);
  EXPECT_EQ(logicalParent(entry), opener);
  EXPECT_EQ(seen, 4);
  EXPECT_EQ(logicalParent(inside), entry);
}

TEST(KestInherited, AnEntryOutlivingItsOpenerLooksUpThroughItsParent) {
  QWidget app, overlay;
  auto *opener = new QWidget(&app);
  notifyingInt(&app, 4);
  new KestProvider<int>(&overlay, 99);
  auto *entry = new QWidget(&overlay);
  setLogicalParent(entry, opener);
  ASSERT_EQ(KestProvider<int>::of(entry), 4);
  delete opener;
  EXPECT_EQ(logicalParent(entry), &overlay);
  EXPECT_EQ(KestProvider<int>::of(entry), 99);
}

// Counts the kit's warnings while it lives.
class WarningCounter {
public:
  WarningCounter() { previous = qInstallMessageHandler(&WarningCounter::handle); }
  ~WarningCounter() { qInstallMessageHandler(previous); }
  static inline int warnings = 0;

private:
  static void handle(QtMsgType type, const QMessageLogContext &context, const QString &) {
    if (type == QtWarningMsg && QByteArray(context.category).startsWith("kest."))
      ++warnings;
  }
  QtMessageHandler previous;
};

TEST(KestInherited, ALinkThatWouldCloseALoopIsRefused) {
  // (what the entry is linked to, relative to a chain entry > child >
  // grandchild, with a second entry opened from the grandchild)
  const std::vector<std::pair<const char *, int>> cases = {
      {"itself", 0}, {"its child", 1}, {"its grandchild", 2}, {"an entry it opened", 3}};
  for (const auto &[name, depth] : cases) {
    SCOPED_TRACE(name);
    QWidget app, overlay;
    notifyingInt(&app, 4);
    auto *opener = new QWidget(&app);
    auto *entry = new QWidget(&overlay);
    setLogicalParent(entry, opener);
    auto *child = new QWidget(entry);
    auto *grandchild = new ProbeWidget(child);
    auto *nested = new QWidget(&overlay);
    setLogicalParent(nested, grandchild);
    QWidget *const targets[] = {entry, child, grandchild, nested};
    WarningCounter::warnings = 0;
    WarningCounter counter;
    setLogicalParent(entry, targets[depth]);
    ASSERT_EQ(logicalParent(entry), opener);
    setLogicalParent(entry, targets[depth]);
    EXPECT_EQ(WarningCounter::warnings, 1); // once, not per attempt
    int seen = 0;
    grandchild->setRead([&](ProbeWidget *w) { seen = KestProvider<int>::of(w); });
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(KestProvider<int>::of(nested), 4);
  }
}

TEST(KestDefaultTextStyle, AMergeKeepsItsPatchOverTheStyleAbove) {
  QWidget root;
  auto *outer = new KestDefaultTextStyle(&root, {.color = kBlack, .fontSize = 14.0});
  auto *inner = new QWidget(&root);
  KestDefaultTextStyle::merge(inner, {.fontSize = 20.0});
  TextStyle seen;
  new ProbeWidget(inner, [&](ProbeWidget *w) { seen = KestDefaultTextStyle::of(w); });
  EXPECT_EQ(seen.fontSize, 20.0);
  EXPECT_EQ(seen.color, kBlack);

  outer->setValue({.color = kWhite, .fontSize = 14.0});
  EXPECT_EQ(seen.color, kWhite); // the outer change reached the merged reader
  EXPECT_EQ(seen.fontSize, 20.0);
}

TEST(Pick, TakesTheFirstPresentLink) {
  const std::optional<double> none, two = 2.0;
  EXPECT_EQ(pick(none, two, 3.0), 2.0);
  EXPECT_EQ(pick(none, none, 3.0), 3.0);
  EXPECT_EQ(pick(std::optional<Color>(kWhite), kBlack), kWhite);
}

} // namespace
} // namespace kest

namespace kest {
namespace {

// Counts the queued calls delivered to the widgets it watches.
class QueuedCallCounter : public QObject {
public:
  int calls = 0;

protected:
  bool eventFilter(QObject *, QEvent *event) override {
    calls += event->type() == QEvent::MetaCall;
    return false;
  }
};

// Each posted event makes Qt search its whole queue as its receiver goes,
// and a screen's widgets often go with its providers.
TEST(KestInherited, ARemovedProvidersDependantsRefreshInOneLaterCallNotAPostedEventEach) {
  QWidget root;
  auto *host = new QWidget(&root);
  auto *provider = notifyingInt(host, 1);
  QueuedCallCounter counter;
  std::vector<ProbeWidget *> dependants;
  for (int i = 0; i < 3; ++i) {
    dependants.push_back(new ProbeWidget(host, [](ProbeWidget *w) { KestProvider<int>::maybeOf(w); }));
    dependants.back()->installEventFilter(&counter);
  }
  const int before = dependants.front()->refreshes;

  delete provider;
  delete std::exchange(dependants.back(), nullptr); // gone in the same turn: skipped
  dependants.pop_back();
  EXPECT_EQ(dependants.front()->refreshes, before);
  QCoreApplication::sendPostedEvents();

  for (ProbeWidget *w : dependants)
    EXPECT_EQ(w->refreshes, before + 1);
  EXPECT_EQ(counter.calls, 0);
}

// Rebuilds its children at every refresh, as a component may.
class Rebuilder : public KestWidget {
public:
  explicit Rebuilder(QWidget *parent) : KestWidget(parent) { rebuild(); }
  int refreshes = 0;

protected:
  void refresh() override {
    ++refreshes;
    rebuild();
  }

private:
  void rebuild() {
    delete _child;
    _child = new KestWidget(this);
    new KestWidget(_child);
  }
  KestWidget *_child = nullptr;
};

TEST(KestWidgetTest, ASubtreeRefreshSkipsWidgetsThatARefreshDeleted) {
  QWidget root;
  auto *rebuilder = new Rebuilder(&root);
  auto *sibling = new Rebuilder(&root);
  KestWidget::refreshSubtree(&root);
  EXPECT_EQ(rebuilder->refreshes, 1);
  EXPECT_EQ(sibling->refreshes, 1);
  EXPECT_EQ(root.findChildren<KestWidget *>().size(), 6u);
}

} // namespace
} // namespace kest
