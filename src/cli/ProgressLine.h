#pragma once

#include <QString>

// The progress line of a run of requests, fitted into `width` columns so that the terminal never
// wraps it (a wrapped line can no longer be redrawn in place):
//   "1/3 done  google.com  [######------]  3 s left"
// `msLeft` is what remains of the pause of `pauseMs` after the request in hand; the seconds are
// rounded up, so the line says "1 s" until the pause is over. The bar is left out first, then the
// label is cut, when the width is short.
QString progressLine(int done, int total, const QString &label, int msLeft, int pauseMs, int width);
