#pragma once

// Whole-window shots of a shown KestApp, in light and in dark mode of the
// test theme pair, at ratios 1 and 2, written beside the component shots
// (`<dir>/<suite>/<name>-<light|dark>@<ratio>x.png`) for people to look at.
#include "kest/src/app/app.h"
#include "tests/kest/support/screenshot.h"

#include <functional>

namespace kest::test {

// Renders the window and its children opaque, as the screen shows it once
// the dialogs' backdrops on their way have arrived.
QImage renderWindow(QWidget &window, double devicePixelRatio);

// `home` makes the first screen; `prepare` runs on the shown app (push
// dialogs, open popovers, move the clock) before it is rendered. `themes`
// replaces the test pair (the studio's own themes for studio screens).
Shots appScreenshots(const QString &name, QSize size, const std::function<QWidget *()> &home,
                     const std::function<void(KestApp &)> &prepare = {},
                     const ShotThemes &themes = {});

} // namespace kest::test
