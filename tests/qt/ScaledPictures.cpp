#include "ScaledPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The mean difference of the colour channels of a and b over r, from 0 to 255.
double MeanDifference(const QImage& a, const QImage& b, const QRect& r) {
  long long sum = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
             std::abs(qBlue(p) - qBlue(q));
    }
  return static_cast<double>(sum) / (3.0 * r.width() * r.height());
}

}  // namespace

void ExpectTwiceTheSize(const QImage& normal, const QImage& twice, const std::string& name) {
  ASSERT_FALSE(normal.isNull()) << name;
  ASSERT_FALSE(twice.isNull()) << name;
  ASSERT_EQ(twice.size(), normal.size() * 2) << name;
  // Compared in blocks of 8 x 8 pixels: text drawn afresh at twice the size differs in detail.
  const QSize coarse = normal.size() / 8;
  auto reduce = [&](const QImage& image) {
    return image.scaled(coarse, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
  };
  const QImage back = reduce(twice), expected = reduce(normal);
  const int w = coarse.width() / 2, h = coarse.height() / 2;
  for (const QPoint corner : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h)}) {
    const QRect quarter(corner, QSize(w, h));
    EXPECT_LT(MeanDifference(back, expected, quarter), 6.0)
        << name << ", quarter at " << quarter.x() << "," << quarter.y();
  }
}
