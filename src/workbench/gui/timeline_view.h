// The pictures of a recorded run: the timeline (a lane per processor or per process, coloured
// intervals for the states, arrows for the messages, zoom and pan, hover and click), the
// utilization chart, the chart of busy processors over time and the run's summary, gathered in
// one dock panel with PNG and SVG export.
#pragma once
#include <QDockWidget>
#include <QWidget>

#include "machine/run_timeline.h"

class QLabel;
class QTabWidget;

namespace concurro::gui {

// The colour of a process state, readable on the palette's base colour (light or dark).
QColor StateColour(uint8_t state, const QPalette &palette);

class TTimelineView : public QWidget {
  Q_OBJECT
public:
  explicit TTimelineView(QWidget *parent = nullptr);

  void SetRun(const TRunRecording &run);
  const TRunTimeline &Timeline() const { return Data; }
  bool ByProcess() const { return LanesByProcess; }
  void SetLanesByProcess(bool byProcess);

  // The visible time span; zooming keeps the time under `anchorX` in place.
  double FirstTime() const { return ViewStart; }
  double TimeSpan() const { return ViewSpan; }
  void Zoom(double factor, double anchorX);
  void Pan(double pixels);
  void ShowAll();

  // What lies under a point: the interval (nullptr for none).
  const TRunInterval *IntervalAt(QPointF at) const;
  QString Describe(const TRunInterval &i) const;
  double TimeAt(double x) const;
  double XOf(double time) const;
  QRectF RectOf(const TRunInterval &i) const;

  void Paint(QPainter &painter, QSize size) const;

signals:
  void LineChosen(int line); // an interval was clicked: the editor goes to its source line
  void Hovered(const QString &text);

protected:
  void paintEvent(QPaintEvent *) override;
  void wheelEvent(QWheelEvent *) override;
  void mousePressEvent(QMouseEvent *) override;
  void mouseMoveEvent(QMouseEvent *) override;
  void mouseReleaseEvent(QMouseEvent *) override;
  void keyPressEvent(QKeyEvent *) override;
  QSize sizeHint() const override { return {600, 220}; }

private:
  int LaneCount() const;
  void FitLanes();
  int LaneOf(const TRunInterval &i) const;
  int LaneOfProcessor(int32_t processor) const { return processor; }
  double LaneTop(int lane) const;

  TRunRecording Run;
  TRunTimeline Data;
  bool LanesByProcess = false;
  double ViewStart = 0, ViewSpan = 100;
  bool Dragging = false;
  double DragX = 0;
  double CursorX = -1;
  QString CursorText;
};

// Utilization per processor (since the start) as bars, and busy processors over time as steps.
class TChartView : public QWidget {
  Q_OBJECT
public:
  enum class TKind { Utilization, BusyProcessors };
  TChartView(TKind kind, QWidget *parent = nullptr) : QWidget(parent), Kind(kind) {}
  void SetRun(const TRunRecording &run, const TRunTimeline &timeline);
  void Paint(QPainter &painter, QSize size) const;
  // The bars' percentages, as UTILIZATION prints them since the start.
  const std::vector<int> &Percentages() const { return Percent; }
  // The steps of busy processors over time that the chart draws.
  const std::vector<TBusyStep> &BusySteps() const { return Steps; }

protected:
  void paintEvent(QPaintEvent *) override;
  QSize sizeHint() const override { return {600, 220}; }

private:
  TKind Kind;
  std::vector<int> Percent;
  std::vector<TBusyStep> Steps;
  double End = 0;
  int Processors = 0;
};

class TRunPanel : public QDockWidget {
  Q_OBJECT
public:
  explicit TRunPanel(QWidget *parent = nullptr);
  void SetRun(const TRunRecording &run);
  TTimelineView *Timeline() const { return TimelineView; }
  TChartView *Utilization() const { return UtilizationChart; }
  TChartView *Profile() const { return ProfileChart; }
  QLabel *Summary() const { return SummaryLabel; }
  QTabWidget *Tabs() const { return TabWidget; }
  // Writes the view on the current tab as PNG or SVG (by the name's ending); false on failure.
  bool Export(const QString &path) const;

signals:
  void LineChosen(int line);

private:
  void ExportClicked();
  TTimelineView *TimelineView;
  TChartView *UtilizationChart, *ProfileChart;
  QLabel *SummaryLabel, *NoteLabel;
  QTabWidget *TabWidget;
};

} // namespace concurro::gui
