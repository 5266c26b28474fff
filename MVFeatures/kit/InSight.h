// Bringing a line the user must read into sight: the reason a choice from a
// folder picker was refused appears below the opener, and on a page scrolled
// so that the opener stands near the foot of the view the reason would come
// out of sight, as if nothing had happened. Main thread only.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

namespace mvfeatures {

// Once the screens have settled, scrolls each page that holds `widget` just
// so far that all of it is in sight (a page it is in sight on already stays
// where it is); nothing when it is hidden by then or gone.
void mvBringIntoSight(QWidget* widget);

// Awaits `choice`, then brings `answer` into sight as above when the
// screens show it: the line that says why the choice was refused.
QCoro::Task<> mvThenBringIntoSight(QCoro::Task<> choice, QPointer<QWidget> answer);

}  // namespace mvfeatures
