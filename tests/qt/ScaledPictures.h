// Checks that a picture of a window at scale 2 shows the same window as one at scale 1.
#pragma once

#include <QImage>
#include <string>

// twice is normal at twice the size: each side doubled, and brought back to normal size it
// matches normal in every quarter (a normal-size window in a corner of a larger field fails).
void ExpectTwiceTheSize(const QImage& normal, const QImage& twice, const std::string& name);
