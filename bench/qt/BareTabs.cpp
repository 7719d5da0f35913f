// The peer the sheet's start-up is measured against: a bare Qt program showing a tab widget with
// nineteen plain widgets, in the same style, reporting the same way.
#include <QStyleFactory>
#include <QTabWidget>

#include "Probe.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
  QTabWidget tabs;
  for (int i = 1; i <= 19; ++i) tabs.addTab(new QWidget, QString("Tab %1").arg(i));
  tabs.resize(560, 420);
  tabs.show();
  kz3bench::ReportFirstPaint(tabs);
  for (int i = 0; i < tabs.count(); ++i) {
    tabs.setCurrentIndex(i);
    QApplication::processEvents();
  }
  kz3bench::ReportResident();
  return 0;
}
