// The timeline, the charts and the run panel that holds them.
#include "workbench/gui/timeline_view.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "machine/machine.h"

namespace concurro::gui {

namespace {
// Pixel layout: the lane labels take the left 96 pixels and the time axis the top 26, and lane n
// starts at 26 + n * 28.
constexpr double LabelWidth = 96;
constexpr double AxisHeight = 26;
constexpr double LaneHeight = 24;
constexpr double LaneGap = 4;

// A Base colour with lightness below 128 counts as a dark palette.
bool IsDark(const QPalette &palette) {
  return palette.color(QPalette::Base).lightness() < 128;
}

// A step of 1, 2 or 5 times a power of ten giving ticks at least `pixels` apart.
double TickStep(double span, double width, double pixels) {
  // raw is the time that `pixels` pixels cover. For a span of 1000 over 400 pixels with 80 wanted,
  // raw is 200 and power is 100, so the step is 2 * 100 = 200. The 1e-9 floor keeps log10 away
  // from zero.
  const double raw = span * pixels / std::max(width, 1.0);
  const double power = std::pow(10.0, std::floor(std::log10(std::max(raw, 1e-9))));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw) return m * power;
  return 10 * power;
}

QString TimeText(double t) {
  // Whole times print without decimals and others with one, so 12 gives "12" and 12.5 gives
  // "12.5".
  return QString::number(t, 'f', t == std::floor(t) ? 0 : 1);
}
} // namespace

// Any state other than the five named ones is grey.
QColor StateColour(uint8_t state, const QPalette &palette) {
  const bool dark = IsDark(palette);
  QColor c;
  switch (state) {
  case ProcessRunning: c = QColor(46, 160, 67); break;
  case ProcessReady: c = QColor(230, 180, 40); break;
  case ProcessBlocked: c = QColor(214, 69, 65); break;
  case ProcessDelayed: c = QColor(70, 130, 220); break;
  case ProcessSpinning: c = QColor(160, 90, 200); break;
  default: c = QColor(128, 128, 128); break;
  }
  // On a dark base the colours are lighter, so that they stand out from it as on white.
  return dark ? c.lighter(125) : c;
}

// ---- the timeline ---------------------------------------------------------------------------

TTimelineView::TTimelineView(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TimelineView"));
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumHeight(120);
}

void TTimelineView::SetRun(const TRunRecording &run) {
  // This is measured against the old run's bounds, before Data is rebuilt.
  const bool wasAll = ViewStart <= Data.StartTime && ViewStart + ViewSpan >= Data.EndTime;
  Run = run;
  Data = BuildTimeline(Run);
  // A view showing the whole run keeps showing the whole run as it grows.
  if (wasAll || ViewSpan <= 0) ShowAll();
  FitLanes();
  update();
}

// The view is as tall as its lanes, so that none is cut off (a scroll area holds it).
void TTimelineView::FitLanes() {
  // The lanes' bottom edge plus 24 pixels leaves room for the truncation note that Paint writes 14
  // pixels below the lanes. Eight lanes give 26 + 8 * 28 + 24 = 274.
  setMinimumHeight(std::max(120, int(std::ceil(LaneTop(LaneCount()))) + 24));
}

void TTimelineView::SetLanesByProcess(bool byProcess) {
  LanesByProcess = byProcess;
  FitLanes();
  update();
}

void TTimelineView::ShowAll() {
  ViewStart = Data.StartTime;
  // The span is at least 10 time units, so an empty or instant run still has a positive span for
  // XOf and TimeAt to divide by.
  ViewSpan = std::max(Data.EndTime - Data.StartTime, 10.0);
  update();
}

double TTimelineView::XOf(double time) const {
  // The plotting width leaves out the label column and an 8-pixel right margin. Its floor of 10
  // keeps the scale finite in a very narrow widget.
  const double w = std::max(width() - LabelWidth - 8, 10.0);
  return LabelWidth + (time - ViewStart) / ViewSpan * w;
}

// This inverts XOf, using the same plotting width.
double TTimelineView::TimeAt(double x) const {
  const double w = std::max(width() - LabelWidth - 8, 10.0);
  return ViewStart + (x - LabelWidth) / w * ViewSpan;
}

void TTimelineView::Zoom(double factor, double anchorX) {
  // The anchor's time is taken before the span changes; ViewStart is then solved so that the same
  // time stays under anchorX. A factor of 1.25 turns a span of 100 into 80. The span stays between
  // 1 and the larger of four times the run's end and 100.
  const double anchor = TimeAt(anchorX);
  ViewSpan = std::clamp(ViewSpan / factor, 1.0, std::max(Data.EndTime * 4, 100.0));
  const double w = std::max(width() - LabelWidth - 8, 10.0);
  ViewStart = anchor - (anchorX - LabelWidth) / w * ViewSpan;
  update();
}

void TTimelineView::Pan(double pixels) {
  const double w = std::max(width() - LabelWidth - 8, 10.0);
  // Positive pixels move the view to earlier times, so the content follows the pointer to the
  // right.
  ViewStart -= pixels / w * ViewSpan;
  update();
}

int TTimelineView::LaneCount() const {
  return LanesByProcess ? int(Data.Processes.size()) : Data.Processors;
}

int TTimelineView::LaneOf(const TRunInterval &i) const {
  // In process lanes the lane is the process number itself.
  return LanesByProcess ? i.Process : LaneOfProcessor(i.Processor);
}

double TTimelineView::LaneTop(int lane) const {
  return AxisHeight + lane * (LaneHeight + LaneGap);
}

QRectF TTimelineView::RectOf(const TRunInterval &i) const {
  const double x0 = XOf(i.Start), x1 = XOf(i.End);
  // Intervals are at least one pixel wide, so zero-length ones are still drawn and can be hit.
  return QRectF(x0, LaneTop(LaneOf(i)), std::max(x1 - x0, 1.0), LaneHeight);
}

const TRunInterval *TTimelineView::IntervalAt(QPointF at) const {
  for (const TRunInterval &i : Data.Intervals) {
    // This filter matches Paint's, so the pointer finds only bars that are drawn. The first
    // interval in Data.Intervals order that contains the point is the one returned.
    if (!LanesByProcess && i.State != ProcessRunning && i.State != ProcessSpinning) continue;
    if (RectOf(i).contains(at)) return &i;
  }
  return nullptr;
}

QString TTimelineView::Describe(const TRunInterval &i) const {
  QString text = QStringLiteral("Process %1 %2 on processor %3, %4 to %5")
                     .arg(i.Process)
                     .arg(QString::fromLatin1(StateName(i.State)))
                     .arg(i.Processor)
                     .arg(TimeText(i.Start), TimeText(i.End));
  // Only running intervals carry a procedure and line worth naming.
  if (i.State == ProcessRunning)
    text += QStringLiteral(", %1 from line %2")
                .arg(QString::fromStdString(Run.Program.ProcedureOf(i.Procedure)))
                .arg(i.Line);
  return text;
}

// Paint takes the painter and size from outside, so Export can draw the same picture into an image
// or an SVG. Colours still come from this widget's palette.
void TTimelineView::Paint(QPainter &p, QSize size) const {
  const QPalette &pal = palette();
  p.fillRect(QRect(QPoint(0, 0), size), pal.color(QPalette::Base));
  p.setRenderHint(QPainter::Antialiasing, false);
  const QColor text = pal.color(QPalette::Text);
  const QColor grid = pal.color(QPalette::Mid);
  p.setPen(text);
  const double right = size.width() - 8;
  const int lanes = LaneCount();

  // The time axis with its ticks.
  const double step = TickStep(ViewSpan, right - LabelWidth, 80);
  p.drawLine(QPointF(LabelWidth, AxisHeight - 4), QPointF(right, AxisHeight - 4));
  // The first tick is the first multiple of step at or after ViewStart. With ViewStart 130 and
  // step 50, ticks fall at 150, 200 and so on until they pass the right edge.
  for (double t = std::ceil(ViewStart / step) * step; XOf(t) <= right; t += step) {
    const double x = XOf(t);
    p.setPen(grid);
    p.drawLine(QPointF(x, AxisHeight - 4), QPointF(x, LaneTop(lanes)));
    p.setPen(text);
    p.drawText(QPointF(x + 2, AxisHeight - 8), TimeText(t));
  }
  for (int lane = 0; lane < lanes; ++lane)
    p.drawText(QRectF(4, LaneTop(lane), LabelWidth - 8, LaneHeight), Qt::AlignVCenter,
               LanesByProcess ? QStringLiteral("Process %1").arg(lane)
                              : QStringLiteral("Processor %1").arg(lane));

  p.save();
  // The clip keeps bars and arrows panned to the left from drawing over the lane labels; save and
  // restore drop the clip before the cursor and the note are drawn.
  p.setClipRect(QRectF(LabelWidth, 0, right - LabelWidth, size.height()));
  for (const TRunInterval &i : Data.Intervals) {
    if (!LanesByProcess && i.State != ProcessRunning && i.State != ProcessSpinning) continue;
    // Intervals wholly outside the visible span are skipped.
    if (i.End < ViewStart || i.Start > ViewStart + ViewSpan) continue;
    const QRectF r = RectOf(i);
    const QColor fill = StateColour(i.State, pal);
    p.fillRect(r, fill);
    p.setPen(fill.darker(140));
    p.drawRect(r);
    // Labels appear only in bars wider than 28 pixels. The text is black on light fills and white
    // on dark ones.
    if (r.width() > 28) {
      p.setPen(QColor(fill.lightness() > 140 ? Qt::black : Qt::white));
      // In processor lanes a running bar names its process and procedure, because the lane alone
      // does not tell them; every other bar shows its state name.
      const QString label = LanesByProcess || i.State != ProcessRunning
                                ? QString::fromLatin1(StateName(i.State))
                                : QStringLiteral("P%1 %2").arg(i.Process).arg(
                                      QString::fromStdString(Run.Program.ProcedureOf(i.Procedure)));
      p.drawText(r.adjusted(3, 0, -2, 0), Qt::AlignVCenter, label);
    }
  }
  // Messages: an arrow from the send to the receipt (to the arrival while not yet taken).
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(text, 1.2));
  for (const TRunMessage &m : Data.Messages) {
    const int from = LanesByProcess ? m.Sender : m.FromProcessor;
    // In process lanes a message with a negative receiver is skipped. In processor lanes a message
    // without a receiving processor is drawn to the processor it arrived at.
    const int to = LanesByProcess
                       ? (m.Receiver >= 0 ? m.Receiver : -1)
                       : (m.ReceiverProcessor >= 0 ? m.ReceiverProcessor : m.ToProcessor);
    if (from < 0 || to < 0) continue;
    // A negative receive time means the message has not been taken yet, so the arrow ends at its
    // arrival.
    const double end = m.ReceiveTime >= 0 ? m.ReceiveTime : m.ArrivalTime;
    const QPointF a(XOf(m.SendTime), LaneTop(from) + LaneHeight / 2);
    const QPointF b(XOf(end), LaneTop(to) + LaneHeight / 2);
    p.drawLine(a, b);
    const double angle = std::atan2(b.y() - a.y(), b.x() - a.x());
    // The arrowhead is two 7-pixel strokes drawn back from the tip, at 0.45 radians to each side
    // of the line's direction.
    for (double side : {-0.45, 0.45})
      p.drawLine(b, b - QPointF(std::cos(angle + side) * 7, std::sin(angle + side) * 7));
  }
  p.restore();

  // CursorX comes from mouseMoveEvent. The dashed line is drawn only while the pointer is right of
  // the label column.
  if (CursorX >= LabelWidth) {
    p.setPen(QPen(pal.color(QPalette::Highlight), 1, Qt::DashLine));
    p.drawLine(QPointF(CursorX, AxisHeight - 4), QPointF(CursorX, LaneTop(lanes)));
  }
  if (Run.Truncated) {
    p.setPen(text);
    p.drawText(QPointF(LabelWidth, LaneTop(lanes) + 14),
               tr("The oldest part of the run was dropped: the timeline begins at %1")
                   .arg(TimeText(Data.StartTime)));
  }
}

void TTimelineView::paintEvent(QPaintEvent *) {
  QPainter p(this);
  Paint(p, size());
}

void TTimelineView::wheelEvent(QWheelEvent *e) {
  // One wheel notch is 120 units of angle delta. With Shift held, each notch pans 60 pixels;
  // otherwise it zooms by 1.25 per notch about the pointer, and a negative delta zooms out.
  const double notches = e->angleDelta().y() / 120.0;
  if (e->modifiers() & Qt::ShiftModifier)
    Pan(notches * 60);
  else
    Zoom(std::pow(1.25, notches), e->position().x());
  e->accept();
}

void TTimelineView::mousePressEvent(QMouseEvent *e) {
  if (e->button() != Qt::LeftButton) return;
  // A click on a running bar with a known line emits LineChosen. Whether or not a bar was hit, the
  // press also starts a drag.
  if (const TRunInterval *i = IntervalAt(e->position())) {
    if (i->State == ProcessRunning && i->Line > 0) emit LineChosen(i->Line);
  }
  Dragging = true;
  DragX = e->position().x();
}

void TTimelineView::mouseMoveEvent(QMouseEvent *e) {
  if (Dragging) {
    // Each move pans by the distance since the last event, so the view tracks the pointer during a
    // drag.
    Pan(e->position().x() - DragX);
    DragX = e->position().x();
  }
  CursorX = e->position().x();
  QString text = QStringLiteral("Time %1").arg(TimeText(TimeAt(CursorX)));
  if (const TRunInterval *i = IntervalAt(e->position()))
    text += QStringLiteral(": ") + Describe(*i);
  CursorText = text;
  // The same text goes to the tooltip and to Hovered, which the run panel shows in its note label.
  setToolTip(text);
  emit Hovered(text);
  update();
}

void TTimelineView::mouseReleaseEvent(QMouseEvent *) {
  Dragging = false;
}

void TTimelineView::keyPressEvent(QKeyEvent *e) {
  // Keyboard zoom is anchored at the middle of the area right of the labels.
  const double centre = LabelWidth + (width() - LabelWidth) / 2;
  switch (e->key()) {
  case Qt::Key_Plus:
  case Qt::Key_Equal: Zoom(1.5, centre); break;
  case Qt::Key_Minus: Zoom(1 / 1.5, centre); break;
  case Qt::Key_Left: Pan(60); break;
  case Qt::Key_Right: Pan(-60); break;
  case Qt::Key_0:
  case Qt::Key_Home: ShowAll(); break;
  // Keys not handled here go to QWidget.
  default: QWidget::keyPressEvent(e); return;
  }
}

// ---- the charts ------------------------------------------------------------------------------

void TChartView::SetRun(const TRunRecording &run, const TRunTimeline &timeline) {
  Percent.clear();
  // The figures UTILIZATION prints since the start: busy time over the clock, truncated.
  for (size_t r = 0; r < run.BusyTime.size() && int(r) < std::max(timeline.Processors, 1); ++r)
    Percent.push_back(
        run.Clock > 0 ? int(std::clamp(std::trunc(run.BusyTime[r] / run.Clock * 100), -1e9, 1e9))
                      : 100);
  Steps = timeline.Busy;
  End = timeline.EndTime;
  Processors = timeline.Processors;
  update();
}

void TChartView::Paint(QPainter &p, QSize size) const {
  const QPalette &pal = palette();
  p.fillRect(QRect(QPoint(0, 0), size), pal.color(QPalette::Base));
  const QColor text = pal.color(QPalette::Text);
  const QColor bar = StateColour(ProcessRunning, pal);
  // The margins leave room for the axis figures on the left, the title above and the processor
  // numbers below.
  const QRectF area(48, 24, size.width() - 64, size.height() - 52);
  p.setPen(text);
  p.drawLine(area.bottomLeft(), area.bottomRight());
  p.drawLine(area.bottomLeft(), area.topLeft());
  if (Kind == TKind::Utilization) {
    p.drawText(QPointF(area.left(), 16), tr("Percent utilization since the start"));
    p.drawText(QPointF(4, area.top() + 10), QStringLiteral("100"));
    p.drawText(QPointF(16, area.bottom()), QStringLiteral("0"));
    const int n = int(Percent.size());
    for (int r = 0; r < n; ++r) {
      const double w = area.width() / std::max(n, 1);
      // Bar heights are clamped to 0..100 percent, but the figure written above each bar is the
      // unclamped one.
      const double h = area.height() * std::clamp(Percent[size_t(r)], 0, 100) / 100.0;
      const QRectF b(area.left() + r * w + w * 0.15, area.bottom() - h, w * 0.7, h);
      p.fillRect(b, bar);
      p.drawText(QRectF(b.left(), area.bottom() + 2, b.width(), 18), Qt::AlignHCenter,
                 QString::number(r));
      p.drawText(QRectF(b.left(), b.top() - 16, b.width(), 16), Qt::AlignHCenter,
                 QStringLiteral("%1%").arg(Percent[size_t(r)]));
    }
    return;
  }
  p.drawText(QPointF(area.left(), 16), tr("Busy processors over time"));
  // A processor count of at least 1 keeps the y scale finite.
  const double most = std::max(Processors, 1);
  p.drawText(QPointF(4, area.top() + 10), QString::number(Processors));
  p.drawText(QPointF(16, area.bottom()), QStringLiteral("0"));
  p.drawText(QPointF(area.right() - 60, area.bottom() + 16), TimeText(End));
  // When there are no steps or the end time is not positive, only the axes and captions are drawn.
  if (Steps.empty() || End <= 0) return;
  QPainterPath path(QPointF(area.left(), area.bottom()));
  const double start = Steps.front().Time;
  auto x = [&](double t) {
    // The x scale runs from the first step's time to End, with a denominator of at least 1.
    return area.left() + (t - start) / std::max(End - start, 1.0) * area.width();
  };
  auto y = [&](int busy) { return area.bottom() - busy / most * area.height(); };
  // Each step rises to its level at its own time and holds it until the next step or End. Steps
  // (0,1) and (5,3) with End 10 trace (0,1), (5,1), (5,3), (10,3).
  for (size_t k = 0; k < Steps.size(); ++k) {
    const double next = k + 1 < Steps.size() ? Steps[k + 1].Time : End;
    path.lineTo(x(Steps[k].Time), y(Steps[k].Busy));
    path.lineTo(x(next), y(Steps[k].Busy));
  }
  // Dropping back to the baseline closes the area so it can be filled.
  path.lineTo(area.right(), area.bottom());
  path.closeSubpath();
  QColor fill = bar;
  fill.setAlpha(160);
  p.fillPath(path, fill);
  p.setPen(bar.darker(130));
  p.drawPath(path);
}

void TChartView::paintEvent(QPaintEvent *) {
  QPainter p(this);
  Paint(p, size());
}

// ---- the panel ------------------------------------------------------------------------------

TRunPanel::TRunPanel(QWidget *parent) : QDockWidget(tr("Run"), parent) {
  setObjectName(QStringLiteral("RunPanel"));
  auto *body = new QWidget(this);
  auto *layout = new QVBoxLayout(body);
  layout->setContentsMargins(2, 2, 2, 2);
  SummaryLabel = new QLabel(tr("No run yet"), body);
  SummaryLabel->setObjectName(QStringLiteral("RunSummary"));
  SummaryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(SummaryLabel);
  TabWidget = new QTabWidget(body);
  TimelineView = new TTimelineView(TabWidget);
  UtilizationChart = new TChartView(TChartView::TKind::Utilization, TabWidget);
  ProfileChart = new TChartView(TChartView::TKind::BusyProcessors, TabWidget);
  // Lanes that do not fit the panel's height scroll; the time axis zooms and pans instead.
  auto *lanes = new QScrollArea(TabWidget);
  lanes->setWidgetResizable(true);
  // Only the lanes scroll; time is moved by zoom and pan instead, so there is no horizontal scroll
  // bar.
  lanes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lanes->setFrameShape(QFrame::NoFrame);
  lanes->setWidget(TimelineView);
  TabWidget->addTab(lanes, tr("Timeline"));
  TabWidget->addTab(UtilizationChart, tr("Utilization"));
  TabWidget->addTab(ProfileChart, tr("Profile"));
  layout->addWidget(TabWidget, 1);
  auto *controls = new QHBoxLayout;
  auto *byProcess = new QCheckBox(tr("Lane per process"), body);
  auto *all = new QPushButton(tr("Whole run"), body);
  auto *exportButton = new QPushButton(tr("Export..."), body);
  NoteLabel = new QLabel(body);
  controls->addWidget(byProcess);
  controls->addWidget(all);
  controls->addWidget(NoteLabel, 1);
  controls->addWidget(exportButton);
  layout->addLayout(controls);
  setWidget(body);
  // The panel only wires its controls to the timeline. Line choices and hover text travel out
  // through the panel's own signal and its note label.
  connect(byProcess, &QCheckBox::toggled, TimelineView, &TTimelineView::SetLanesByProcess);
  connect(all, &QPushButton::clicked, TimelineView, &TTimelineView::ShowAll);
  connect(exportButton, &QPushButton::clicked, this, &TRunPanel::ExportClicked);
  connect(TimelineView, &TTimelineView::LineChosen, this, &TRunPanel::LineChosen);
  connect(TimelineView, &TTimelineView::Hovered, NoteLabel, &QLabel::setText);
}

void TRunPanel::SetRun(const TRunRecording &run) {
  TimelineView->SetRun(run);
  // TimelineView builds the timeline from the run, so it must take the run first. The charts then
  // reuse its timeline rather than building their own.
  const TRunTimeline &t = TimelineView->Timeline();
  UtilizationChart->SetRun(run, t);
  ProfileChart->SetRun(run, t);
  QString summary =
      tr("Sequential time %1   Parallel time %2   Speedup %3   Processors used %4")
          .arg(TimeText(run.SequentialTime), TimeText(run.ParallelTime))
          .arg(run.ParallelTime > 0 ? QString::number(run.SequentialTime / run.ParallelTime, 'f', 2)
                                    : QStringLiteral("-"))
          .arg(run.ProcessorsUsed);
  if (run.Truncated) summary += tr("   (oldest events dropped)");
  SummaryLabel->setText(summary);
}

bool TRunPanel::Export(const QString &path) const {
  // The timeline's tab holds it in a scroll area; the picture is the whole view, every lane.
  QWidget *view = TabWidget->currentIndex() == 0 ? TimelineView : TabWidget->currentWidget();
  // A view that has never been laid out has an empty size, so it is painted at 800 by 300.
  const QSize size = view->size().isEmpty() ? QSize(800, 300) : view->size();
  auto paint = [&](QPainter &p) {
    if (view == TimelineView)
      TimelineView->Paint(p, size);
    else
      static_cast<TChartView *>(view)->Paint(p, size);
  };
  // Only a .svg ending, in any case, gives SVG; any other name is written as PNG.
  if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    QPainter p;
    if (!p.begin(&svg)) return false;
    paint(p);
    // The export's result is whether the SVG painter finished without error.
    return p.end();
  }
  // The image's initial contents do not matter, because Paint first fills the whole size with the
  // Base colour.
  QImage image(size, QImage::Format_ARGB32);
  QPainter p(&image);
  paint(p);
  p.end();
  return image.save(path, "PNG");
}

void TRunPanel::ExportClicked() {
  const QString path =
      QFileDialog::getSaveFileName(const_cast<TRunPanel *>(this), tr("Export view"), QString(),
                                   tr("PNG image (*.png);;SVG image (*.svg)"));
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  // The failure is shown in the note label until the next hover text replaces it.
  if (!Export(path)) NoteLabel->setText(tr("Cannot write %1").arg(path));
}

} // namespace concurro::gui
