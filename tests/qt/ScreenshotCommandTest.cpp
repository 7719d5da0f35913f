// kz3-host screenshot as a person runs it at a screen scaled by 2 (QT_SCALE_FACTOR=2).
#if defined(KZ3_HOST) && defined(KZ3_MODULE)
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "ScaledPictures.h"

namespace {

class ScreenshotCommand : public ::testing::Test {
 protected:
  // The pictures' file names (sorted) written into folder by kz3-host run with QT_SCALE_FACTOR
  // set to factor and the further arguments given; none when it failed.
  QStringList Run(const QString& folder, const QString& factor, const QStringList& more = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_SCALE_FACTOR", factor);
    QProcess host;
    host.setProcessEnvironment(env);
    host.start(KZ3_HOST, QStringList{"--registry", work_.filePath("registry.reg"), "screenshot",
                                     work_.filePath(folder), "--module", KZ3_MODULE} +
                             more);
    const bool finished = host.waitForFinished(60000);
    if (!finished) host.kill();
    EXPECT_TRUE(finished && host.exitStatus() == QProcess::NormalExit && host.exitCode() == 0)
        << host.readAllStandardError().toStdString();
    return QDir(work_.filePath(folder)).entryList({"*.png"}, QDir::Files, QDir::Name);
  }
  QImage Picture(const QString& folder, const QString& name) const {
    return QImage(work_.filePath(folder + "/" + name));
  }

  QTemporaryDir work_;
};

TEST_F(ScreenshotCommand, AtScaleFactor2EveryPictureIsTheWholeWindowAtTwiceTheSize) {
  ASSERT_TRUE(work_.isValid());
  const QStringList normal = Run("1", "1");
  ASSERT_EQ(normal.size(), 21);
  ASSERT_EQ(Run("2", "2"), normal);
  for (const QString& name : normal)
    ExpectTwiceTheSize(Picture("1", name), Picture("2", name), name.toStdString());
  // --scale is the user's word over the screen's.
  ASSERT_EQ(Run("2-at-1", "2", {"--scale", "1"}), normal);
  for (const QString& name : normal)
    EXPECT_EQ(Picture("2-at-1", name).size(), Picture("1", name).size()) << name.toStdString();
}

}  // namespace
#endif
