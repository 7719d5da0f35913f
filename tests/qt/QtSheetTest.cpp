// The plug-in's real sheet in Qt windows: tabs, pages as their templates lay them out, input that
// comes back as the node's bytes exactly as a script's, messages and screenshots.
#include <gmock/gmock.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "ScaledPictures.h"
#include "access/ValueCatalogue.h"
#include "common/SafeFile.h"
#include "qt/Desktop.h"
#include "qt/MultiRowTabBar.h"
#include "qt/QtBackend.h"
#include "support/SheetFixture.h"

namespace {

using kz3qt::QtBackend;

// The sheet on a FakeSite that holds every value of the catalogue, in Qt windows.
class QtSheetTest : public SheetFixture {
 protected:
  // Gives each value of the catalogue bytes that depend on its index and on their position, cut to
  // 8 bits. Value 20 starts 140, 153, 166, and its tenth byte, if it has one, is 257 - 256 = 1.
  QtSheetTest() {
    for (const ValueInfo& v : catalogue::kValues) {
      std::vector<BYTE> bytes(static_cast<std::size_t>(v.length));
      for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<BYTE>(v.index * 7 + k * 13);
      site.Set(v.index, bytes);
    }
    SetBackend(&backend_);
  }
  ~QtSheetTest() override {
    // Closes the sheet here, not in the base class: backend_ belongs to this class and is already
    // gone when the base destructor runs.
    Close();
    SetBackend(nullptr);
  }

  // Open alone suffices for scripted input. Clicks and keys on widgets need the window shown as
  // well.
  void OpenShown() {
    Open();
    backend_.Show(*Sheet().m_hWnd);
  }
  kz3qt::MultiRowTabBar* Tabs() {
    return backend_.TopLevelFor(*Sheet().m_hWnd)->findChild<kz3qt::MultiRowTabBar*>();
  }
  // Selects a tab by a real click at its place. The rectangle is read just before the click,
  // because the rows change places when another tab comes to the front.
  void ClickTab(const std::string& caption) {
    kz3qt::MultiRowTabBar* tabs = Tabs();
    for (int i = 0; i < tabs->Count(); ++i)
      if (tabs->Caption(i).toStdString() == caption)
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->TabRect(i).center());
    // Also catches a caption that no tab has: nothing is clicked then, and the old page stays in
    // front.
    ASSERT_EQ(Sheet().GetPage(Sheet().GetActiveIndex())->Caption(), caption);
  }
  template <class W>
  W* Widget(int id) {
    // Goes from the control id through the driver to the control, then to its widget. The result
    // is null if the widget is not a W.
    return qobject_cast<W*>(backend_.WidgetFor(Driver().Control(id)));
  }
  // Replaces an edit's text key by key, as a person does.
  void TypeInto(int id, const std::string& text) {
    QLineEdit* edit = Widget<QLineEdit>(id);
    ASSERT_NE(edit, nullptr) << "edit " << id;
    // Ctrl+A selects the old text, so the first key typed replaces it. With an empty text no key
    // follows and the old text stays.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QString::fromStdString(text));
  }

  QtBackend backend_;
};

// Turns each call into one line with its bytes added as decimal numbers, so a mismatch prints
// readably. Bytes 2 and 0 add " 2 0".
std::vector<std::string> Described(const std::vector<SiteCall>& calls) {
  std::vector<std::string> list;
  for (const SiteCall& c : calls) {
    std::string line = c.ToString();
    for (BYTE b : c.bytes) line += " " + std::to_string(b);
    list.push_back(line);
  }
  return list;
}

TEST_F(QtSheetTest, WriteOfLight1And2SendsTheSameCallsAndBytesAsAScript) {
  // A copy, taken before the first run writes to the site, so that both runs can start from the
  // same values.
  const auto initial = site.values;
  const std::vector<std::pair<int, std::string>> entries = {
      {214, "512"}, {213, "20"}, {216, "7.5"}, {217, "35.5"},
      {222, "12"},  {218, "90"}, {219, "-3"}};

  // First run: without a backend the fixture types and clicks on the controls directly. Its calls
  // become the expected result for the Qt run.
  SetBackend(nullptr);
  ShowTab("Light 1 and 2");
  for (const auto& [id, text] : entries) Type(id, text);
  Click(CPage2PropPage::IDC_PIR_NO);
  // Drops the calls made by opening and filling in the page, which leaves those of the Write
  // button alone.
  site.ClearCalls();
  Click(204);
  // Kept as strings, because the second run clears and refills site.calls.
  const std::vector<std::string> scripted = Described(site.calls);
  Close();

  // Second run: the same start values, entries and clicks, this time through the widgets.
  site.values = initial;
  SetBackend(&backend_);
  OpenShown();
  ClickTab("Light 1 and 2");
  for (const auto& [id, text] : entries) TypeInto(id, text);
  QTest::mouseClick(Widget<QRadioButton>(CPage2PropPage::IDC_PIR_NO), Qt::LeftButton);
  site.ClearCalls();
  QTest::mouseClick(Widget<QPushButton>(204), Qt::LeftButton);

  // Compares order as well as content: the same calls in another sequence would fail.
  EXPECT_THAT(Described(site.calls), ::testing::ElementsAreArray(scripted));
  EXPECT_EQ(site.Writes(20).size(), 1u);
  // What the node now holds comes back into the widgets.
  EXPECT_EQ(Widget<QLineEdit>(214)->text().toStdString(), Text(214));
}

TEST_F(QtSheetTest, AllNineteenCaptionsShowAtOnceInRowsOfTabs) {
  OpenShown();
  kz3qt::MultiRowTabBar* tabs = Tabs();
  ASSERT_EQ(tabs->Count(), 19);
  EXPECT_GT(tabs->RowCount(), 1);
  const QFontMetrics metrics(tabs->font());
  QWidget* window = backend_.TopLevelFor(*Sheet().m_hWnd);
  for (int i = 0; i < tabs->Count(); ++i) {
    const QRect r = tabs->TabRect(i);
    EXPECT_TRUE(tabs->rect().contains(r)) << i;
    // TabRect is relative to the tab bar; adding the bar's position gives the place in the window.
    // A row cut off by the window's edge fails here.
    EXPECT_TRUE(window->rect().contains(r.translated(tabs->pos()))) << i;
    // The caption must fit together with the horizontal space the style keeps around it, so it is
    // never shortened.
    EXPECT_GE(r.width(), metrics.horizontalAdvance(tabs->Caption(i)) +
                             tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs))
        << tabs->Caption(i).toStdString();
    // Starts at i + 1 so that each pair of tabs is compared once and no tab with itself.
    for (int j = i + 1; j < tabs->Count(); ++j)
      EXPECT_FALSE(r.intersects(tabs->TabRect(j))) << i << " " << j;
  }
  // The front tab's row is the one next to the page.
  ClickTab("Set time / date");
  // The bar's bottom edge borders the page, so the front tab's row has to end exactly there.
  EXPECT_EQ(tabs->TabRect(tabs->Current()).bottom(), tabs->rect().bottom());
  ClickTab("Node information");
  // "Node information" is tab 0. Going back to it must bring its row down again, which shows that
  // the rows move with each choice.
  EXPECT_EQ(tabs->TabRect(0).bottom(), tabs->rect().bottom());
}

TEST_F(QtSheetTest, SheetButtonsShowExitAloneAndTheNodeNameIsShown) {
  OpenShown();
  std::vector<QString> shown;
  // findChildren also goes down into the pages, so the parent is compared to keep the sheet's own
  // buttons only.
  for (auto* button : backend_.TopLevelFor(*Sheet().m_hWnd)->findChildren<QPushButton*>())
    if (button->parentWidget() == backend_.TopLevelFor(*Sheet().m_hWnd) && button->isVisible())
      shown.push_back(button->text());
  EXPECT_THAT(shown, ::testing::ElementsAre("Exit"));
  auto* name = Widget<QLineEdit>(343);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), "Test room");
  EXPECT_TRUE(name->isReadOnly());
}

TEST_F(QtSheetTest, NodeNotAvailableIsAQtMessageBoxOverTheSheet) {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool sheetVisible = false;
  // Queued before Open, since the box blocks inside it. The callback reads the box and then
  // presses OK to let Open return.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    // Must be read while the box is up. The test never calls Show itself, so the sheet has to be
    // visible by the time the message appears.
    sheetVisible = box->parentWidget() && box->parentWidget()->isVisible();
    box->button(QMessageBox::Ok)->click();
  });
  Open(false);
  EXPECT_EQ(title, "Plugin");
  EXPECT_EQ(text, "Node not available!");
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_TRUE(sheetVisible);
}

// The sheet with the dialog font forced to one family (KZ3_DIALOG_FONT): the fonts desktops
// commonly give it, and the platform's default ("" below).
class QtSheetFonts : public QtSheetTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    // An empty parameter stands for the application's own font family, which is then forced by
    // name like the others.
    family_ = GetParam().empty() ? QApplication::font().family()
                                 : QString::fromStdString(GetParam());
    if (!GetParam().empty() && !QFontDatabase::families().contains(family_))
      GTEST_SKIP() << GetParam() << " is not installed (scripts/install-deps installs it)";
    // Set after the backend is constructed but before the sheet is opened, so the font must be
    // looked up no earlier than that.
    setenv("KZ3_DIALOG_FONT", family_.toUtf8().constData(), 1);
  }
  // Without this the forced font would carry over into later tests of the same process.
  void TearDown() override { unsetenv("KZ3_DIALOG_FONT"); }

  QString family_;
};

// What a person must be able to read: every visible control inside its page, none over another
// (group boxes frame others), and each text within its control, at least a line of its font high.
TEST_P(QtSheetFonts, EveryPageShowsItsControlsReadableAndApart) {
  OpenShown();
  if (!GetParam().empty()) {
    // QFontInfo names the font really in use, where QFont would only repeat the name asked for. A
    // silent substitute would make the checks below measure the wrong font.
    ASSERT_EQ(QFontInfo(backend_.TopLevelFor(*Sheet().m_hWnd)->font()).family(), family_);
  }
  for (int tab = 0; tab < Tabs()->Count(); ++tab) {
    const std::string caption = Tabs()->Caption(tab).toStdString();
    ClickTab(caption);
    QWidget* page = backend_.WidgetFor(Driver().FrontPage());
    ASSERT_NE(page, nullptr);
    std::vector<QWidget*> controls;
    // isVisibleTo asks whether the control would show if the page does, so controls hidden by the
    // plug-in are left out.
    for (QWidget* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (w->isVisibleTo(page)) controls.push_back(w);
    for (QWidget* w : controls) {
      const QFontMetrics metrics(w->font());
      EXPECT_TRUE(page->rect().contains(w->geometry()))
          << caption << ": " << w->metaObject()->className();
      const auto* label = qobject_cast<QLabel*>(w);
      if (!qobject_cast<QGroupBox*>(w) && !(label && label->text().isEmpty())) {  // not an icon
        EXPECT_GE(w->height(), metrics.height()) << caption << ": " << w->metaObject()->className();
      }
      if (label && !label->text().isEmpty()) {
        // The height of 10000 leaves wrapping unlimited room, so the result is the space the
        // wrapped text needs at the label's width.
        const QRect need = metrics.boundingRect(QRect(0, 0, label->width(), 10000),
                                                Qt::TextWordWrap | Qt::AlignLeft, label->text());
        EXPECT_LE(need.height(), label->height())
            << caption << ": \"" << label->text().toStdString() << "\"";
        // Wrapping cannot break a single long word, so the width can be too small even where the
        // height is enough.
        EXPECT_LE(need.width(), label->width())
            << caption << ": \"" << label->text().toStdString() << "\"";
      } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        const bool radio = qobject_cast<QRadioButton*>(w) != nullptr;
        const int indicator =
            radio ? w->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, w) : 0;
        // Allows 6 pixels beside the text; a button without text needs no room for any. A radio
        // button's indicator is added to this.
        const int text =
            button->text().isEmpty() ? 0 : metrics.horizontalAdvance(button->text()) + 6;
        EXPECT_LE(indicator + text, button->width())
            << caption << ": \"" << button->text().toStdString() << "\"";
      } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
        EXPECT_LE(metrics.horizontalAdvance(box->title()) + 12, box->width())
            << caption << ": \"" << box->title().toStdString() << "\"";
      }
      if (qobject_cast<QGroupBox*>(w)) continue;
      for (QWidget* other : controls) {
        // Comparing addresses takes each pair once, from the side of the lower one. Group boxes
        // are left out on both sides because they surround other controls.
        if (other == w || qobject_cast<QGroupBox*>(other) || other < w) continue;
        EXPECT_FALSE(w->geometry().intersects(other->geometry()))
            << caption << ": " << w->metaObject()->className() << " at " << w->x() << "," << w->y()
            << " over " << other->metaObject()->className() << " at " << other->x() << ","
            << other->y();
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Desktop, QtSheetFonts,
                         ::testing::Values("DejaVu Sans", "Liberation Sans", "Noto Sans", ""),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // Test names may hold only letters, digits and underscores, so "DejaVu
                           // Sans" becomes "DejaVuSans" and the empty family gets a word of its
                           // own.
                           std::string name = info.param.empty() ? "PlatformDefault" : info.param;
                           std::erase(name, ' ');
                           return name;
                         });

// The colour most of the pixels in r have.
QRgb MostCommonColour(const QImage& image, const QRect& r) {
  QHash<QRgb, int> count;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ++count[image.pixel(x, y)];
  // Zero is only a start value: if no pixel has that colour its count is 0, and the first colour
  // found replaces it. Of two equally frequent colours, the one met first in the hash wins.
  QRgb most = 0;
  for (auto it = count.cbegin(); it != count.cend(); ++it)
    if (it.value() > count.value(most)) most = it.key();
  return most;
}

// A title on a patch of the window colour shows on a page the style draws lighter.
TEST_F(QtSheetTest, GroupBoxTitlesStandOnThePagesOwnBackground) {
  OpenShown();
  QWidget* window = backend_.TopLevelFor(*Sheet().m_hWnd);
  int titles = 0;
  for (int tab = 0; tab < Tabs()->Count(); ++tab) {
    const std::string caption = Tabs()->Caption(tab).toStdString();
    ClickTab(caption);
    QWidget* page = backend_.WidgetFor(Driver().FrontPage());
    ASSERT_NE(page, nullptr);
    const QImage image = window->grab().toImage();
    const QRgb background = MostCommonColour(image, page->geometry());
    // Without a difference between page and window colour the test could not tell a wrong patch
    // from a right one, so it stops here.
    ASSERT_NE(background, window->palette().color(QPalette::Window).rgb()) << caption;
    for (auto* box : page->findChildren<QGroupBox*>()) {
      if (!box->isVisibleTo(page) || box->title().isEmpty()) continue;
      const QFontMetrics metrics(box->font());
      // Estimates where the title stands: one average character in from the left, as wide as its
      // text and one line high. Letters cover less of this than the gaps do, so the most common
      // colour is the one behind them.
      const QRect title(box->mapTo(window, QPoint(metrics.averageCharWidth(), 0)),
                        QSize(metrics.horizontalAdvance(box->title()), metrics.height()));
      // Compared as colour names, so that a failure prints something like "#efefef" instead of a
      // bare number.
      EXPECT_EQ(QColor(MostCommonColour(image, title)).name().toStdString(),
                QColor(background).name().toStdString())
          << caption << ": \"" << box->title().toStdString() << "\"";
      ++titles;
    }
  }
  // Guards against passing without having checked anything, for example if no group box were
  // found.
  EXPECT_GT(titles, 10);
}

class QtScreenshotTest : public QtSheetTest {
 protected:
  // Renders into dir through a host model that uses the fixture's control and site. The callbacks
  // refer to this fixture, and model lives until RenderScreenshots has returned.
  kz3qt::ScreenshotResult Render(const QTemporaryDir& dir, double scale = 0) {
    kz3qt::HostWindowModel model;
    model.nodeName = "Test room";
    model.programId = "93 4B 5A 33 5F 31 45 2E";
    model.runProperties = [&] {
      // The control gets its site and becomes the global one before CSheet is constructed, so the
      // sheet finds both in place.
      control.SetClientSite(&site);
      g_pPropertiesControl = &control;
      CSheet sheet("KZ3", nullptr, 0);
      sheet.DoModal();
    };
    model.runAbout = [] {
      CDialog about(1);
      about.DoModal();
    };
    // The host writes the files, whole or not at all; the library only encodes them.
    model.writeFile = [this](const std::string& path, const std::string& bytes) {
      // Recorded before the write is tried, so a path whose write fails is listed too.
      written.push_back(path);
      return ReplaceFile(path, bytes);
    };
    return kz3qt::RenderScreenshots(dir.path().toStdString(), model, scale);
  }
  std::vector<std::string> written;
};

TEST_F(QtScreenshotTest, EveryTabIsNotBlankAndDiffersFromTheOthers) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // To look at them: KZ3_KEEP_SCREENSHOTS=1 keeps the folder and names it.
  if (qEnvironmentVariableIsSet("KZ3_KEEP_SCREENSHOTS")) {
    dir.setAutoRemove(false);
    std::printf("screenshots in %s\n", qPrintable(dir.path()));
  }
  const kz3qt::ScreenshotResult result = Render(dir);
  ASSERT_TRUE(result.ok) << result.error;
  // The 19 tabs plus the about box and the host window make 21. The about box comes first, so a
  // tab's position in the list equals the number in its file name, as with 07 at index 7.
  ASSERT_EQ(result.files.size(), 21u);
  // Every file reported went through the host's callback, in the same order.
  EXPECT_EQ(written, result.files);
  EXPECT_EQ(QFileInfo(QString::fromStdString(result.files.front())).fileName(), "about-box.png");
  EXPECT_EQ(QFileInfo(QString::fromStdString(result.files[7])).fileName(),
            "07-Night light - Near zone.png");
  EXPECT_EQ(QFileInfo(QString::fromStdString(result.files.back())).fileName(), "host-window.png");
  QSet<QByteArray> seen;
  for (const std::string& file : result.files) {
    const QImage image(QString::fromStdString(file));
    ASSERT_FALSE(image.isNull()) << file;
    QSet<QRgb> colours;
    // Samples every second pixel both ways, a quarter of the picture. That is enough to tell a
    // drawn window from a blank one, which has a single colour.
    for (int y = 0; y < image.height(); y += 2)
      for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 4) << file;
    const QByteArray hash = QCryptographicHash::hash(
        QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()),
        QCryptographicHash::Sha1);
    // Two equal pictures would mean, for instance, that a tab was not switched before the next one
    // was taken.
    EXPECT_FALSE(seen.contains(hash)) << file << " looks like another picture";
    seen.insert(hash);
  }
}

// Scale 2 is what a person sees at a screen scaled by 2: every picture twice the size, and
// brought back to normal size the same picture as at scale 1 (not a normal-size window in a
// corner of a larger field).
TEST_F(QtScreenshotTest, AFileTheHostCannotWriteFailsTheRunWithItsReason) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string blocked = dir.filePath("about-box.png").toStdString();
  QDir().mkpath(QString::fromStdString(blocked));  // a folder where the picture would go
  const kz3qt::ScreenshotResult result = Render(dir);
  EXPECT_FALSE(result.ok);
  EXPECT_THAT(result.error, ::testing::HasSubstr("about-box.png"));
  // One fewer than the full 21: the about box comes first, so the run must go on after its failure
  // and still deliver the rest.
  EXPECT_EQ(result.files.size(), 20u);
}

TEST_F(QtScreenshotTest, AtScale2EveryPictureIsTheWholeWindowAtTwiceTheSize) {
  QTemporaryDir normal, twice;
  ASSERT_TRUE(normal.isValid() && twice.isValid());
  // The scale is given outright for both runs, so the result does not hang on the default of 0.
  const kz3qt::ScreenshotResult one = Render(normal, 1);
  const kz3qt::ScreenshotResult two = Render(twice, 2);
  ASSERT_TRUE(one.ok && two.ok) << one.error << two.error;
  // Must hold before the loop, which pairs the pictures of both runs by index.
  ASSERT_EQ(one.files.size(), two.files.size());
  for (std::size_t i = 0; i < one.files.size(); ++i)
    ExpectTwiceTheSize(QImage(QString::fromStdString(one.files[i])),
                       QImage(QString::fromStdString(two.files[i])), one.files[i]);
}

}  // namespace
