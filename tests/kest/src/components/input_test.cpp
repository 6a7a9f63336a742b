/*
 * Checks the kit's text input at three levels: the pure functions that resolve its look and its
 * menu entries, its behaviour under simulated events, and the pixels it paints. Most behaviour
 * tests build an InputScene, click the input to focus it, then send key, input method or mouse
 * events and compare the editor, its controller and the focus widget. Key and right button events
 * enter at the window handle, so a window has to exist and the focus decides who gets the keys. A
 * manual clock drives time and is flushed after the simulated input. The clipboard is shared by
 * the whole process, so tests whose menu depends on it set or clear it first.
 */
#include "kest/src/components/button.h"
#include "kest/src/components/input.h"
#include "kest/src/components/input_p.h"
#include "kest/src/raw_components/decorator.h"
#include "kest/src/raw_components/disabled.h"
#include "kest/src/raw_components/overlay/overlay.h"
#include "kest/src/utils/focus_scope.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/key_bindings.h"
#include "kest/src/utils/mouse_area.h"
#include "kest/src/utils/text.h"
#include "tests/kest/src/components/menu_fixtures.h"
#include "tests/kest/src/components/pointer.h"
#include "tests/kest/src/components/probes.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/kest/support/screenshot.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QStyleHints>

#include <gtest/gtest.h>

#include <chrono>

namespace kest {
namespace {

using namespace std::chrono_literals;

// Matches a single character, not a whole name: the formatter test uses it to pick which
// characters of an edit survive, so "-" and the blank drop out.
const QString kName = QStringLiteral("[A-Za-z0-9_]");

// The look is layered field by field: here the weight comes from the caller, the size from the
// input theme, the family from the muted text style and the colour from the scheme. A field left
// unset at one layer must fall through to the next instead of resetting it.
TEST(KestInputLook, ResolvesTheStyleChainThePlaceholderColourTheCursorAndTheSelection) {
  const auto theme = test::lightTheme();
  const KestColorScheme &scheme = *theme->colorScheme();
  const KestTextTheme &text = *theme->textTheme();
  const KestInputTheme inputTheme = *theme->inputTheme()->copyWith(
      {.style = TextStyle{.fontSize = 13}, .placeholderStyle = TextStyle{.fontSize = 12}});

  const KestInputLook look =
      resolveInput({.style = TextStyle{.fontWeight = FontWeight::w600}}, inputTheme, scheme, text);
  EXPECT_EQ(look.style.color, scheme.foreground());
  EXPECT_EQ(look.style.fontSize, 13);
  EXPECT_EQ(look.style.fontWeight, FontWeight::w600);
  EXPECT_EQ(look.style.fontFamily, text.muted().fontFamily);
  // A placeholder style without colour takes the muted foreground, one with
  // a colour keeps it.
  EXPECT_EQ(look.placeholderStyle.fontSize, 12);
  // The muted text style may or may not carry a colour of its own, so the expectation takes
  // whichever applies; the case with none is forced further down.
  EXPECT_EQ(look.placeholderStyle.color, text.muted().color.value_or(scheme.mutedForeground()));
  const KestInputLook red = resolveInput(
      {}, *inputTheme.copyWith({.placeholderStyle = TextStyle{.color = Color(0xFFFF0000)}}), scheme,
      text);
  EXPECT_EQ(red.placeholderStyle.color, Color(0xFFFF0000));
  // Replacing the muted text style by one with only a size removes its colour, which leaves the
  // scheme's muted foreground as the last fallback for the placeholder.
  const KestInputLook uncoloured = resolveInput(
      {}, inputTheme, *scheme.copyWith({}), *text.copyWith({.muted = TextStyle{.fontSize = 14}}));
  EXPECT_EQ(uncoloured.placeholderStyle.color, scheme.mutedForeground());

  EXPECT_EQ(look.cursorColor, scheme.primary());
  EXPECT_EQ(look.cursorWidth, 2);
  EXPECT_EQ(look.cursorHeight, std::nullopt);
  EXPECT_EQ(look.selectionColor, scheme.selection());
  EXPECT_EQ(look.padding, EdgeInsets::fromLTRB(10, 4, 10, 4));
  EXPECT_EQ(look.gap, 8);
  EXPECT_EQ(look.minHeight, 32);
  // The caller's decoration over the theme's.
  const auto own = KestDecoration::create({.color = Color(0xFF00FF00)});
  // Only the fill is given by the caller, so the theme's border must come through: decorations
  // merge by field and do not replace each other whole.
  const KestInputLook decorated = resolveInput({.decoration = own}, inputTheme, scheme, text);
  EXPECT_EQ(decorated.decoration->color, Color(0xFF00FF00));
  EXPECT_EQ(decorated.decoration->border, inputTheme.decoration->border);
}

// Cut and copy need a selection, paste needs text in the clipboard, and select all needs text that
// is not yet all selected. With "abc", 0-2 leaves the "c" outside and so still offers select all,
// while 0-3 does not.
TEST(KestInputMenu, EntriesFollowTheTextTheSelectionAndTheClipboard) {
  struct Case {
    QString text;
    KestTextSelection selection;
    bool clipboard;
    KestInputMenuEntries entries;
  };
  // The 3-0 row selects backwards, with the base after the extent. It must count as the whole text
  // just as 0-3 does, so the entries may not depend on the direction of the selection.
  const Case cases[] = {
      {"", {0, 0}, false, {}}, // no entry: no menu
      {"", {0, 0}, true, {.paste = true}},
      {"abc", {1, 1}, false, {.selectAll = true}},
      {"abc", {0, 2}, false, {.cut = true, .copy = true, .selectAll = true}},
      {"abc", {3, 0}, true, {.cut = true, .copy = true, .paste = true}},
      {"abc", {0, 3}, false, {.cut = true, .copy = true}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(kestInputMenuEntries({c.text, c.selection}, c.clipboard), c.entries)
        << c.text.toStdString() << " " << c.selection.base << "-" << c.selection.extent;
  EXPECT_FALSE(KestInputMenuEntries{}.any());
}

// Keys through the window, with the text a keyboard would give.
void typeText(QWidget *window, const QString &text) {
  // Goes by QChar, so a character outside the basic plane would arrive as two halves; the tests
  // type plain ASCII.
  for (QChar ch : text) {
    // Qt's key codes for letters and digits equal the upper case character codes, so "a" is sent
    // as Qt::Key_A while the event's text stays "a". The text is what gets inserted.
    const auto key = Qt::Key(ch.toUpper().unicode());
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
    // Sent to the window and not to the editor, so Qt routes the key to the focus widget as it
    // does for a real keyboard. A test that forgets to focus the input types elsewhere.
    QApplication::sendEvent(window->windowHandle(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(window->windowHandle(), &release);
  }
  test::ManualClock::flush();
}

using test::pressKey;

// Plays one input method step. A preedit alone starts or changes a composition, an empty preedit
// with a commit ends it by inserting the commit, and both empty cancel it. It goes straight to the
// editor, whatever has the focus.
void compose(QWidget *editor, const QString &preedit, const QString &commit = {},
             bool showCursor = true) {
  QList<QInputMethodEvent::Attribute> attributes;
  // For the Cursor attribute the start is the position within the preedit, here its end, and a
  // length of 0 tells the widget to hide the cursor.
  attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(preedit.size()),
                                             showCursor ? 1 : 0);
  QInputMethodEvent event(preedit, attributes);
  if (!commit.isEmpty())
    event.setCommitString(commit);
  QApplication::sendEvent(editor, &event);
  test::ManualClock::flush();
}

// The move comes first so that the pointer is already over the target when the button goes down.
// As in real Qt events, the buttons held include the right one on the press and no longer do on
// the release.
void rightClick(QWidget *window, QPointF p) {
  QWindow *w = window->windowHandle();
  QMouseEvent move(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(w, &move);
  QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::RightButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
  test::ManualClock::flush();
}

// A shown, active host with the kit's overlay and an input 240 wide at
// (20, 20).
struct InputScene {
  // The overlay and the mouse area surface are put on the host before the input, and the window is
  // shown and activated before the pointer is made, as the focus checks need an active window. The
  // scene ends with no focus widget, so a test that needs the focus calls focus().
  explicit InputScene(KestInputProps props = {}, KestThemeData::Ptr theme = test::lightTheme())
      : host(std::move(theme), QSize(320, 160)) {
    new KestOverlay(&host);
    new KestMouseAreaSurface(&host);
    input = new KestInput(std::move(props), &host);
    placeholder = new KestText({.text = QStringLiteral("Search the log")});
    input->setPlaceholder(placeholder);
    // The height is asked for once the placeholder is in place, so the box fits the input as it
    // will be shown.
    KestWidget::placeBox(input, QRect(20, 20, 240, input->sizeHint().height()));
    // A second focus target clear of the input, for tests that take the focus away or check the
    // Tab order.
    other = new QWidget(&host);
    other->setFocusPolicy(Qt::StrongFocus);
    other->setGeometry(20, 120, 40, 20);
    host.show();
    QApplication::setActiveWindow(&host);
    pointer = std::make_unique<test::Pointer>(&host);
    // Parks the pointer outside the input, whose box starts at (20, 20), so nothing begins
    // hovered.
    pointer->moveTo({1, 1});
    test::ManualClock::flush();
    // Qt focuses the first focusable widget of a shown window.
    if (QWidget *focus = QApplication::focusWidget())
      focus->clearFocus();
  }
  QWidget *editor() const { return input->editor(); }
  QPointF centre() const { return QRectF(KestWidget::boxGeometry(input)).center(); }
  QRect box() const { return KestWidget::boxGeometry(input); }
  // Focuses by a real click, which also places the cursor by position. Tests that care where
  // typing lands in existing text must move the cursor afterwards. A failed ASSERT leaves only
  // this helper, and the calling test goes on.
  void focus() {
    pointer->click(centre());
    ASSERT_EQ(QApplication::focusWidget(), editor());
  }

  // Declared before the host, so it is constructed first and destroyed last: the widgets never
  // outlive the clock they run on.
  test::ManualClock clock;
  test::KitHost host;
  KestInput *input;
  KestText *placeholder;
  QWidget *other;
  std::unique_ptr<test::Pointer> pointer;
};

TEST(KestInput, ThePlaceholderShowsWhileThereIsNoTextAndNoComposition) {
  InputScene scene;
  EXPECT_TRUE(scene.placeholder->isVisibleTo(&scene.host));
  scene.focus();
  typeText(&scene.host, QStringLiteral("a"));
  EXPECT_EQ(scene.input->controller()->text(), QStringLiteral("a"));
  EXPECT_FALSE(scene.placeholder->isVisibleTo(&scene.host));

  scene.input->controller()->clear();
  EXPECT_TRUE(scene.input->isEmpty());
  EXPECT_TRUE(scene.placeholder->isVisibleTo(&scene.host));

  // A composition counts as text though Qt keeps it outside the text.
  compose(scene.editor(), QStringLiteral("ka"));
  EXPECT_TRUE(scene.input->controller()->text().isEmpty());
  EXPECT_FALSE(scene.placeholder->isVisibleTo(&scene.host));
  compose(scene.editor(), QString(), QStringLiteral("か"));
  EXPECT_EQ(scene.input->controller()->text(), QStringLiteral("か"));
  EXPECT_FALSE(scene.placeholder->isVisibleTo(&scene.host));
  // editor() hands out a type without the cursor state, so the cast to the private editor class is
  // needed to read cursorShown().
  auto *editor = static_cast<detail::KestInputEditor *>(scene.input->editor());
  EXPECT_TRUE(editor->cursorShown());
  compose(scene.editor(), QStringLiteral("x"), {}, false); // the method hides the cursor
  EXPECT_FALSE(editor->cursorShown());
  // Ends the composition with nothing to insert. The hidden cursor must come back here, or the
  // field would stay without one after a cancelled composition.
  compose(scene.editor(), QString()); // cancelled
  EXPECT_TRUE(editor->cursorShown());
  scene.input->controller()->clear();
  EXPECT_TRUE(scene.placeholder->isVisibleTo(&scene.host));
}

// Edits flow from the editor to the controller and selections flow back. The risk in such a loop
// is that the echo of a typed edit rewrites the editor's text and takes its undo history along,
// which the last step would show.
TEST(KestInput, EditorAndControllerFollowEachOtherAndTypingKeepsUndo) {
  InputScene scene;
  scene.focus();
  typeText(&scene.host, QStringLiteral("hello"));
  KestTextEditingController *own = scene.input->controller();
  EXPECT_EQ(own->value(), (KestTextEditingValue{"hello", KestTextSelection::collapsed(5)}));
  // The base stays at 5 and the extent moves to 4, so the controller keeps the direction of the
  // selection and not just its range.
  pressKey(&scene.host, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(own->selection(), (KestTextSelection{5, 4}));
  own->setSelection({0, 2});
  EXPECT_EQ(scene.input->editor()->selectedText(), QStringLiteral("he"));
  // The editor's cursor sits at the extent of the selection, here 2.
  EXPECT_EQ(scene.input->editor()->cursorPosition(), 2);
  // Collapses the selection to the end, since typing over 0-2 would replace "he" instead of
  // appending.
  own->setSelection(KestTextSelection::collapsed(5));
  typeText(&scene.host, QStringLiteral("!"));
  // Undo takes back just the "!". The selections set through the controller before it have not
  // disturbed the older text.
  pressKey(&scene.host, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(own->text(), QStringLiteral("hello"));
}

TEST(KestInput, SwappingControllersKeepsTextAndSelection) {
  InputScene scene;
  scene.focus();
  typeText(&scene.host, QStringLiteral("local"));
  scene.input->controller()->setSelection({1, 3});

  KestTextEditingController caller(QStringLiteral("given"));
  caller.setSelection({0, 2});
  // The caller's text and selection win over what was typed. Selected "gi" is then replaced by
  // "x", which turns "given" into "xven" and shows that typing now goes to the caller's
  // controller, with the focus kept across the swap.
  scene.input->setController(&caller);
  EXPECT_EQ(scene.input->controller(), &caller);
  EXPECT_EQ(scene.input->editor()->text(), QStringLiteral("given"));
  EXPECT_EQ(scene.input->editor()->selectedText(), QStringLiteral("gi"));
  typeText(&scene.host, QStringLiteral("x"));
  EXPECT_EQ(caller.text(), QStringLiteral("xven"));
  caller.setSelection({1, 3});

  // Taken away: the input's own starts from the caller's text and selection.
  scene.input->setController(nullptr);
  KestTextEditingController *own = scene.input->controller();
  ASSERT_NE(own, &caller);
  EXPECT_EQ(own->value(), (KestTextEditingValue{"xven", {1, 3}}));
  EXPECT_EQ(scene.input->editor()->selectedText(), QStringLiteral("ve"));
  // Replaces the selected "ve", so "xven" becomes "xyn" in the input's own controller. The
  // caller's text must stay as it was, which proves the connection to it is cut.
  typeText(&scene.host, QStringLiteral("y"));
  EXPECT_EQ(own->text(), QStringLiteral("xyn"));
  EXPECT_EQ(caller.text(), QStringLiteral("xven"));
}

TEST(KestInput, FormattersShapeTypedAndPastedEditsButNotProgrammaticSets) {
  // Typing delivers eight small edits and pasting one large one; both have to end in the same text
  // and cursor position.
  for (bool paste : {false, true}) {
    InputScene scene;
    // Formatters run in order, each on the result of the one before: "My-App 2" loses "-" and the
    // blank to become "MyApp2", then turns into "myapp2". The second passes the selection through,
    // which holds as lower casing this text does not change its length.
    scene.input->setInputFormatters(
        {kestAllowOnly(QRegularExpression(kName)),
         [](const KestTextEditingValue &, const KestTextEditingValue &next) {
           return KestTextEditingValue{next.text.toLower(), next.selection};
         }});
    scene.focus();
    if (paste) {
      QGuiApplication::clipboard()->setText(QStringLiteral("My-App 2"));
      pressKey(&scene.host, Qt::Key_V, Qt::ControlModifier);
    } else {
      typeText(&scene.host, QStringLiteral("My-App 2"));
    }
    KestTextEditingController *controller = scene.input->controller();
    EXPECT_EQ(controller->text(), QStringLiteral("myapp2")) << "paste: " << paste;
    // The cursor follows the filtered text: it stands at 6, not at 8 where the unfiltered paste
    // would have ended.
    EXPECT_EQ(controller->selection(), KestTextSelection::collapsed(6));
    EXPECT_EQ(scene.input->editor()->text(), QStringLiteral("myapp2"));
    EXPECT_EQ(scene.input->editor()->cursorPosition(), 6);

    // Upper case survives here, so text set by the program skips the formatters; a caller has to
    // pass text that is already in the wanted form.
    controller->setText(QStringLiteral("ABC"));
    EXPECT_EQ(scene.input->editor()->text(), QStringLiteral("ABC"));
    EXPECT_EQ(controller->text(), QStringLiteral("ABC"));
  }
}

TEST(KestInput, EnterSubmitsOnceAndNeverReachesTheBindingsAround) {
  InputScene scene;
  int around = 0;
  // Return and the keypad's Enter are different keys to Qt, so both are bound on the host and both
  // are pressed below. The counter stays at 0 only if the input consumes each of them.
  new KestKeyBindings(&scene.host, {{.key = Qt::Key_Return, .action = [&] { ++around; }},
                                    {.key = Qt::Key_Enter, .action = [&] { ++around; }}});
  std::vector<QString> submitted;
  scene.input->setOnSubmitted([&](const QString &text) { submitted.push_back(text); });
  scene.focus();
  typeText(&scene.host, QStringLiteral("go"));
  pressKey(&scene.host, Qt::Key_Return);
  pressKey(&scene.host, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(submitted, (std::vector<QString>{"go", "go"}));
  EXPECT_EQ(around, 0);
  // Without a handler it is taken all the same.
  scene.input->setOnSubmitted({});
  pressKey(&scene.host, Qt::Key_Return);
  EXPECT_EQ(around, 0);
}

// The log filter bar's clear button: present while there is text, and
// removed by the very press that clears it.
TEST(KestInput, ATrailingClearButtonMayRemoveItselfAsItClears) {
  InputScene scene;
  KestTextEditingController *controller = scene.input->controller();
  // Runs on every change of the controller, so the check for an existing trailing widget keeps one
  // button through the four letters of "warn" instead of building a new one per letter.
  QObject::connect(controller, &KestTextEditingController::changed, scene.input, [&] {
    if (controller->text().isEmpty()) {
      // This runs inside the button's own press handler: the press clears the text, the change
      // signal fires, and the button is taken away while its handler is still on the stack.
      // Deleting it at once would pull the object from under its caller.
      scene.input->setTrailing(nullptr);
    } else if (!scene.input->trailing()) {
      auto *clear = new KestIconButton({.variant = KestButtonVariant::ghost,
                                        .semanticsLabel = QStringLiteral("Clear"),
                                        .width = 20,
                                        .height = 20},
                                       new KestIcon({.icon = {0xE1B2}}), &scene.host);
      clear->setOnPressed([controller] { controller->clear(); });
      scene.input->setTrailing(clear);
    }
  });
  scene.focus();
  typeText(&scene.host, QStringLiteral("warn"));
  // A QPointer turns null when its object is destroyed, which lets the test see the deletion
  // without touching a dangling pointer.
  QPointer<QWidget> clear = scene.input->trailing();
  ASSERT_TRUE(clear);
  test::ManualClock::flush();
  scene.pointer->click(test::centreOf(clear));
  EXPECT_TRUE(controller->text().isEmpty());
  EXPECT_EQ(scene.input->trailing(), nullptr);
  // Carries out the pending deferred deletions now. Without it the button could still be alive at
  // the check below, although it has left the input.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(clear);
  EXPECT_TRUE(scene.placeholder->isVisibleTo(&scene.host));
}

// The editor has to let Escape pass when no menu is open, so that a binding on the input around it
// can act. The focus stays in the editor while the binding clears the text.
TEST(KestInput, EscapeReachesABindingOnTheInput) {
  InputScene scene;
  new KestKeyBindings(scene.input, {{.key = Qt::Key_Escape,
                                     .action = [&] { scene.input->controller()->clear(); }}});
  scene.focus();
  typeText(&scene.host, QStringLiteral("timeout"));
  pressKey(&scene.host, Qt::Key_Escape);
  EXPECT_TRUE(scene.input->controller()->text().isEmpty());
  EXPECT_EQ(QApplication::focusWidget(), scene.editor());
}

// The input passes focus on to its editor by proxy and refuses it itself; were both focusable, Tab
// would stop twice at one field. The accessible name has two sources, and an explicit one beats
// the placeholder.
TEST(KestInput, TheEditorIsTheOneFocusStopAndIsNamedByThePlaceholder) {
  InputScene scene;
  EXPECT_EQ(scene.input->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(scene.input->focusProxy(), scene.editor());
  EXPECT_EQ(scene.editor()->focusPolicy(), Qt::StrongFocus);
  KestFocusScope scope(&scene.host);
  EXPECT_EQ(scope.traversalOrder(), (QList<QWidget *>{scene.editor(), scene.other}));

  QAccessibleInterface *a = QAccessible::queryAccessibleInterface(scene.editor());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::EditableText);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Search the log"));
  // The interface fetched above is reused, so the name has to be looked up anew and not kept from
  // the first query.
  scene.placeholder->setText(QStringLiteral("Search"));
  test::ManualClock::flush();
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Search"));
  scene.input->setAccessibleName(QStringLiteral("Filter the log"));
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Filter the log"));
  // Once a name is set explicitly, later changes of the placeholder must no longer show through.
  scene.placeholder->setText(QStringLiteral("Other"));
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Filter the log"));
}

TEST(KestInput, AutofocusTakesTheFocusOnlyWhenNothingHasIt) {
  for (bool taken : {false, true}) {
    test::KitHost host(test::lightTheme(), QSize(300, 100));
    auto *other = new QWidget(&host);
    other->setFocusPolicy(Qt::StrongFocus);
    // Asked for before the window is shown, so the other widget's claim already stands when the
    // autofocus input is created.
    if (taken)
      other->setFocus();
    auto *input = new KestInput({.autofocus = true}, &host);
    input->setGeometry(10, 10, 200, 32);
    host.show();
    QApplication::setActiveWindow(&host);
    test::ManualClock::flush();
    EXPECT_EQ(QApplication::focusWidget(), taken ? other : input->editor()) << taken;
  }
}

// Differs from the case above in who has the focus: there an unrelated widget keeps it, here it is
// the panel that contains the input, and the input may take it over.
TEST(KestInput, AutofocusTakesTheFocusFromAPanelThatFocusedItselfOnOpening) {
  test::KitHost host(test::lightTheme(), QSize(300, 100));
  host.show();
  QApplication::setActiveWindow(&host);
  auto *panel = new QWidget(&host);
  panel->setFocusPolicy(Qt::ClickFocus);
  new KestFocusScope(panel);
  panel->setGeometry(0, 0, 300, 100);
  auto *input = new KestInput({.autofocus = true}, panel);
  input->setGeometry(10, 10, 200, 32);
  panel->show();
  // The panel takes the focus after the input was created, so an autofocus settled at construction
  // would be lost again. It has to hold once the flush has run.
  panel->setFocus(); // as a route or a popover focuses its panel
  test::ManualClock::flush();
  EXPECT_EQ(QApplication::focusWidget(), input->editor());
}

TEST(KestInput, ADisabledInputShowsDimmedTextAndTakesNoInput) {
  InputScene scene({.enabled = false});
  // Disabling blocks the user, not the program: the controller still changes the text that is
  // shown.
  scene.input->controller()->setText(QStringLiteral("/home/me/projects"));
  EXPECT_EQ(scene.input->disabledHost()->opacity(), test::lightTheme()->disabledOpacity());
  EXPECT_FALSE(scene.editor()->isEnabled());
  // The palette keeps the text colour; the wrapper dims it.
  EXPECT_EQ(scene.editor()->palette().color(QPalette::Disabled, QPalette::Text),
            scene.editor()->palette().color(QPalette::Active, QPalette::Text));
  scene.pointer->click(scene.centre());
  EXPECT_NE(QApplication::focusWidget(), scene.editor());
  // Starting from the other widget, Tab has to pass over the disabled editor.
  scene.other->setFocus();
  pressKey(&scene.host, Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), scene.editor());
  scene.other->setFocus();
  typeText(&scene.host, QStringLiteral("x"));
  EXPECT_EQ(scene.input->controller()->text(), QStringLiteral("/home/me/projects"));
  rightClick(&scene.host, scene.centre());
  EXPECT_EQ(scene.input->menu(), nullptr);
  // Enabled again, it takes focus and typing.
  scene.input->setEnabledProp(true);
  scene.focus();
  // The focusing click leaves the cursor wherever the centre falls in the text, so End is needed
  // for the "x" to land after "projects".
  pressKey(&scene.host, Qt::Key_End);
  typeText(&scene.host, QStringLiteral("x"));
  EXPECT_EQ(scene.input->controller()->text(), QStringLiteral("/home/me/projectsx"));
}

// Gives the entries' texts from top to bottom, and an empty list both when there is no menu and
// when it is closed. The loop ends at the first index without an entry.
QStringList menuLabels(KestInput *input) {
  QStringList out;
  KestContextMenu *menu = input->menu();
  if (!menu || !menu->isOpen())
    return out;
  for (int i = 0; KestContextMenuItem *item = test::entryAt(menu, i); ++i)
    out << item->findChild<KestText *>()->props().text;
  return out;
}

TEST(KestInputMenu, ARightClickFocusesTheFieldAndOffersTheEntriesThatApply) {
  InputScene scene;
  QGuiApplication::clipboard()->clear();
  rightClick(&scene.host, scene.centre());
  EXPECT_EQ(QApplication::focusWidget(), scene.editor());
  EXPECT_EQ(scene.input->menu(), nullptr); // no text, no clipboard: no menu
  EXPECT_EQ(scene.host.findChildren<KestContextMenu *>().size(), 0);

  scene.input->controller()->setText(QStringLiteral("abc"));
  rightClick(&scene.host, scene.centre());
  EXPECT_EQ(menuLabels(scene.input), QStringList{"Select All"});
  // At the pointer, in the overlay.
  QWidget *entry = scene.input->menu()->popover()->portal()->entry();
  ASSERT_NE(entry, nullptr);
  // A point 4 pixels right of and below the press must lie inside the menu, so it opens at the
  // pointer and not at some fixed place of the input.
  EXPECT_TRUE(KestWidget::boxGeometry(entry).contains(scene.centre().toPoint() + QPoint(4, 4)));

  // Closes the open menu, so that the next right click starts afresh.
  pressKey(&scene.host, Qt::Key_Escape);
  QGuiApplication::clipboard()->setText(QStringLiteral("x"));
  // Selects "ab" and leaves "c", which together with the clipboard text makes all four entries
  // apply at once.
  scene.input->controller()->setSelection({0, 2});
  rightClick(&scene.host, scene.centre());
  EXPECT_EQ(menuLabels(scene.input), (QStringList{"Cut", "Copy", "Paste", "Select All"}));
  EXPECT_EQ(QApplication::focusWidget(), scene.editor());
  // Entry 0 is Cut: "c" remains and "ab" replaces the "x" in the clipboard. The focus must still
  // be in the editor after a click inside the menu.
  scene.pointer->click(test::centreOf(test::entryAt(scene.input->menu(), 0)->button()));
  EXPECT_EQ(scene.input->controller()->text(), QStringLiteral("c"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ab"));
  EXPECT_EQ(scene.input->menu(), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), scene.editor());
  QGuiApplication::clipboard()->clear();
}

TEST(KestInputMenu, ThePaddingAroundTheLineIsTheFieldsToo) {
  InputScene scene;
  scene.input->controller()->setText(QStringLiteral("abc"));
  scene.input->controller()->setSelection(KestTextSelection::collapsed(0));
  // 2 pixels above the bottom edge is within the 4 pixels of vertical padding, so the point is in
  // the box but below the text line. The ASSERT confirms that the editor does not cover it;
  // otherwise the test would pass without checking the padding.
  const QPointF padding(scene.box().right() - 20, scene.box().bottom() - 2);
  ASSERT_FALSE(scene.editor()->geometry().contains(
      scene.editor()->parentWidget()->mapFrom(&scene.host, padding.toPoint())));
  scene.pointer->click(padding);
  EXPECT_EQ(QApplication::focusWidget(), scene.editor());
  // The click is to the right of the text, so the cursor goes to its end, 3. It was put at 0
  // before so that the move can be seen.
  EXPECT_EQ(scene.input->controller()->selection(), KestTextSelection::collapsed(3));
  rightClick(&scene.host, padding);
  EXPECT_EQ(menuLabels(scene.input), QStringList{"Select All"});
}

TEST(KestInputMenu, SelectAllReopensWithCutAndCopyAndTypingClosesIt) {
  InputScene scene;
  QGuiApplication::clipboard()->clear();
  scene.input->controller()->setText(QStringLiteral("timeout"));
  rightClick(&scene.host, scene.centre());
  ASSERT_EQ(menuLabels(scene.input), QStringList{"Select All"});
  // Entry 0 is Select All. With the whole text selected it no longer applies, and Cut and Copy now
  // do; Paste stays out because the clipboard was cleared.
  scene.pointer->click(test::centreOf(test::entryAt(scene.input->menu(), 0)->button()));
  test::ManualClock::flush();
  EXPECT_EQ(scene.input->editor()->selectedText(), QStringLiteral("timeout"));
  EXPECT_EQ(menuLabels(scene.input), (QStringList{"Cut", "Copy"}));
  EXPECT_EQ(QApplication::focusWidget(), scene.editor());

  // The focus stayed in the editor: typing types, and closes the menu.
  typeText(&scene.host, QStringLiteral("x"));
  // The whole of "timeout" was selected, so the typed letter replaces it.
  EXPECT_EQ(scene.input->controller()->text(), QStringLiteral("x"));
  EXPECT_EQ(scene.input->menu(), nullptr);
}

TEST(KestInputMenu, EscapeClosesOnlyTheMenuFirstAndLosingTheFocusClosesIt) {
  InputScene scene;
  int escapes = 0;
  // Counts the presses that get past the menu: the first Escape is used up by closing it and
  // leaves 0, the second finds no menu and makes it 1.
  new KestKeyBindings(scene.input, {{.key = Qt::Key_Escape, .action = [&] { ++escapes; }}});
  scene.input->controller()->setText(QStringLiteral("abc"));
  rightClick(&scene.host, scene.centre());
  ASSERT_TRUE(scene.input->menu());
  pressKey(&scene.host, Qt::Key_Escape);
  EXPECT_EQ(scene.input->menu(), nullptr);
  EXPECT_EQ(escapes, 0);
  pressKey(&scene.host, Qt::Key_Escape);
  EXPECT_EQ(escapes, 1);

  rightClick(&scene.host, scene.centre());
  ASSERT_TRUE(scene.input->menu());
  scene.other->setFocus();
  EXPECT_EQ(scene.input->menu(), nullptr);
}

// Pixels of the input in the host's coordinates.
struct Probe {
  QImage image;
  QColor at(QPointF p) const { return test::probe(image, p); }
  // Crops before counting, so the rectangle is given in the image's coordinates and not relative
  // to some earlier crop.
  int count(QRect r, const std::function<bool(QColor)> &match) const {
    return test::countPixels(image.copy(r), match);
  }
};

// Composites one colour over another with straight, not premultiplied, alpha. White at alpha 128
// over opaque black has a = 128/255 and b = 127/255, so out is 1 and each channel becomes 128.
Color blend(Color over, Color under) {
  const QColor o = QColor::fromRgba(over.value());
  const QColor u = QColor::fromRgba(under.value());
  const double a = o.alphaF();
  const double b = u.alphaF() * (1 - a);
  const double out = a + b;
  // Two fully transparent colours have no defined mix, and the division below would be by zero.
  if (out <= 0)
    return kTransparent;
  auto mix = [&](int x, int y) { return int(std::lround((x * a + y * b) / out)); };
  return Color::fromARGB(int(std::lround(out * 255)), mix(o.red(), u.red()),
                         mix(o.green(), u.green()), mix(o.blue(), u.blue()));
}

// Walks one scene through rest, focus, blink, typing and selection in that order; each probe
// relies on the state the step before left. Expected colours come from the theme passed in, so the
// same steps serve light and dark.
void paintProbes(KestThemeData::Ptr theme) {
  InputScene scene({}, theme);
  const KestColorScheme &scheme = *theme->colorScheme();
  const Color fill = theme->inputTheme()->decoration->color.value_or(kTransparent);
  const QRect box = scene.box();
  const int midY = box.center().y();
  auto render = [&] { return Probe{scene.host.render()}; };
  auto ringPixels = [&](const Probe &p) {
    // A strip of 6 by 4 pixels just left of the box, ending before its edge. Nothing else is drawn
    // there, so ink in it means the focus ring.
    return p.count(QRect(box.left() - 7, midY - 2, 6, 4), test::isInk);
  };

  Probe rest = render();
  // 4 pixels in from the right edge is inside the 10 pixels of padding, so no text can cover the
  // fill.
  EXPECT_TRUE(test::closeTo(rest.at({box.right() - 4.0, double(midY)}), fill));
  EXPECT_TRUE(
      test::closeTo(rest.at({box.left() + 0.5, double(midY)}), blend(scheme.input(), fill), 12));
  EXPECT_EQ(ringPixels(rest), 0);
  // The box less its padding of 10 and 4, cut to 120 pixels, which is enough for the start of the
  // text.
  const QRect textArea(box.left() + 10, box.top() + 4, 120, box.height() - 8);
  auto inkOf = [&](const Probe &p, Color c) {
    return p.count(textArea, [&](QColor px) { return test::closeTo(px, c, 40); });
  };
  // Smoothed glyph edges mix with the background, so the check allows a wide tolerance and asks
  // for a number of matching pixels, not for exact ones.
  EXPECT_GT(inkOf(rest, scheme.mutedForeground()), 10); // the placeholder

  scene.focus();
  Probe focused = render();
  EXPECT_GT(ringPixels(focused), 0);
  // The cursor, in primary, blinking on the kit clock.
  auto *editor = scene.input->editor();
  auto cursorAt = [&] {
    // The cursor box is in the editor's coordinates and has to be mapped to the host, whose image
    // is probed.
    const QRectF c = static_cast<detail::KestInputEditor *>(editor)->cursorBox();
    return QPointF(editor->mapTo(&scene.host, c.center().toPoint())) + QPointF(0.5, 0);
  };
  EXPECT_TRUE(test::closeTo(focused.at(cursorAt()), scheme.primary(), 12));
  // Qt's flash time covers one full cycle of on and off. With 1000 ms, a step of 500 hides the
  // cursor and another 500 shows it again.
  const auto half = std::chrono::milliseconds(QGuiApplication::styleHints()->cursorFlashTime() / 2);
  scene.clock.advance(half);
  EXPECT_FALSE(test::closeTo(render().at(cursorAt()), scheme.primary(), 40));
  scene.clock.advance(half);
  EXPECT_TRUE(test::closeTo(render().at(cursorAt()), scheme.primary(), 12));

  // Typed text in the foreground, no placeholder.
  typeText(&scene.host, QStringLiteral("Warn"));
  Probe typed = render();
  EXPECT_GT(inkOf(typed, scheme.foreground()), 10);
  EXPECT_EQ(inkOf(typed, scheme.mutedForeground()), 0);

  // A focused selection of blanks shows `selection` over the fill; one set
  // while unfocused shows nothing.
  scene.input->controller()->setValue({QStringLiteral("        "), {0, 8}});
  const QPoint inSelection = editor->mapTo(&scene.host, editor->rect().center()) - QPoint(80, 0);
  ASSERT_LT(inSelection.x(), box.left() + 40);
  // 14 pixels in is 4 past the left padding, at the start of the selected blanks.
  const QPoint blank(box.left() + 14, midY);
  EXPECT_TRUE(test::closeTo(render().at(blank), blend(scheme.selection(), fill), 8));
  // Guards the check above: were the blended selection nearly equal to the fill, a selection that
  // is not painted would pass too.
  EXPECT_FALSE(test::closeTo(render().at(blank), fill, 2));
  scene.other->setFocus();
  // Set after the focus has left, so the controller holds a selection that the field must not
  // paint.
  scene.input->controller()->setSelection({0, 8});
  Probe unfocused = render();
  EXPECT_TRUE(test::closeTo(unfocused.at(blank), fill, 4));
  EXPECT_EQ(ringPixels(unfocused), 0);
}

TEST(KestInputPaint, FillBorderRingTextPlaceholderCursorAndSelection) {
  paintProbes(test::lightTheme()); // no fill
  paintProbes(test::darkTheme());
}

// These code points lie in Unicode's private use area, so what they draw depends on the icon font.
constexpr char32_t kSearchGlyph = 0xE151;
constexpr char32_t kFolderGlyph = 0xE0D7;
constexpr char32_t kCrossGlyph = 0xE1B2;

// Parents the input to the host but gives it no place; the caller lays it out. An empty
// placeholder string means that none is created at all.
KestInput *shotInput(test::KitHost &host, KestInputProps props, const QString &placeholder,
                     const QString &text) {
  auto *input = new KestInput(std::move(props), &host);
  if (!placeholder.isEmpty())
    input->setPlaceholder(new KestText({.text = placeholder}));
  input->controller()->setText(text);
  return input;
}

// Reads the colour from the host it is given, so the icon matches the theme that host shows.
KestIcon *leadingIcon(test::KitHost &host, char32_t glyph) {
  return new KestIcon({.icon = {glyph},
                       .size = 16,
                       .color = host.theme()->data()->colorScheme()->mutedForeground()});
}

// Puts the same two widgets on the host as InputScene does, and has to come before the inputs are
// added for the same order.
void prepareRoot(test::KitHost &host) {
  new KestOverlay(&host);
  new KestMouseAreaSurface(&host);
}

TEST(KestInputScreenshots, PlaceholderTextSelectionIconsDisabledAndMonospace) {
  test::ManualClock clock;
  test::screenshots(
      QStringLiteral("input-states"), QSize(300, 250),
      [](test::KitHost &host) {
        prepareRoot(host);
        KestInput *plain = shotInput(host, {}, QStringLiteral("Search the log"), {});
        KestInput *text = shotInput(host, {}, {}, QStringLiteral("Server started on port 8080"));
        KestInput *selected =
            shotInput(host, {}, QStringLiteral("my_app"), QStringLiteral("my_app"));
        // The second callback gets only the host, so the field it has to focus is found again by
        // this name.
        selected->setObjectName(QStringLiteral("selected"));
        KestInput *search =
            shotInput(host, {}, QStringLiteral("Search the log"), QStringLiteral("timeout"));
        search->setLeading(leadingIcon(host, kSearchGlyph));
        search->setTrailing(new KestIconButton({.variant = KestButtonVariant::ghost,
                                                .iconSize = 14,
                                                .semanticsLabel = QStringLiteral("Clear"),
                                                .width = 20,
                                                .height = 20},
                                               new KestIcon({.icon = {kCrossGlyph}}), &host));
        KestInput *path = shotInput(
            host,
            {.style = TextStyle{.fontSize = 11.5, .fontFamily = QStringLiteral("Cascadia Mono")},
             .enabled = false},
            {}, QStringLiteral("/home/me/projects"));
        path->setLeading(leadingIcon(host, kFolderGlyph));
        // 276 is the shot's width of 300 less a margin of 12 on either side.
        test::stackChildren({plain, text, selected, search, path}, 12, 12, 276);
      },
      [](test::KitHost &host) {
        QApplication::setActiveWindow(&host);
        auto *selected = host.findChild<KestInput *>(QStringLiteral("selected"));
        // The focus comes with the selection because a selection in an unfocused field is not
        // painted. Only one field can have it, so the others show their resting state.
        selected->editor()->setFocus();
        selected->controller()->setSelection({0, 2});
      });
}

TEST(KestInputScreenshots, TheRightClickMenu) {
  test::ManualClock clock;
  test::screenshots(
      QStringLiteral("input-menu"), QSize(300, 220),
      [](test::KitHost &host) {
        prepareRoot(host);
        KestInput *input = shotInput(host, {}, {}, QStringLiteral("connection timeout"));
        test::stackChildren({input}, 12, 12, 276);
      },
      [&](test::KitHost &host) {
        QApplication::setActiveWindow(&host);
        // Text in the clipboard brings Paste into the menu, and the partial selection set below
        // brings in the other three entries.
        QGuiApplication::clipboard()->setText(QStringLiteral("x"));
        auto *input = host.findChild<KestInput *>();
        input->editor()->setFocus();
        // "connection " takes the first 11 characters, so 11 to 18 is exactly "timeout".
        input->controller()->setSelection({11, 18});
        rightClick(&host, QPointF(120, 40));
        // The pointer away, so no entry shows hovered.
        test::Pointer(&host).moveTo({1, 1});
        // Time stands still unless it is moved by hand, so the shot is taken at the same moment of
        // any timed change on every run.
        clock.advance(300ms);
      });
  // Empties the clipboard again so that the "x" does not add a Paste entry in a later test.
  QGuiApplication::clipboard()->clear();
}

} // namespace
} // namespace kest
